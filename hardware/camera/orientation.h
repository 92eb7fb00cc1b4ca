// Pictures shown the way up their files say: the EXIF Orientation of a photo
// (1..8) and the display rotation of a video stream, applied to the decoded
// frame as picture viewers and players do.
#pragma once

#include <filesystem>

#include "hardware/camera/frame.h"

namespace kelo::hw {

// The frame as orientation code 1..8 shows it (2 mirrored, 3 a half turn, 4
// flipped, 5 transposed, 6 a quarter turn clockwise, 7 transversed, 8 a quarter
// turn counter-clockwise); any other code leaves it as it is.
Frame oriented(const Frame& frame, int orientation);

// A file's EXIF Orientation; 1 when it has none (or is no EXIF file).
int exifOrientation(const std::filesystem::path& file);

// The orientation code of a clockwise turn in degrees (0, 90, 180, 270, any
// multiple of 90 and near ones); 1 for any other angle.
int orientationOfClockwiseTurn(double degrees);

}  // namespace kelo::hw
