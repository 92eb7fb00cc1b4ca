// The EXIF block of a still: the APP1 segment written after the JPEG's start of
// image, built with libexif.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dshow/still/position_record.h"
#include "windef.h"

namespace kelo::dshow {

struct ExifFields {
  SYSTEMTIME localTime{};  // of the shot: DateTime, DateTimeOriginal, DateTimeDigitized
  std::string make;        // ASCII; other characters become '?'
  std::string model;
  int width = 0;           // PixelXDimension and PixelYDimension
  int height = 0;
  std::optional<GpsPosition> position;  // the GPS IFD when set
};

// The whole APP1 segment: marker 0xFFE1, its length, "Exif\0\0" and the TIFF
// structure (IFD0 with Make, Model, DateTime and Orientation 1; the EXIF IFD; the
// GPS IFD when a position is given). Empty when libexif cannot allocate.
std::vector<uint8_t> buildExifSegment(const ExifFields& fields);

// "YYYY:MM:DD HH:MM:SS", the EXIF date form.
std::string exifDateTime(const SYSTEMTIME& time);

}  // namespace kelo::dshow
