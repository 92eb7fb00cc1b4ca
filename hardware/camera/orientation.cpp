/*
 * Finds which way up a picture belongs and redraws it so. Both the EXIF tag and a rotation in
 * degrees are reduced to one code from 1 to 8, which oriented() turns into a pixel mapping;
 * whatever cannot be read or matched becomes 1, which changes nothing.
 */
#include "hardware/camera/orientation.h"

#include <libexif/exif-data.h>

#include <cmath>
#include <memory>

namespace kelo::hw {

Frame oriented(const Frame& frame, int orientation) {
  if (orientation < 2 || orientation > 8) return frame;
  const int w = frame.width;
  const int h = frame.height;
  const bool swap = orientation >= 5;
  Frame out(swap ? h : w, swap ? w : h);
  // Walks the output and looks up the source pixel, so each output pixel is written once. Code 6
  // on a 4 x 3 picture: output (0, 0) reads source (0, 2), the bottom left corner, which a
  // clockwise turn brings to the top left.
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      int sx = x, sy = y;
      switch (orientation) {
        case 2:
          sx = w - 1 - x;
          break;
        case 3:
          sx = w - 1 - x;
          sy = h - 1 - y;
          break;
        case 4:
          sy = h - 1 - y;
          break;
        case 5:
          sx = y;
          sy = x;
          break;
        case 6:
          sx = y;
          sy = h - 1 - x;
          break;
        case 7:
          sx = w - 1 - y;
          sy = h - 1 - x;
          break;
        case 8:
          sx = w - 1 - y;
          sy = x;
          break;
        default:
          break;
      }
      const uint8_t* from = frame.pixel(sx, sy);
      uint8_t* to = out.pixel(x, y);
      to[0] = from[0];
      to[1] = from[1];
      to[2] = from[2];
    }
  return out;
}

int exifOrientation(const std::filesystem::path& file) {
  std::unique_ptr<ExifData, decltype(&exif_data_unref)> data(exif_data_new_from_file(file.c_str()), exif_data_unref);
  if (!data) return 1;
  ExifEntry* entry = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
  // exif_get_short reads two bytes, so the entry must hold at least one SHORT.
  if (!entry || entry->format != EXIF_FORMAT_SHORT || entry->components < 1) return 1;
  const int value = exif_get_short(entry->data, exif_data_get_byte_order(data.get()));
  return value >= 1 && value <= 8 ? value : 1;
}

int orientationOfClockwiseTurn(double degrees) {
  const double quarters = degrees / 90.0;
  const double nearest = std::round(quarters);
  // The tolerance is a hundredth of a quarter turn, 0.9 degrees.
  if (std::fabs(quarters - nearest) > 0.01) return 1;
  // The remainder of a negative number is negative in C++, hence the + 4: -90 degrees gives -1,
  // then 3, so code 8.
  switch (((static_cast<long>(nearest) % 4) + 4) % 4) {
    case 1:
      return 6;
    case 2:
      return 3;
    case 3:
      return 8;
    default:
      return 1;
  }
}

}  // namespace kelo::hw
