// kelo-phone's command line.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "hardware/audio/microphone_choice.h"
#include "hardware/camera/source_choice.h"
#include "kernel/clock.h"
#include "phone_gps.h"

namespace kelo::sim {

struct Options {
  std::filesystem::path deviceDir;  // empty until defaulted (see defaultDeviceDir)
  std::string model = "Gannet";     // UTF-8
  bool headless = false;
  bool mute = false;  // the window plays no sound (the phone still records its plays)
  std::optional<ClockMode> clock;     // none: real in a window, virtual headless
  std::optional<std::string> script;  // a file, or "-" for stdin
  std::optional<std::string> log;     // a file, or "-" for stderr
  std::optional<std::filesystem::path> record;
  std::optional<std::filesystem::path> control;  // the console's Unix socket  // a screen recording from boot to shutdown
  bool resetRegistry = false;
  GpsSource gps;  // the bundled track unless --gps says otherwise
  hw::CameraSourceChoice camera;  // the synthetic scene unless --camera says otherwise
  hw::MicrophoneChoice mic = hw::MicrophoneChoice::Tone;
  bool help = false;
};

struct ParsedOptions {
  Options options;
  std::optional<std::string> error;  // a usage error, for the user
};

// args: the arguments after the program name. Both "--name value" and
// "--name=value" are accepted.
ParsedOptions parseOptions(const std::vector<std::string>& args);

// $XDG_DATA_HOME/kelo-phone/device, else ~/.local/share/kelo-phone/device; none
// when neither variable is set.
std::optional<std::filesystem::path> defaultDeviceDir();

// The build's phone image beside the executable: <exe dir>/../phone-image, when
// that folder exists.
std::optional<std::filesystem::path> findPhoneImage();

// The text of --help.
std::string helpText();

}  // namespace kelo::sim
