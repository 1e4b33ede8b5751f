#pragma once
// The addresses the editor hands to the system to open: a layout's website
// and its link buttons. Layout text comes from an instrument file, so only
// web and mail addresses made of a strict set of characters pass; anything
// else (other schemes, blanks, quotes, control characters, shell or
// expansion characters, over-long text) is refused.

#include <juce_core/juce_core.h>

#include <optional>

namespace WebAddress
{
/** Longest address that passes. */
constexpr int kMaxLength = 2048;

/** The address, with surrounding blanks trimmed, when it is an http, https
    or mailto address that passes the check; none otherwise. */
// Threads: any
std::optional<juce::String> check (const juce::String& text);
} // namespace WebAddress
