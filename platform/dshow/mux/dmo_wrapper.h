// The DMO wrapper filter (CLSID_DMOWrapperFilter) with the phone's three
// encoder objects: IDMOWrapperFilter::Init picks one, after which the input pin
// takes raw media and the output pin gives encoded packets (encoded_stream.h).
//
//   CLSID_VideoEncoderDmo, DMOCATEGORY_VIDEO_ENCODER: I420 at the recorded
//     sizes; 320x240, 160x120 and 80x60 become MPEG-4 part 2 (mp4), 176x144
//     and 128x96 H.263 (3gp), so the input size decides the container's codec
//     and the multiplexer needs no file name to connect.
//   CLSID_Mp4AudioEncoderDmo, DMOCATEGORY_AUDIO_ENCODER: mono 16-bit PCM at
//     any rate 4000..48000 Hz, resampled to AAC 22050 Hz.
//   CLSID_3gpAudioEncoderDmo, DMOCATEGORY_AUDIO_ENCODER: the same into AMR-NB
//     8000 Hz at 12.2 kbit/s.
// Another DMO fails Init with REGDB_E_CLASSNOTREG, a known one under the wrong
// category with E_INVALIDARG. Both pins exist from creation; before Init they
// accept no type.
//
// IPropertyBag, read when the graph starts running (a change while it runs
// applies from the next run):
//   video: "SetRCMode" VT_BOOL (TRUE: constant bit rate with a one-second
//          buffer; FALSE, the default: variable rate around BitRate),
//          "BitRate" VT_UI4 or VT_I4 (bits/s, default 256000 mp4 / 64000 3gp),
//          "VOPRate" VT_UI4 or VT_I4 (frames/s written, 1..60, default 20);
//   AAC:   "BitRate" (default 64000, 8000..320000);
//   AMR-NB: "BitRate" only as 12200.
// Read gives back what was written (in the type written) or the default.
// Other names fail with E_INVALIDARG, values of another type or range too.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "dshow/filter_base.h"
#include "dshow/mux/audio_encoder.h"
#include "dshow/mux/encoded_stream.h"
#include "dshow/mux/video_encoder.h"

namespace kelo::dshow {

class DmoWrapperFilter final : public BaseFilter, public IDMOWrapperFilter, public IPropertyBag {
 public:
  explicit DmoWrapperFilter(Phone& phone);

  KELO_DSHOW_FORWARD_IUNKNOWN(BaseFilter)

  // IDMOWrapperFilter. While stopped and unconnected (VFW_E_NOT_STOPPED,
  // VFW_E_ALREADY_CONNECTED).
  HRESULT Init(REFCLSID dmo, REFCLSID category) override;

  // IPropertyBag.
  HRESULT Read(LPCOLESTR name, VARIANT* value, IErrorLog* errorLog) override;
  HRESULT Write(LPCOLESTR name, VARIANT* value) override;

  enum class Kind { None, Video, Aac, AmrNb };
  Kind kind() const;

 protected:
  ~DmoWrapperFilter() override;
  void* findInterface(REFIID iid) override;
  HRESULT onPause(FILTER_STATE from) override;
  void onStop() override;

 private:
  class Input;
  class Output;
  friend class Input;
  friend class Output;

  // What the output gives for the connected input, with the current settings.
  std::optional<EncodedFormat> outputFormat() const;
  HRESULT checkInput(const AM_MEDIA_TYPE& type) const;
  // On the streaming thread.
  HRESULT encode(const MediaSample& sample);
  void endStream(const StreamEnd& end);
  HRESULT getEncodedStream(EncodedFormat* format, REFERENCE_TIME* origin);
  // lock() held: an encoder for the next samples, if none.
  ClipStatus ensureEncoder();
  HRESULT deliverPackets(std::vector<EncodedPacket>& packets, const EncodedFormat& format, REFERENCE_TIME origin);

  Input* input_;
  Output* output_;

  // Settings and the encoder; under lock().
  Kind kind_ = Kind::None;
  bool constantRate_ = false;
  std::optional<VARTYPE> bitRateType_, vopRateType_, rcModeType_;  // as written
  uint32_t bitRate_ = 0;  // 0: the default
  uint32_t vopRate_ = 20;
  std::unique_ptr<VideoEncoder> video_;
  std::unique_ptr<AudioEncoder> audio_;
  std::optional<REFERENCE_TIME> origin_;  // start of the first sample since the encoder was made
  REFERENCE_TIME lastStart_ = 0, lastStop_ = 0;  // of the latest input sample
  // The latest stream's description, kept past its end for the packets the
  // end itself brings out.
  std::optional<EncodedFormat> streamFormat_;
  REFERENCE_TIME streamOrigin_ = 0;
};

}  // namespace kelo::dshow
