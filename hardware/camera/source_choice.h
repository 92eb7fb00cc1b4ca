// The camera source a user names, as kelo-phone's --camera takes it:
// "synthetic", "v4l2:DEVICE", "image:FILE" or "video:FILE".
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "hardware/camera/file_sources.h"

namespace kelo::hw {

struct CameraSourceChoice {
  enum class Kind { Synthetic, V4l2, Image, Video };
  Kind kind = Kind::Synthetic;
  std::string argument;  // the device or the file
  bool operator==(const CameraSourceChoice&) const = default;
};

struct ParsedCameraSourceChoice {
  CameraSourceChoice choice;
  std::optional<std::string> error;  // for the user
};
ParsedCameraSourceChoice parseCameraSourceChoice(std::string_view text);

// Opens the source (the synthetic scene never fails).
OpenedSource openCameraSource(const CameraSourceChoice& choice);

}  // namespace kelo::hw
