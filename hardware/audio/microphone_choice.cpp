/*
 * Turns the user's word into a choice, and a choice into a source installed in the microphone.
 */
#include "hardware/audio/microphone_choice.h"

#include "hardware/audio/host_microphone.h"
#include "hardware/audio/tone_source.h"

namespace kelo::hw {

ParsedMicrophoneChoice parseMicrophoneChoice(std::string_view text) {
  // An unknown word leaves choice at its default, Tone, so callers must look at error first.
  ParsedMicrophoneChoice parsed;
  if (text == "tone")
    parsed.choice = MicrophoneChoice::Tone;
  else if (text == "host")
    parsed.choice = MicrophoneChoice::Host;
  else if (text == "none")
    parsed.choice = MicrophoneChoice::None;
  else
    parsed.error = "--mic is none, tone or host, not '" + std::string(text) + "'";
  return parsed;
}

std::string applyMicrophoneChoice(MicrophoneChoice choice, Microphone& microphone) {
  switch (choice) {
    case MicrophoneChoice::Tone:
      microphone.setSource(std::make_shared<ToneSource>());
      return {};
    case MicrophoneChoice::None:
      microphone.setSource(nullptr);
      return {};
    case MicrophoneChoice::Host: {
      // Opened before the microphone is touched, at the default 22050 Hz; a read at another rate
      // reopens the device.
      auto opened = HostMicrophone::open();
      if (!opened.microphone) return opened.error;
      microphone.setSource(std::move(opened.microphone));
      return {};
    }
  }
  // Reached only with a value outside the enumerators, such as a cast integer.
  return "unknown microphone";
}

}  // namespace kelo::hw
