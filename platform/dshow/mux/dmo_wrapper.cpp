/*
 * Wraps a video, AAC or AMR-NB encoder as a filter with one raw input and one encoded output. Init
 * picks the encoder, Write stores its settings, and the connected input type together with those
 * settings decides the output format. Pausing from the stopped state builds the encoder; samples
 * then pass through encode and deliverPackets, and endStream flushes what is left. Encoder,
 * settings and stream times are guarded by lock(), which is released before packets go downstream.
 * Packet times leave the encoder relative to the stream's first sample, whose start is added back
 * on delivery.
 */
#include "dshow/mux/dmo_wrapper.h"

#include <algorithm>
#include <string_view>

#include "capturefilters.h"

namespace kelo::dshow {

namespace {

// The loop stops at the end of the shorter string, so the last test is what refuses "BitRat" and
// "BitRates" for "BitRate". Callers check text for null first.
bool equalsIgnoreCase(LPCOLESTR text, std::u16string_view name) {
  size_t i = 0;
  for (; text[i] && i < name.size(); ++i) {
    char16_t a = text[i], b = name[i];
    if (a >= u'A' && a <= u'Z') a = static_cast<char16_t>(a - u'A' + u'a');
    if (b >= u'A' && b <= u'Z') b = static_cast<char16_t>(b - u'A' + u'a');
    if (a != b) return false;
  }
  return !text[i] && i == name.size();
}

// An unsigned count from VT_UI4 or a non-negative VT_I4.
std::optional<uint32_t> countOf(const VARIANT& value) {
  if (value.vt == VT_UI4) return value.ulVal;
  if (value.vt == VT_I4 && value.lVal >= 0) return static_cast<uint32_t>(value.lVal);
  return std::nullopt;
}

// Answers in the type the property was written with. The cast to LONG keeps the value because
// countOf takes a VT_I4 only when it is not negative.
void setCount(VARIANT& value, VARTYPE type, uint32_t count) {
  value.vt = type;
  if (type == VT_I4) {
    value.lVal = static_cast<LONG>(count);
  } else {
    value.ulVal = count;
  }
}

// 3GP is asked first, so a size both containers support is treated as 3GP and encoded as H.263. A
// size neither supports comes out as MP4, which is why checkInput filters sizes beforehand.
Container containerOfVideoSize(int width, int height) {
  return isSupportedVideoSize(Container::ThreeGp, width, height) ? Container::ThreeGp : Container::Mp4;
}

}  // namespace

// ---- Pins -------------------------------------------------------------------------

class DmoWrapperFilter::Input final : public InputPin {
 public:
  explicit Input(DmoWrapperFilter& filter) : InputPin(filter, u"Input"), owner_(filter) {}

  HRESULT checkMediaType(const AM_MEDIA_TYPE& type) const override { return owner_.checkInput(type); }
  HRESULT receive(const MediaSample& sample) override { return owner_.encode(sample); }
  void receiveEndOfStream(const StreamEnd& end) override { owner_.endStream(end); }

 private:
  DmoWrapperFilter& owner_;
};

class DmoWrapperFilter::Output final : public OutputPin, public IEncodedStreamSource {
 public:
  explicit Output(DmoWrapperFilter& filter) : OutputPin(filter, u"Output"), owner_(filter) {}

  KELO_DSHOW_FORWARD_IUNKNOWN(OutputPin)

  HRESULT GetEncodedStream(EncodedFormat* format, REFERENCE_TIME* origin) override {
    return owner_.getEncodedStream(format, origin);
  }

 protected:
  // Offers nothing until the input is connected, since the format depends on the input type; the
  // input therefore has to be connected first.
  std::vector<MediaType> mediaTypes() const override {
    auto format = owner_.outputFormat();
    if (!format) return {};
    return {encodedMediaType(*format)};
  }
  HRESULT checkMediaType(const AM_MEDIA_TYPE& type) const override {
    auto wanted = owner_.outputFormat();
    auto offered = encodedFormatOf(type);
    if (!wanted || !offered) return VFW_E_TYPE_NOT_ACCEPTED;
    // Only codec and picture size have to agree. A differing bit rate or time base does not refuse
    // the type.
    if (offered->codec != wanted->codec || offered->width != wanted->width || offered->height != wanted->height) {
      return VFW_E_TYPE_NOT_ACCEPTED;
    }
    return S_OK;
  }
  void* findInterface(REFIID iid) override {
    if (iid == IID_IEncodedStreamSource) return static_cast<IEncodedStreamSource*>(this);
    return OutputPin::findInterface(iid);
  }

