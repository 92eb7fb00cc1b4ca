// What the clip components agree on: the two containers with their codecs and
// sizes, the encoder settings, the encoded stream between the encoders and the
// multiplexer, and the status type their calls return. Nothing here includes a
// host media library, so the filters and the tests can share it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "windef.h"
#include "winerror.h"

namespace kelo::dshow {

// mp4: MPEG-4 part 2 video and AAC 22050 Hz mono. 3gp: H.263 (176x144 or
// 128x96 only) and AMR-NB 8000 Hz mono at 12.2 kbit/s.
enum class Container { Mp4, ThreeGp };

// The container a clip name asks for, by its extension (".mp4", ".3gp", any
// case); nothing for any other name.
std::optional<Container> containerOfFileName(std::u16string_view name);

// The video sizes each container is recorded in.
bool isSupportedVideoSize(Container container, int width, int height);

// The multiplexer's working file while it records.
inline constexpr std::u16string_view kWorkingClipPath = u"\\tem0001.tmp";

// Host names of the clip writer's temporaries start with this (the files area
// hides every ".kelo-" name from the phone); the boot sweep deletes them.
inline constexpr std::string_view kPartPrefix = ".kelo-part-";
// The visible name a clip being written has for the instant between its
// creation through the file system and its move to the hidden name.
inline constexpr std::string_view kPartCreationPrefix = "~kelo-part-";

// 100 ns units, as REFERENCE_TIME.
inline constexpr int64_t kUnitsPerSecond = 10'000'000;

// The result of a clip call: an HRESULT and, on failure, what went wrong in
// words for the debug output.
struct [[nodiscard]] ClipStatus {
  HRESULT code = S_OK;
  std::string message;

  static ClipStatus ok() { return {}; }
  static ClipStatus fail(HRESULT code, std::string message) { return {code, std::move(message)}; }
  explicit operator bool() const { return SUCCEEDED(code); }
};

// "SetRCMode": Constant (TRUE) holds the bit rate with a one-second buffer
// (minimum = maximum = BitRate), Variable (FALSE) lets the rate follow the
// picture around BitRate on average.
enum class RateControl { Variable, Constant };

struct VideoSettings {
  int width = 0;
  int height = 0;
  uint32_t bitRate = 0;   // bits/s; 0 takes the container's default
  uint32_t vopRate = 20;  // output frames per second
  RateControl rateControl = RateControl::Variable;
};

struct AudioSettings {
  int inputSampleRate = 0;  // of the PCM handed in (mono, 16 bit); 0 = the codec's
  uint32_t bitRate = 0;     // bits/s; 0 takes the codec's default (AAC 64000)
};

// Default video bit rates when none is set.
inline constexpr uint32_t kDefaultMp4VideoBitRate = 256'000;
inline constexpr uint32_t kDefault3gpVideoBitRate = 64'000;
// Enough for 22050 Hz mono speech and sound; twice that costs four times the
// encoder's time for nothing a small speaker plays.
inline constexpr uint32_t kDefaultAacBitRate = 64'000;
inline constexpr uint32_t kAmrNbBitRate = 12'200;
inline constexpr int kAacSampleRate = 22050;
inline constexpr int kAmrNbSampleRate = 8000;

enum class Codec { Mpeg4, H263, Aac, AmrNb };

inline bool isVideoCodec(Codec codec) { return codec == Codec::Mpeg4 || codec == Codec::H263; }

// An encoded stream as the multiplexer needs it to write its track.
struct EncodedFormat {
  Codec codec = Codec::Mpeg4;
  int width = 0, height = 0;         // video
  int sampleRate = 0, channels = 0;  // audio
  int frameSize = 0;                 // audio samples per packet
  int initialPadding = 0;            // audio priming samples
  int64_t bitRate = 0;
  // Video: the level the stream keeps to, as the container signals it (the
  // MPEG-4 Visual profile_and_level_indication of Simple profile, or the
  // H.263 level number of the baseline profile); -1 when not known.
  int level = -1;
  // Packet times count in timeBaseNum / timeBaseDen seconds.
  int timeBaseNum = 1, timeBaseDen = 1;
  std::vector<uint8_t> extradata;  // the decoder configuration the container stores
};

struct EncodedPacket {
  std::vector<uint8_t> data;
  int64_t pts = 0, dts = 0, duration = 0;  // in the format's time base
  bool keyFrame = false;
};

}  // namespace kelo::dshow
