#include "dshow/still/still_encoder.h"

#include "dshow/still/atomic_file.h"
#include "dshow/still/exif_block.h"
#include "kernel/kernel.h"
#include "kernel/time_convert.h"
#include "phone/phone.h"
#include "strings/unicode.h"
#include "winerror.h"

namespace kelo::dshow {

FileResult<std::vector<uint8_t>> StillEncoder::encode(const BgrView& frame, const StillOptions& options,
                                                      const ShotDetails& details) {
  if (!frame.data || frame.width <= 0 || frame.height <= 0 || frame.width > kMaxStillDimension ||
      frame.height > kMaxStillDimension || frame.stride < static_cast<size_t>(frame.width) * 3)
    return FileError{ERROR_INVALID_PARAMETER};
  if (options.quality < 0 || options.quality > 2) return FileError{ERROR_INVALID_PARAMETER};

  // The frame is encoded where it lies unless something is drawn on it.
  const int turns = stillQuarterTurnsForRotation(options.rotation);
  const bool framed = options.framePixels && options.frameMask && frame.width == kFrameWidth &&
                      frame.height == kFrameHeight;
  BgrImage work;
  BgrView source = frame;
  if (turns != 0 || framed || options.stamp) {
    work = turnClockwise(frame, turns);
    if (framed) applyPhotoFrame(work, options.framePixels, options.frameMask);
    if (options.stamp) drawDateStamp(work, details.localTime);
    source = viewOf(work);
  }

  ExifFields fields;
  fields.localTime = details.localTime;
  fields.make = details.make;
  fields.model = details.model;
  fields.width = source.width;
  fields.height = source.height;
  if (options.position) fields.position = readPositionRecord(*options.position);
  const std::vector<uint8_t> segment = buildExifSegment(fields);
  if (segment.empty()) return FileError{ERROR_NOT_ENOUGH_MEMORY};

  auto jpeg = jpeg_.compress(source, kStillJpegQuality[static_cast<size_t>(options.quality)]);
  if (!jpeg) return FileError{jpeg.error()};
  return insertSegmentAfterSoi(*jpeg, segment);
}

DWORD StillEncoder::save(Phone& phone, std::u16string_view phonePath, const BgrView& frame,
                         const StillOptions& options) {
  auto bytes = encode(frame, options, shotDetailsNow(phone));
  if (!bytes) return bytes.error();
  return writeFileAtomically(phone.files(), phonePath, *bytes);
}

ShotDetails shotDetailsNow(Phone& phone) {
  ShotDetails details;
  if (auto local = systemTimeFromFileTime(phone.kernel().clock().localNow())) details.localTime = *local;
  details.model = toUtf8(phone.config().model);
  return details;
}

}  // namespace kelo::dshow
