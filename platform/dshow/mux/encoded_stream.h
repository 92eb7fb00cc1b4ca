// The encoded streams between the DMO wrapper filter (the encoders) and the
// multiplexer.
//
// Media type: majortype MEDIATYPE_Video or MEDIATYPE_Audio, the codec's subtype
// below, formattype FORMAT_KeloEncodedStream with an EncodedStreamBlock (the
// codec and its parameters as the encoder was configured when the pins were
// connected). Samples: one encoded packet each, start = its presentation time
// in stream time (100 ns, rounded from the codec's own time base), stop = start
// plus its duration, kSyncPoint on key frames. Because properties may still
// change between connecting and running, the multiplexer takes the stream's
// final description (decoder configuration included) from the upstream output
// pin through IEncodedStreamSource when the first packet arrives.
#pragma once

#include <cstdint>
#include <optional>

#include "dshow.h"
#include "dshow/filter_base.h"
#include "dshow/mux/clip_format.h"

namespace kelo::dshow {

// FOURCC-style subtypes: 'MP4V', 'H263', the AAC wave format 0x00FF, 'samr'.
inline constexpr GUID MEDIASUBTYPE_KeloMpeg4 = {0x5634504D, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID MEDIASUBTYPE_KeloH263 = {0x33363248, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID MEDIASUBTYPE_KeloAac = {0x000000FF, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID MEDIASUBTYPE_KeloAmrNb = {0x726D6173, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID FORMAT_KeloEncodedStream = {0x24DE6F13, 0x2747, 0x4B9E, {0xB4, 0xED, 0xAB, 0xE7, 0x64, 0x17, 0xA6, 0xC0}};

// The format block of an encoded stream's media type.
struct EncodedStreamBlock {
  uint32_t codec = 0;  // Codec
  int32_t width = 0, height = 0;
  int32_t sampleRate = 0, channels = 0;
  int32_t timeBaseNum = 1, timeBaseDen = 1;
  uint32_t bitRate = 0;
};

const GUID& subtypeOf(Codec codec);
MediaType encodedMediaType(const EncodedFormat& format);
// The codec and parameters of an encoded stream's type; nothing for another type.
std::optional<EncodedFormat> encodedFormatOf(const AM_MEDIA_TYPE& type);

// On the encoder's output pin, for the multiplexer.
inline constexpr IID IID_IEncodedStreamSource = {0x56B80D66, 0x840F, 0x4497, {0xA7, 0xD1, 0x08, 0x47, 0x2B, 0x4C, 0x17, 0xE3}};
struct IEncodedStreamSource : IUnknown {
  // The stream as it is being encoded in this run, and the stream time at
  // which its time base counts 0 (the first input sample's start). S_FALSE
  // before the first sample of the run.
  virtual HRESULT GetEncodedStream(EncodedFormat* format, REFERENCE_TIME* origin) = 0;

 protected:
  ~IEncodedStreamSource() = default;
};

// Between packet times in a codec's time base and stream times.
REFERENCE_TIME toStreamTime(int64_t ticks, const EncodedFormat& format);
int64_t toTicks(REFERENCE_TIME time, const EncodedFormat& format);

}  // namespace kelo::dshow