 private:
  DmoWrapperFilter& owner_;
};

// ---- The filter ---------------------------------------------------------------------

DmoWrapperFilter::DmoWrapperFilter(Phone& phone) : BaseFilter(phone, CLSID_DMOWrapperFilter) {
  input_ = addPin<Input>(*this);
  output_ = addPin<Output>(*this);
}

DmoWrapperFilter::~DmoWrapperFilter() = default;

void* DmoWrapperFilter::findInterface(REFIID iid) {
  if (iid == IID_IDMOWrapperFilter) return static_cast<IDMOWrapperFilter*>(this);
  if (iid == IID_IPropertyBag) return static_cast<IPropertyBag*>(this);
  return BaseFilter::findInterface(iid);
}

// lock() is not a const member, hence the cast; the filter itself is not changed.
DmoWrapperFilter::Kind DmoWrapperFilter::kind() const {
  std::lock_guard guard(const_cast<DmoWrapperFilter*>(this)->lock());
  return kind_;
}

HRESULT DmoWrapperFilter::Init(REFCLSID dmo, REFCLSID category) {
  Kind kind = Kind::None;
  const GUID* expected = nullptr;
  if (dmo == CLSID_VideoEncoderDmo) {
    kind = Kind::Video;
    expected = &DMOCATEGORY_VIDEO_ENCODER;
  } else if (dmo == CLSID_Mp4AudioEncoderDmo) {
    kind = Kind::Aac;
    expected = &DMOCATEGORY_AUDIO_ENCODER;
  } else if (dmo == CLSID_3gpAudioEncoderDmo) {
    kind = Kind::AmrNb;
    expected = &DMOCATEGORY_AUDIO_ENCODER;
  } else {
    return REGDB_E_CLASSNOTREG;
  }
  // The category has to be the one the encoder belongs to: a video encoder named with the audio
  // category is refused before any state changes.
  if (category != *expected) return E_INVALIDARG;
  if (state() != State_Stopped) return VFW_E_NOT_STOPPED;
  if (input_->isConnected() || output_->isConnected()) return VFW_E_ALREADY_CONNECTED;
  std::lock_guard guard(lock());
  // Init with the same encoder again keeps the settings already written. For another one they
  // return to their defaults, where a bitRate_ of 0 means that no rate was chosen.
  if (kind_ != kind) {
    // Settings belong to the encoder they were written for.
    bitRateType_.reset();
    vopRateType_.reset();
    rcModeType_.reset();
    bitRate_ = 0;
    vopRate_ = 20;
    constantRate_ = false;
  }
  kind_ = kind;
  return S_OK;
}

// Values are checked here but reach an encoder only when ensureEncoder creates one, so a setting
// written while an encoder exists is taken up by the next.
HRESULT DmoWrapperFilter::Write(LPCOLESTR name, VARIANT* value) {
  if (!name || !value) return E_POINTER;
  std::lock_guard guard(lock());
  if (kind_ == Kind::None) return E_UNEXPECTED;
  if (equalsIgnoreCase(name, u"BitRate")) {
    auto rate = countOf(*value);
    if (!rate) return E_INVALIDARG;
    if (kind_ == Kind::Aac && (*rate < 8000 || *rate > 320000)) return E_INVALIDARG;
    if (kind_ == Kind::AmrNb && *rate != kAmrNbBitRate) return E_INVALIDARG;
    // The lower limit also keeps 0 from being written, which leaves 0 free to mean the default
    // rate.
    if (kind_ == Kind::Video && *rate < 1000) return E_INVALIDARG;
    bitRate_ = *rate;
    // The variant type is remembered so that Read gives the count back in the same form.
    bitRateType_ = value->vt;
    return S_OK;
  }
  // The properties below exist for video only; the audio encoders know nothing but BitRate.
  if (kind_ != Kind::Video) return E_INVALIDARG;
  if (equalsIgnoreCase(name, u"VOPRate")) {
    auto rate = countOf(*value);
    if (!rate || *rate < 1 || *rate > 60) return E_INVALIDARG;
    vopRate_ = *rate;
    vopRateType_ = value->vt;
    return S_OK;
  }
  if (equalsIgnoreCase(name, u"SetRCMode")) {
    if (value->vt != VT_BOOL) return E_INVALIDARG;
    constantRate_ = value->boolVal != VARIANT_FALSE;
    rcModeType_ = VT_BOOL;
    return S_OK;
  }
  return E_INVALIDARG;
}

HRESULT DmoWrapperFilter::Read(LPCOLESTR name, VARIANT* value, IErrorLog*) {
  if (!name || !value) return E_POINTER;
  std::lock_guard guard(lock());
  if (kind_ == Kind::None) return E_UNEXPECTED;
  if (equalsIgnoreCase(name, u"BitRate")) {
    uint32_t rate = bitRate_;
    if (!bitRateType_) {
      rate = kind_ == Kind::Aac ? kDefaultAacBitRate : kind_ == Kind::AmrNb ? kAmrNbBitRate : 0;
    }
    if (kind_ == Kind::Video && rate == 0) {
      // The default follows the input's size, known once it is connected.
      auto format = input_->isConnected() ? outputFormat() : std::nullopt;
      // outputFormat takes lock() again on this thread, so lock() has to be recursive. Without a
      // connected input the size is unknown and the MP4 default is reported.
      rate = format ? static_cast<uint32_t>(format->bitRate) : kDefaultMp4VideoBitRate;
    }
    setCount(*value, bitRateType_.value_or(VT_UI4), rate);
    return S_OK;
  }
  if (kind_ != Kind::Video) return E_INVALIDARG;
  if (equalsIgnoreCase(name, u"VOPRate")) {
    setCount(*value, vopRateType_.value_or(VT_UI4), vopRate_);
    return S_OK;
  }
  if (equalsIgnoreCase(name, u"SetRCMode")) {
    value->vt = VT_BOOL;
    value->boolVal = constantRate_ ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  return E_INVALIDARG;
}

HRESULT DmoWrapperFilter::checkInput(const AM_MEDIA_TYPE& type) const {
  const MediaType media(type);
  // The qualified name is needed because the local variable hides the member function of the same
  // name.
  Kind kind = DmoWrapperFilter::kind();
  if (kind == Kind::None) return VFW_E_TYPE_NOT_ACCEPTED;
  if (kind == Kind::Video) {
    const VIDEOINFOHEADER* info = media.videoInfo();
    if (type.majortype != MEDIATYPE_Video || type.subtype != MEDIASUBTYPE_I420 || !info) return VFW_E_TYPE_NOT_ACCEPTED;
    const int width = info->bmiHeader.biWidth;
    // A negative biHeight marks a top-down picture; only the number of rows matters here.
    const int height = std::abs(info->bmiHeader.biHeight);
    if (!isSupportedVideoSize(Container::Mp4, width, height) && !isSupportedVideoSize(Container::ThreeGp, width, height)) {
      return VFW_E_TYPE_NOT_ACCEPTED;
    }
    return S_OK;
  }
  const WAVEFORMATEX* wave = media.waveFormat();
  if (type.majortype != MEDIATYPE_Audio || type.subtype != MEDIASUBTYPE_PCM || !wave) return VFW_E_TYPE_NOT_ACCEPTED;
  // Mono 16-bit PCM only, from 4,000 to 48,000 samples a second. The rate need not be the codec's
  // own, since ensureEncoder passes it to the audio encoder as the input rate.
  if (wave->wFormatTag != WAVE_FORMAT_PCM || wave->nChannels != 1 || wave->wBitsPerSample != 16 ||
      wave->nSamplesPerSec < 4000 || wave->nSamplesPerSec > 48000) {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  return S_OK;
}

std::optional<EncodedFormat> DmoWrapperFilter::outputFormat() const {
  if (!input_->isConnected()) return std::nullopt;
  const MediaType type = input_->connectionType();
  std::lock_guard guard(const_cast<DmoWrapperFilter*>(this)->lock());
  EncodedFormat format;
  switch (kind_) {
    case Kind::None: return std::nullopt;
    case Kind::Video: {
      const VIDEOINFOHEADER* info = type.videoInfo();
      if (!info) return std::nullopt;
      format.width = info->bmiHeader.biWidth;
      format.height = std::abs(info->bmiHeader.biHeight);
      const Container container = containerOfVideoSize(format.width, format.height);
      format.codec = container == Container::Mp4 ? Codec::Mpeg4 : Codec::H263;
      // The time base counts in frames: at the default rate of 20, one tick lasts 50 ms.
      format.timeBaseDen = static_cast<int>(vopRate_);
      format.bitRate = bitRate_ ? bitRate_ : container == Container::Mp4 ? kDefaultMp4VideoBitRate : kDefault3gpVideoBitRate;
      return format;
    }
    case Kind::Aac:
    case Kind::AmrNb:
      format.codec = kind_ == Kind::Aac ? Codec::Aac : Codec::AmrNb;
      format.sampleRate = kind_ == Kind::Aac ? kAacSampleRate : kAmrNbSampleRate;
      format.channels = 1;
      format.timeBaseDen = format.sampleRate;
      format.bitRate = kind_ == Kind::Aac ? (bitRate_ ? bitRate_ : kDefaultAacBitRate) : kAmrNbBitRate;
      return format;
  }
  return std::nullopt;
}

// Called with lock() held. An encoder that exists is kept, so this costs little per sample; after
// endStream, the next sample gets a new one here.
ClipStatus DmoWrapperFilter::ensureEncoder() {
  if (video_ || audio_) return ClipStatus::ok();
  const MediaType type = input_->connectionType();
  ClipStatus status;
  if (kind_ == Kind::Video) {
    const VIDEOINFOHEADER* info = type.videoInfo();
    if (!info) return ClipStatus::fail(VFW_E_NOT_CONNECTED, "the encoder's input is not connected");
    VideoSettings settings;
    settings.width = info->bmiHeader.biWidth;
    settings.height = std::abs(info->bmiHeader.biHeight);
    settings.bitRate = bitRate_;
    settings.vopRate = vopRate_;
    settings.rateControl = constantRate_ ? RateControl::Constant : RateControl::Variable;
    video_ = VideoEncoder::create(containerOfVideoSize(settings.width, settings.height), settings, status);
  } else {
    const WAVEFORMATEX* wave = type.waveFormat();
    if (!wave) return ClipStatus::fail(VFW_E_NOT_CONNECTED, "the encoder's input is not connected");
    AudioSettings settings;
    settings.inputSampleRate = static_cast<int>(wave->nSamplesPerSec);
    settings.bitRate = kind_ == Kind::Aac ? bitRate_ : 0;
    audio_ = AudioEncoder::create(kind_ == Kind::Aac ? Container::Mp4 : Container::ThreeGp, settings, status);
  }
  // A new encoder starts its times at zero, so the next sample has to set the origin anew.
  origin_.reset();
  return status;
}

HRESULT DmoWrapperFilter::onPause(FILTER_STATE from) {
  // Pausing a running filter keeps its encoder and the stream going; only a start from stopped
  // builds a fresh one. An unconnected input is no error.
  if (from != State_Stopped || !input_->isConnected()) return S_OK;
  std::lock_guard guard(lock());
  video_.reset();
  audio_.reset();
  // Settings the encoder refuses fail the run rather than the first sample.
  const ClipStatus status = ensureEncoder();
  return status ? S_OK : status.code;
}

// The encoder is dropped without being finished, so packets it may still hold are not delivered.
// Clearing streamFormat_ makes getEncodedStream answer S_FALSE until a new stream begins.
void DmoWrapperFilter::onStop() {
  std::lock_guard guard(lock());
  video_.reset();
  audio_.reset();
  origin_.reset();
  streamFormat_.reset();
}

HRESULT DmoWrapperFilter::encode(const MediaSample& sample) {
  std::vector<EncodedPacket> packets;
  EncodedFormat format;
  REFERENCE_TIME origin = 0;
  ClipStatus status;
  {
    std::lock_guard guard(lock());
    status = ensureEncoder();
    if (status) {
      const bool first = !origin_;
      if (first) origin_ = sample.start;
      origin = *origin_;
      lastStart_ = sample.start;
      // A sample whose stop lies before its start counts as having no length, so endStream never
      // finishes before the last frame's start.
      lastStop_ = std::max(sample.stop, sample.start);
      const REFERENCE_TIME time = sample.start - origin;
      if (video_) {
        format = video_->format();
        status = video_->encode(sample.data, time, packets);
      } else {
        format = audio_->format();
        // The byte count is halved to get 16-bit samples; an odd last byte is left out, so 5 bytes
        // give 2 samples.
        const std::span<const int16_t> pcm(reinterpret_cast<const int16_t*>(sample.data.data()), sample.data.size() / 2);
        status = audio_->encode(pcm, time, packets);
      }
      // Stored before any packet is delivered, so a downstream filter can ask for the format and
      // origin as soon as its first sample arrives.
      if (first) {
        streamFormat_ = format;
        streamOrigin_ = origin;
      }
    }
  }
  if (!status) {
    notifyEvent(EC_ERRORABORT, status.code, 0);
    return status.code;
  }
  return deliverPackets(packets, format, origin);
}

HRESULT DmoWrapperFilter::deliverPackets(std::vector<EncodedPacket>& packets, const EncodedFormat& format,
                                         REFERENCE_TIME origin) {
  HRESULT result = S_OK;
  for (EncodedPacket& packet : packets) {
    MediaSample sample;
    sample.data = std::move(packet.data);
    // Both ends are converted from ticks, not the duration by itself, so one packet's stop equals
    // the next one's start without rounding gaps. At 20 ticks a second, pts 3 with duration 1 runs
    // from origin + 1,500,000 to origin + 2,000,000.
    sample.start = origin + toStreamTime(packet.pts, format);
    sample.stop = origin + toStreamTime(packet.pts + packet.duration, format);
    sample.flags = packet.keyFrame ? uint32_t{MediaSample::kSyncPoint} : 0u;
    const HRESULT delivered = output_->deliver(sample);
    // The first failure is the one returned, but the remaining packets are still offered.
    if (FAILED(delivered) && SUCCEEDED(result)) result = delivered;
  }
  return result;
}

// Flushed packets go out before the end of stream. The end is passed on even when no sample came
// or the flush failed, so that downstream filters are not left waiting for it.
void DmoWrapperFilter::endStream(const StreamEnd& end) {
  std::vector<EncodedPacket> packets;
  EncodedFormat format;
  REFERENCE_TIME origin = 0;
  ClipStatus status;
  {
    std::lock_guard guard(lock());
    if (origin_ && (video_ || audio_)) {
      origin = *origin_;
      if (video_) {
        // The stream stopped somewhere between the last frame's start and its
        // stop; a camera slower than the clip's rate would otherwise stretch
        // the clip by most of a camera frame.
        const REFERENCE_TIME slot = kUnitsPerSecond / video_->format().timeBaseDen;
        // At rate 20 a slot is 500,000 units: a last frame from 10,000,000 to 12,000,000 ends the
        // clip at 10,500,000, while one that stops at 10,200,000 ends it there.
        const REFERENCE_TIME stopped = std::min(lastStop_, lastStart_ + slot);
        status = video_->finish(stopped - origin, packets);
        format = video_->format();
      } else {
        status = audio_->finish(packets);
        format = audio_->format();
      }
    }
    // The next sample starts a new stream with an encoder of its own.
    video_.reset();
    audio_.reset();
    origin_.reset();
  }
  if (!status) notifyEvent(EC_ERRORABORT, status.code, 0);
  (void)deliverPackets(packets, format, origin);
  (void)output_->deliverEndOfStream(end);
}

// S_FALSE, with both outputs untouched, until a first sample has come. The values outlast
// endStream and change with the next stream's first sample or are cleared by onStop.
HRESULT DmoWrapperFilter::getEncodedStream(EncodedFormat* format, REFERENCE_TIME* origin) {
  if (!format || !origin) return E_POINTER;
  std::lock_guard guard(lock());
  if (!streamFormat_) return S_FALSE;
  *format = *streamFormat_;
  *origin = streamOrigin_;
  return S_OK;
}

}  // namespace kelo::dshow
