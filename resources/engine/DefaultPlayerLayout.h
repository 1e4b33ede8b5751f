#pragma once
// The player layout a new engine holds: the built-in background's size, two
// labels, the keyboard, six plain knobs, the panic button and two meters.

extern const char* const defaultPlayerLayout;
