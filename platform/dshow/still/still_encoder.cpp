/*
 * Makes the finished still from a raw BGR frame. encodeParts checks the input, draws on a copy if
 * needed, builds the EXIF segment and compresses, leaving the file as three pieces. encode joins
 * them in memory, while save hands them to writeFileAtomically without joining them first.
 */
#include "dshow/still/still_encoder.h"

#include "dshow/still/atomic_file.h"
#include "dshow/still/exif_block.h"
#include "kernel/kernel.h"
#include "kernel/time_convert.h"
#include "phone/phone.h"
#include "strings/unicode.h"
#include "winerror.h"

namespace kelo::dshow {

FileResult<StillEncoder::Parts> StillEncoder::encodeParts(const BgrView& frame, const StillOptions& options,
                                                          const ShotDetails& details) {
  if (!frame.data || frame.width <= 0 || frame.height <= 0 || frame.width > kMaxStillDimension ||
      frame.height > kMaxStillDimension || frame.stride < static_cast<size_t>(frame.width) * 3)
    return FileError{ERROR_INVALID_PARAMETER};
  if (options.quality < 0 || options.quality > 2) return FileError{ERROR_INVALID_PARAMETER};

  // The frame is encoded where it lies unless something is drawn on it.
  const int turns = stillQuarterTurnsForRotation(options.rotation);
  // The match is against the size before turning; a frame of another size is encoded without the
  // photo frame, not refused.
  const bool framed = options.framePixels && options.frameMask && frame.width == kFrameWidth &&
                      frame.height == kFrameHeight;
  BgrImage work;
  BgrView source = frame;
  if (turns != 0 || framed || options.stamp) {
    // Made even for zero turns, since drawing needs pixels of its own and the caller's frame is
    // read-only. The source view points into this image, so it must live until the compression is
    // done.
    work = turnClockwise(frame, turns);
    if (framed) applyPhotoFrame(work, options.framePixels, options.frameMask);
    if (options.stamp) drawDateStamp(work, details.localTime);
    source = viewOf(work);
  }

  ExifFields fields;
  fields.localTime = details.localTime;
  fields.make = details.make;
  fields.model = details.model;
  // Taken from the source after turning: a 640 x 480 frame turned once is recorded as 480 x 640.
  // The pixels are already upright, which fits the fixed Orientation of 1.
  fields.width = source.width;
  fields.height = source.height;
  // A record that is not a usable fix leaves the position empty, and the still is made without a
  // GPS IFD.
  if (options.position) fields.position = readPositionRecord(*options.position);
  Parts parts;
  parts.segment = buildExifSegment(fields);
  if (parts.segment.empty()) return FileError{ERROR_NOT_ENOUGH_MEMORY};

  auto jpeg = jpeg_.compress(source, kStillJpegQuality[static_cast<size_t>(options.quality)]);
  if (!jpeg) return FileError{jpeg.error()};
  const size_t rest = jpegHeaderEnd(*jpeg);
  if (rest == 0) return FileError{ERROR_NOT_ENOUGH_MEMORY};
  // These two are views into the encoder's buffers and die with its next compress; only the
  // segment is owned by the parts. A JFIF header between them is dropped: with a length field of
  // 16, the rest starts at byte 20.
  parts.soi = jpeg->first(2);
  parts.rest = jpeg->subspan(rest);
  return parts;
}

FileResult<std::vector<uint8_t>> StillEncoder::encode(const BgrView& frame, const StillOptions& options,
                                                      const ShotDetails& details) {
  auto parts = encodeParts(frame, options, details);
  if (!parts) return FileError{parts.error()};
  std::vector<uint8_t> file;
  file.reserve(parts->soi.size() + parts->segment.size() + parts->rest.size());
  for (std::span<const uint8_t> part : {parts->soi, std::span<const uint8_t>(parts->segment), parts->rest})
    file.insert(file.end(), part.begin(), part.end());
  return file;
}

DWORD StillEncoder::save(Phone& phone, std::u16string_view phonePath, const BgrView& frame,
                         const StillOptions& options) {
  auto parts = encodeParts(frame, options, shotDetailsNow(phone));
  if (!parts) return parts.error();
  const std::span<const uint8_t> pieces[] = {parts->soi, parts->segment, parts->rest};
  return writeFileAtomically(phone.files(), phonePath, pieces);
}

ShotDetails shotDetailsNow(Phone& phone) {
  ShotDetails details;
  // When the conversion fails, the time keeps its default and the still is saved all the same.
  if (auto local = systemTimeFromFileTime(phone.kernel().clock().localNow())) details.localTime = *local;
  details.model = toUtf8(phone.config().model);
  return details;
}

}  // namespace kelo::dshow
