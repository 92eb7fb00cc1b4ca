/*
 * Carries an encoder's parameters across a pin connection as a media type, and converts packet
 * times between codec ticks and stream time. encodedMediaType packs an EncodedFormat into a format
 * block; encodedFormatOf validates such a type and unpacks it again. Both go through subtypeOf, so
 * the subtype and the codec number in the block have to agree. The functions share no state.
 */
#include "dshow/mux/encoded_stream.h"

#include <cmath>
#include <cstring>

namespace kelo::dshow {

const GUID& subtypeOf(Codec codec) {
  switch (codec) {
    case Codec::Mpeg4: return MEDIASUBTYPE_KeloMpeg4;
    case Codec::H263: return MEDIASUBTYPE_KeloH263;
    case Codec::Aac: return MEDIASUBTYPE_KeloAac;
    case Codec::AmrNb: return MEDIASUBTYPE_KeloAmrNb;
  }
  return MEDIASUBTYPE_KeloMpeg4;
}

MediaType encodedMediaType(const EncodedFormat& format) {
  AM_MEDIA_TYPE type{};
  type.majortype = isVideoCodec(format.codec) ? MEDIATYPE_Video : MEDIATYPE_Audio;
  type.subtype = subtypeOf(format.codec);
  type.bTemporalCompression = isVideoCodec(format.codec);
  MediaType media(type);
  // The block has no field for extradata, frame size or initial padding, so a format read back
  // from the type lacks them.
  EncodedStreamBlock block;
  block.codec = static_cast<uint32_t>(format.codec);
  block.width = format.width;
  block.height = format.height;
  block.sampleRate = format.sampleRate;
  block.channels = format.channels;
  block.timeBaseNum = format.timeBaseNum;
  block.timeBaseDen = format.timeBaseDen;
  block.bitRate = static_cast<uint32_t>(format.bitRate);
  media.setFormat(FORMAT_KeloEncodedStream, &block, sizeof block);
  return media;
}

std::optional<EncodedFormat> encodedFormatOf(const AM_MEDIA_TYPE& type) {
  // A longer block passes too; only its leading part is read.
  if (type.formattype != FORMAT_KeloEncodedStream || !type.pbFormat || type.cbFormat < sizeof(EncodedStreamBlock)) {
    return std::nullopt;
  }
  EncodedStreamBlock block;
  std::memcpy(&block, type.pbFormat, sizeof block);
  // Checked before the cast, so a number past the last codec never becomes a Codec value.
  if (block.codec > static_cast<uint32_t>(Codec::AmrNb)) return std::nullopt;
  EncodedFormat format;
  format.codec = static_cast<Codec>(block.codec);
  if (type.subtype != subtypeOf(format.codec)) return std::nullopt;
  if (type.majortype != (isVideoCodec(format.codec) ? MEDIATYPE_Video : MEDIATYPE_Audio)) return std::nullopt;
  // toStreamTime divides by timeBaseDen and toTicks by timeBaseNum, so a zero must not get
  // through.
  if (block.timeBaseNum <= 0 || block.timeBaseDen <= 0) return std::nullopt;
  format.width = block.width;
  format.height = block.height;
  format.sampleRate = block.sampleRate;
  format.channels = block.channels;
  format.timeBaseNum = block.timeBaseNum;
  format.timeBaseDen = block.timeBaseDen;
  format.bitRate = block.bitRate;
  return format;
}

// Both directions round to the nearest: a tick is at least one 100 ns unit
// for every time base in use, so ticks survive the round trip exactly.
REFERENCE_TIME toStreamTime(int64_t ticks, const EncodedFormat& format) {
  // With a time base of 1/22050, tick 1024 gives 464399.09, stored as 464399; toTicks turns that
  // into 1023.9998 and rounds back to 1024.
  const long double units = static_cast<long double>(ticks) * format.timeBaseNum * kUnitsPerSecond / format.timeBaseDen;
  return static_cast<REFERENCE_TIME>(std::llround(units));
}

int64_t toTicks(REFERENCE_TIME time, const EncodedFormat& format) {
  const long double ticks =
      static_cast<long double>(time) * format.timeBaseDen / (static_cast<long double>(format.timeBaseNum) * kUnitsPerSecond);
  return static_cast<int64_t>(std::llround(ticks));
}

}  // namespace kelo::dshow
