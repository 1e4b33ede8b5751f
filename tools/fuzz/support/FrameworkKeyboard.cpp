// The framework's keyboard components, the only part of its audio-utilities
// module the player window uses, compiled alone: the fuzz build then needs
// neither that module nor the plug-in hosting, device and file-format
// modules it depends on.

#include <juce_audio_utils/juce_audio_utils.h>

#include <juce_audio_utils/gui/juce_KeyboardComponentBase.cpp>
#include <juce_audio_utils/gui/juce_MidiKeyboardComponent.cpp>
