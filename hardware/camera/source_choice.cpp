/*
 * Splits the user's text into a kind and an argument, then maps the kind to the class that opens
 * it. Parsing touches no device or file, so a bad path shows up only when the source is opened.
 */
#include "hardware/camera/source_choice.h"

#include "hardware/camera/synthetic_scene.h"
#include "hardware/camera/v4l2_source.h"

namespace kelo::hw {

ParsedCameraSourceChoice parseCameraSourceChoice(std::string_view text) {
  ParsedCameraSourceChoice parsed;
  struct Prefix {
    std::string_view text;
    CameraSourceChoice::Kind kind;
    const char* missing;
  };
  static constexpr Prefix kPrefixes[] = {
      {"v4l2:", CameraSourceChoice::Kind::V4l2, "--camera v4l2: needs a device (such as /dev/video0)"},
      {"image:", CameraSourceChoice::Kind::Image, "--camera image: needs a picture file"},
      {"video:", CameraSourceChoice::Kind::Video, "--camera video: needs a video file"},
  };
  // The default choice is already the synthetic scene, so it returns unchanged.
  if (text == "synthetic") return parsed;
  for (const Prefix& prefix : kPrefixes) {
    if (!text.starts_with(prefix.text)) continue;
    parsed.choice.kind = prefix.kind;
    // Only the leading prefix is cut, so later colons stay in the argument: "image:a:b.png" names
    // "a:b.png".
    parsed.choice.argument = std::string(text.substr(prefix.text.size()));
    // The kind is already set here, so callers must check error before using choice.
    if (parsed.choice.argument.empty()) parsed.error = prefix.missing;
    return parsed;
  }
  parsed.error = "--camera is synthetic, v4l2:DEVICE, image:FILE or video:FILE, not '" + std::string(text) + "'";
  return parsed;
}

OpenedSource openCameraSource(const CameraSourceChoice& choice) {
  switch (choice.kind) {
    case CameraSourceChoice::Kind::Synthetic:
      return {std::make_shared<SyntheticScene>(), {}};
    case CameraSourceChoice::Kind::V4l2:
      return V4l2Source::open(choice.argument);
    case CameraSourceChoice::Kind::Image:
      return ImageFileSource::open(choice.argument);
    case CameraSourceChoice::Kind::Video:
      return VideoFileSource::open(choice.argument);
  }
  return {nullptr, "unknown camera source"};
}

}  // namespace kelo::hw
