/*
 * Turns the program's arguments into an Options value, finds the two folders a run starts from,
 * and builds the text of --help. Parsing is one pass from left to right: each argument is split
 * into a name and an optional inline value, a chain of comparisons picks the field to fill, and
 * two small lambdas decide whether a value must or must not be there. The first error ends the
 * pass and goes back to the caller as text, beside whatever was filled in up to then. The folder
 * lookups answer with an empty optional when they find nothing.
 */
#include "options.h"

#include <cstdlib>
#include <system_error>

#include "script.h"

namespace kelo::sim {

namespace fs = std::filesystem;

// Check error before using options: on an error the arguments before the bad one have already been
// stored, and sometimes the bad value too. An option given twice keeps its last value, so "--clock
// real --clock virtual" ends up virtual.
ParsedOptions parseOptions(const std::vector<std::string>& args) {
  ParsedOptions parsed;
  Options& options = parsed.options;
  for (size_t i = 0; i < args.size(); ++i) {
    // A copy, because the split below shortens it. args[i] keeps the full text for the "unknown
    // argument" message.
    std::string name = args[i];
    std::optional<std::string> inlineValue;
    // The split is at the first '=', so later ones stay in the value: "--script=a=b" gives "a=b".
    // Names without two dashes are not split, which makes "-h=1" an unknown argument.
    if (const size_t equals = name.find('='); name.starts_with("--") && equals != std::string::npos) {
      inlineValue = name.substr(equals + 1);
      name.resize(equals);
    }
    // Fetches the value of the current option, from after the '=' or else from the next argument.
    // On failure it sets parsed.error and returns nothing, so a branch just skips its work. An
    // inline value is taken as it is, even when it is empty or starts with '-'; that is the way to
    // pass a value that looks like an option.
    auto value = [&]() -> std::optional<std::string> {
      if (inlineValue) return inlineValue;
      // A value that looks like an option is most likely a forgotten value
      // ("--device --headless"); "-" alone is standard input or error, and
      // NAME=VALUE takes any value.
      if (i + 1 < args.size() && args[i + 1].size() > 1 && args[i + 1].starts_with('-')) {
        parsed.error = name + " needs a value, and '" + args[i + 1] + "' looks like an option (write " + name +
                       "=" + args[i + 1] + " if it is the value)";
        return std::nullopt;
      }
      // Moves the loop's own index onto the value, so that the loop's ++i then steps past it. Call
      // value() at most once per option, or it would take a second argument.
      if (i + 1 < args.size()) return args[++i];
      parsed.error = name + " needs a value";
      return std::nullopt;
    };
    // For options that are on or off: true when no value was attached. "--mute=yes" sets the error
    // and leaves the field alone.
    auto flag = [&]() {
      if (inlineValue) parsed.error = name + " takes no value";
      return !inlineValue;
    };

    if (name == "--help" || name == "-h") {
      if (flag()) options.help = true;
    } else if (name == "--headless") {
      if (flag()) options.headless = true;
    } else if (name == "--mute") {
      if (flag()) options.mute = true;
    } else if (name == "--reset-registry") {
      if (flag()) options.resetRegistry = true;
    } else if (name == "--device") {
      if (auto v = value()) {
        // "--device=" or an empty argument gets this far as an empty string. It has to be refused
        // here, since an empty deviceDir means that no folder was chosen and the default applies.
        if (v->empty()) parsed.error = "--device needs a folder";
        options.deviceDir = *v;
      }
    } else if (name == "--model") {
      // No check for an empty text here: "--model=" sets an empty model string.
      if (auto v = value()) options.model = *v;
    } else if (name == "--clock") {
      // options.clock is filled only when --clock is given, so the caller can still tell an
      // explicit choice from the default, which depends on whether there is a window.
      if (auto v = value()) {
        if (*v == "real")
          options.clock = ClockMode::Real;
        else if (*v == "virtual")
          options.clock = ClockMode::Virtual;
        else
          parsed.error = "--clock is real or virtual, not '" + *v + "'";
      }
    } else if (name == "--gps") {
      if (auto v = value()) {
        ParsedGpsSource gps = parseGpsSource(*v);
        // The parser's message becomes the usage error. The source is stored regardless, which
        // does no harm because the error check at the end of the loop body returns before another
        // argument is read.
        if (gps.error) parsed.error = *gps.error;
        options.gps = std::move(gps.source);
      }
    } else if (name == "--camera") {
      if (auto v = value()) {
        hw::ParsedCameraSourceChoice camera = hw::parseCameraSourceChoice(*v);
        if (camera.error) parsed.error = *camera.error;
        options.camera = std::move(camera.choice);
      }
    } else if (name == "--mic") {
      if (auto v = value()) {
        const hw::ParsedMicrophoneChoice mic = hw::parseMicrophoneChoice(*v);
        if (mic.error) parsed.error = *mic.error;
        options.mic = mic.choice;
      }
    } else if (name == "--script") {
      if (auto v = value()) {
        if (v->empty()) parsed.error = "--script needs a file (or - for standard input)";
        options.script = *v;
      }
    } else if (name == "--control") {
      if (auto v = value()) {
        if (v->empty()) parsed.error = "--control needs a socket path";
        options.control = *v;
      }
    } else if (name == "--record") {
      if (auto v = value()) {
        if (v->empty()) parsed.error = "--record needs a video file (such as visit.mp4)";
        options.record = *v;
      }
    } else if (name == "--log") {
      if (auto v = value()) {
        if (v->empty()) parsed.error = "--log needs a file (or - for standard error)";
        options.log = *v;
      }
    } else {
      // Positional arguments end here as well, since the program takes none. value() was not
      // called on this path, so i still points at the offending argument.
      parsed.error = "unknown argument '" + args[i] + "'";
    }
    // Checked after each argument, so the message is about the first mistake and a later one
    // cannot overwrite it. It also means that "--bogus --help" reports the unknown argument
    // instead of asking for help.
    if (parsed.error) return parsed;
  }
  return parsed;
}

std::optional<fs::path> defaultDeviceDir() {
  // A variable that is set but empty counts as unset; otherwise the path would become relative to
  // the working directory. With XDG_DATA_HOME=/data the result is /data/kelo-phone/device.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) return fs::path(data) / "kelo-phone" / "device";
  if (const char* home = std::getenv("HOME"); home && *home)
    return fs::path(home) / ".local" / "share" / "kelo-phone" / "device";
  return std::nullopt;
}

std::optional<fs::path> findPhoneImage() {
  // The error_code overloads report through ec instead of throwing, so a failed lookup simply
  // yields no image.
  std::error_code ec;
  // On Linux this link names the running binary itself, whatever the working directory or the way
  // the program was started.
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  // The ".." is removed in the text of the path alone: /opt/kelo/bin/kelo-phone gives
  // /opt/kelo/bin/../phone-image and then /opt/kelo/phone-image.
  const fs::path image = (exe.parent_path() / ".." / "phone-image").lexically_normal();
  if (!fs::is_directory(image, ec)) return std::nullopt;
  return image;
}

// The options are listed here by hand, with no link to parseOptions, so a new option or a changed
// default must be entered in both places.
std::string helpText() {
  std::string text =
      "Usage: kelo-phone [OPTIONS]\n"
      "\n"
      "Boots a simulated phone from a device folder and shows its screen in a window\n"
      "(or runs it headless), with the camera application.\n"
      "\n"
      "Options:\n"
      "  --device DIR       the phone's device folder (default: $XDG_DATA_HOME/kelo-phone/device,\n"
      "                     or ~/.local/share/kelo-phone/device). The first boot installs the\n"
      "                     phone image into it; later boots update what the build changed.\n"
      "  --model TEXT       the phone's model (OEM information) string (default: Gannet)\n"
      "  --headless         no window: run the phone without a screen; screenshots are taken\n"
      "                     by the script's screenshot command\n"
      "  --mute             no sound from the window (headless runs never play sound)\n"
      "  --clock real|virtual\n"
      "                     the phone's clock (default: real in a window, virtual headless).\n"
      "                     On the virtual clock time only moves when every phone thread\n"
      "                     waits, so a script's waits take no wall time.\n"
      "  --gps none|default|nofix|fix:LAT,LON[,ALT]|gpx:FILE[,SPEED]|kml:FILE[,SPEED]|replay:FILE|tty:PATH\n"
      "                     the GPS receiver on COM1: (default: one made up on the phone's clock,\n"
      "                     RMC, GGA, GSA and GSV each second with the phone's UTC time, walking\n"
      "                     a loop). fix: standing at a place; nofix: searching, no fix.\n"
      "                     gpx:, kml:: along a GPX or KML track at its times (or a walking pace),\n"
      "                     SPEED times as fast. none: no receiver, the camera's GPS cannot open\n"
      "                     its port. replay:FILE: an NMEA log ('#' lines dropped) replayed at\n"
      "                     4800 baud, from the start again at its end. tty:PATH: a host serial\n"
      "                     device or pseudo-terminal; its bytes come in host time, so use it\n"
      "                     with --clock real\n"
      "  --camera synthetic|v4l2:DEVICE|image:FILE|video:FILE\n"
      "                     what the camera sees (default: synthetic, a moving test chart with\n"
      "                     the phone's time on it). v4l2:DEVICE: a host webcam such as\n"
      "                     /dev/video0, in host time (use --clock real). image:FILE: a\n"
      "                     picture. video:FILE: a video played in a loop on the phone's clock\n"
      "  --mic tone|host|none\n"
      "                     what the microphone hears (default: tone, a steady 440 Hz sine).\n"
      "                     host: the host's microphone, in host time (use --clock real).\n"
      "                     none: the phone has no microphone, so clips with sound fail\n"
      "  --script FILE|-    run an automation script (- reads it from standard input); the\n"
      "                     phone shuts down when it ends. Without a script the camera starts.\n"
      "  --control PATH     a console on a Unix socket: script commands one a line, each\n"
      "                     answered by a line (ok ..., or error ...); quit ends the run.\n"
      "                     Headless without a script the phone runs on until quit\n"
      "  --record FILE      record the screen as seen and the phone's sounds into a video\n"
      "                     (H.264 or MPEG-4, AAC; container by the name: .mp4, .mkv, ...) from\n"
      "                     the boot to the shutdown, on the phone's clock\n"
      "  --log FILE|-       copy the phone's debug output to a file (- to standard error);\n"
      "                     the device folder's debuglog.txt always has it\n"
      "  --reset-registry   when the saved registry cannot be read, move it aside (to\n"
      "                     registry.reg.broken) and start with an empty one\n"
      "  -h, --help         show this text\n"
      "\n"
      "Keys in the window:\n"
      "  arrows             the phone's arrow keys\n"
      "  Enter              the centre key\n"
      "  F1, F2             the left and right soft keys\n"
      "  Escape             the escape key\n"
      "  End                the End key\n"
      "  Space              the camera's shutter button (held while Space is held)\n"
      "  F                  the focus button's half press (held while F is held)\n"
      "  mouse              the stylus (left button) and the buttons drawn around the screen\n"
      "  H                  the window's help: its keys for turning the phone, the card, AC,\n"
      "                     GPS, screenshots, and dropping a picture or video as the camera's view\n"
      "Closing the window asks the camera to leave and shuts the phone down.\n"
      "\n"
      "Script commands (one a line, # starts a comment, \"double quotes\" around\n"
      "arguments with blanks, phone paths as on the phone):\n";
  // The command list is inserted between two fixed parts. It has to end with a newline, because
  // the next part starts directly with its first word.
  text += scriptSyntax();
  text +=
      "Host files (screenshot, reg, gps file) are relative to the script's folder. A failing\n"
      "command, or a wait-until that times out (default 10000 ms of phone time), stops\n"
      "the script with its line number.\n"
      "\n"
      "Exit status: 0 done, 1 the boot or the script failed, 2 a usage error.\n";
  return text;
}

}  // namespace kelo::sim
