// From the still pin's frame to the picture file: turn, frame, stamp, JPEG with
// EXIF, written atomically. The still image filter runs this on its streaming
// thread; tests and benchmarks call it directly.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dshow/still/jpeg_encoder.h"
#include "dshow/still/position_record.h"
#include "dshow/still/still_image.h"
#include "files/file_result.h"
#include "windef.h"

namespace kelo {

class Phone;

namespace dshow {

// TurboJPEG quality of the still qualities 0, 1 and 2 (2 makes the largest files).
inline constexpr std::array<int, 3> kStillJpegQuality{60, 75, 90};

// What goes into the make field of every picture.
inline constexpr const char* kStillMake = "Kelo";

// The largest frame accepted, either way.
inline constexpr int kMaxStillDimension = 4096;

struct StillOptions {
  int quality = 1;   // 0..2
  int rotation = 0;  // the engine's rotation code, see stillQuarterTurnsForRotation
  // The photo frame (see applyPhotoFrame), borrowed for the call; used when both
  // are set and the picture is 320 x 240.
  const uint16_t* framePixels = nullptr;
  const uint8_t* frameMask = nullptr;
  bool stamp = false;
  // The GPS receiver's record; its position is written when its valid word is 1.
  std::optional<PositionRecord> position;
};

struct ShotDetails {
  SYSTEMTIME localTime{};
  std::string make = kStillMake;
  std::string model;
};

// One per streaming thread (it keeps its compressor).
class StillEncoder {
 public:
  // bands: as JpegEncoder's.
  explicit StillEncoder(int bands = JpegEncoder::defaultBands()) : jpeg_(bands) {}

  // The bytes of the JPEG file. ERROR_INVALID_PARAMETER for a frame that is
  // empty or larger than kMaxStillDimension, or a quality outside 0..2.
  FileResult<std::vector<uint8_t>> encode(const BgrView& frame, const StillOptions& options,
                                          const ShotDetails& details);

  // Encodes with the phone's local time and model and writes the file under
  // phonePath (writeFileAtomically). ERROR_SUCCESS or the error.
  DWORD save(Phone& phone, std::u16string_view phonePath, const BgrView& frame, const StillOptions& options);

 private:
  // The file in three parts: the start of image, the EXIF segment, and the rest
  // of the encoder's stream (valid until the next call).
  struct Parts {
    std::vector<uint8_t> segment;
    std::span<const uint8_t> soi;
    std::span<const uint8_t> rest;
  };
  FileResult<Parts> encodeParts(const BgrView& frame, const StillOptions& options, const ShotDetails& details);

  JpegEncoder jpeg_;
};

// The shot details of a phone now: its local time and its model.
ShotDetails shotDetailsNow(Phone& phone);

}  // namespace dshow
}  // namespace kelo
