// The microphone a user names, as kelo-phone's --mic takes it: "tone" (the
// default), "host" or "none".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "hardware/audio/microphone.h"

namespace kelo::hw {

enum class MicrophoneChoice { Tone, Host, None };

struct ParsedMicrophoneChoice {
  MicrophoneChoice choice = MicrophoneChoice::Tone;
  std::optional<std::string> error;  // for the user
};
ParsedMicrophoneChoice parseMicrophoneChoice(std::string_view text);

// Puts the chosen source into the microphone. Empty on success, else why the
// host microphone could not be opened (the microphone is left as it was).
std::string applyMicrophoneChoice(MicrophoneChoice choice, Microphone& microphone);

}  // namespace kelo::hw
