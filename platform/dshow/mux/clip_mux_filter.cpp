/*
 * Gathers encoded picture and sound packets from two input pins into one working clip and turns
 * that into the final file. Packets wait per stream in pending until openWhenReady creates the
 * muxer; from then on submitPacket writes the picture at once and parks sound in held, which
 * releaseSound empties as videoEnd_ advances. A clip closes through finishClip, reached from
 * endOfStream or from onStop. The clip's state is guarded by lock(), and clipStatus_ keeps the
 * first failure until resetClip.
 */
#include "dshow/mux/clip_mux_filter.h"

#include <algorithm>

#include "capturefilters.h"
#include "debug/debug_log.h"
#include "dshow/mux/clip_finaliser.h"
#include "files/file_system.h"
#include "kernel/clock.h"
#include "kernel/kernel.h"
#include "phone/phone.h"
#include "strings/unicode.h"

namespace kelo::dshow {

namespace {

Container containerOf(Codec codec) {
  return codec == Codec::Mpeg4 || codec == Codec::Aac ? Container::Mp4 : Container::ThreeGp;
}

}  // namespace

// Passes each call on to the filter together with itself, which is how the filter tells the two
// slots apart.
class ClipMuxFilter::Input final : public InputPin {
 public:
  Input(ClipMuxFilter& filter, std::u16string name) : InputPin(filter, std::move(name)), owner_(filter) {}

  HRESULT checkMediaType(const AM_MEDIA_TYPE& type) const override { return owner_.checkInput(*this, type); }
  HRESULT receive(const MediaSample& sample) override { return owner_.receive(*this, sample); }
  void receiveEndOfStream(const StreamEnd& end) override { owner_.endOfStream(*this, end); }

 private:
  ClipMuxFilter& owner_;
};

ClipMuxFilter::ClipMuxFilter(Phone& phone) : BaseFilter(phone, MEDIASUBTYPE_PhoneClip) {
  // The pin in inputs_[i] feeds streams_[i], so this order must agree with slotOf.
  inputs_[0] = addPin<Input>(*this, u"Input 1");
  inputs_[1] = addPin<Input>(*this, u"Input 2");
}

ClipMuxFilter::~ClipMuxFilter() = default;

void* ClipMuxFilter::findInterface(REFIID iid) {
  if (iid == IID_IFileSinkFilter) return static_cast<IFileSinkFilter*>(this);
  return BaseFilter::findInterface(iid);
}

HRESULT ClipMuxFilter::SetFileName(LPCOLESTR file, const AM_MEDIA_TYPE*) {
  if (!file) return E_POINTER;
  std::u16string name(file);
  if (name.empty()) return E_INVALIDARG;
  // Only the check matters here: the host path is discarded and the phone path is stored. A
  // refused name leaves the earlier one in place.
  auto where = phone().files().hostPathForNew(name);
  if (!where) return HRESULT_FROM_WIN32(where.error());
  std::lock_guard guard(lock());
  fileName_ = std::move(name);
  return S_OK;
}

HRESULT ClipMuxFilter::GetCurFile(LPOLESTR* file, AM_MEDIA_TYPE* type) {
  if (!file) return E_POINTER;
  *file = nullptr;
  if (type) *type = AM_MEDIA_TYPE{};
  std::lock_guard guard(lock());
  if (fileName_.empty()) return E_FAIL;
  *file = taskMemString(fileName_);
  return *file ? S_OK : E_OUTOFMEMORY;
}

size_t ClipMuxFilter::slotOf(const Input& pin) const { return &pin == inputs_[0] ? 0 : 1; }
bool ClipMuxFilter::connected(size_t slot) const { return inputs_[slot]->isConnected(); }

// Judges a type against what the other pin already carries. With H.263 connected there, AMR-NB is
// accepted, AAC is refused for its container and a second H.263 for being picture again.
HRESULT ClipMuxFilter::checkInput(const Input& pin, const AM_MEDIA_TYPE& type) const {
  auto format = encodedFormatOf(type);
  if (!format) return VFW_E_TYPE_NOT_ACCEPTED;
  const Input* other = inputs_[&pin == inputs_[0] ? 1 : 0];
  if (other->isConnected()) {
    const MediaType otherType = other->connectionType();
    auto otherFormat = encodedFormatOf(otherType.get());
    // One stream of each kind, both of one container.
    if (!otherFormat || isVideoCodec(otherFormat->codec) == isVideoCodec(format->codec) ||
        containerOf(otherFormat->codec) != containerOf(format->codec)) {
      return VFW_E_TYPE_NOT_ACCEPTED;
    }
  }
  return S_OK;
}

// Drops queued packets and the muxer without finishing it, so a clip worth keeping must go through
// finishClip first. fileName_ is left alone and serves the next clip too.
void ClipMuxFilter::resetClip() {
  for (Stream& stream : streams_) stream = Stream{};
  videoEnd_ = 0;
  muxer_.reset();
  active_ = false;
  clipStatus_ = ClipStatus::ok();
}

HRESULT ClipMuxFilter::onPause(FILTER_STATE from) {
  // A pause of a running graph keeps the clip going; only leaving the stopped state starts afresh.
  if (from != State_Stopped) return S_OK;
  std::lock_guard guard(lock());
  resetClip();
  return S_OK;
}

void ClipMuxFilter::onStop() {
  // Waits for a finalising in progress: it holds the lock.
  std::lock_guard guard(lock());
  // After a normal end endOfStream has already cleared active_, so the clip is not finalised a
  // second time.
  if (active_) {
    const Outcome outcome = finishClip();
    if (!outcome.status) {
      phone().debug().write("Mux filter: the clip could not be completed at stop: " + outcome.status.message);
    }
  }
  resetClip();
}

HRESULT ClipMuxFilter::receive(Input& pin, const MediaSample& sample) {
  std::lock_guard guard(lock());
  const size_t slot = slotOf(pin);
  Stream& stream = streams_[slot];
  // Also true for a sample that follows a finished clip in the same run: it begins a new clip
  // without a pause in between.
  if (!active_) {
    resetClip();
    active_ = true;
  }
  // Once a clip has failed, each later sample gets the same code back until resetClip.
  if (!clipStatus_) return clipStatus_.code;
  if (stream.ended) return S_FALSE;  // a stream that ended stays ended for this clip
  if (!stream.started) {
    stream.started = true;
    // The encoder's description of what it makes, with its decoder
    // configuration; the connection's type as the fallback.
    IEncodedStreamSource* source = nullptr;
    IPin* peer = pin.connectedPin();
    if (peer && SUCCEEDED(peer->QueryInterface(IID_IEncodedStreamSource, reinterpret_cast<void**>(&source))) && source) {
      // Anything but S_OK clears started again, which sends the stream to the fallback below.
      if (source->GetEncodedStream(&stream.format, &stream.origin) != S_OK) stream.started = false;
      source->Release();
    } else {
      stream.started = false;
    }
    if (!stream.started) {
      auto format = encodedFormatOf(pin.connectionType().get());
      if (!format) return VFW_E_TYPE_NOT_ACCEPTED;
      stream.format = *format;
      // Without an origin from the encoder, this first packet's start becomes tick 0 of the
      // stream.
      stream.origin = sample.start;
      stream.started = true;
    }
  }
  Packet packet{sample.data, sample.start, sample.stop, (sample.flags & MediaSample::kSyncPoint) != 0};
  ClipStatus status = ClipStatus::ok();
  if (muxer_) {
    status = submitPacket(stream, packet);
  } else {
    // openWhenReady writes this packet along with the others waiting, so it must not be submitted
    // here as well.
    stream.pending.push_back(std::move(packet));
    status = openWhenReady();
  }
  if (!status) {
    clipStatus_ = status;
    phone().debug().write("Mux filter: " + status.message);
    return status.code;
  }
  return S_OK;
}

// Opens the working file once every connected input has either brought its
// first packet or ended, and writes what waited.
ClipStatus ClipMuxFilter::openWhenReady() {
  bool any = false;
  for (size_t slot = 0; slot < streams_.size(); ++slot) {
    if (!connected(slot)) continue;
    const Stream& stream = streams_[slot];
    // With both pins connected and only the picture delivering, this returns ok with muxer_ still
    // null, and the picture's packets pile up in pending.
    if (!stream.started && !stream.ended) return ClipStatus::ok();
    any = any || stream.started;
  }
  if (!any) return ClipStatus::ok();

  std::vector<Stream*> order;  // video first
  for (Stream& stream : streams_) {
    if (stream.started) order.push_back(&stream);
  }
  // Putting the picture first gives it index 0, makes it the reference for the clip's start, and
  // lets its waiting packets advance videoEnd_ before any waiting sound is submitted.
  std::stable_sort(order.begin(), order.end(),
                   [](const Stream* a, const Stream* b) { return isVideoCodec(a->format.codec) && !isVideoCodec(b->format.codec); });
  // The clip starts with the picture; sound from before it is dropped.
  REFERENCE_TIME clipStart = order.front()->origin;
  if (!isVideoCodec(order.front()->format.codec)) {
    for (const Stream* stream : order) clipStart = std::min(clipStart, stream->origin);
  }
  std::vector<EncodedFormat> formats;
  for (size_t i = 0; i < order.size(); ++i) {
    order[i]->index = i;
    // Negative when sound began before the picture. With the picture's origin at 10,000,000 and
    // sound's at 9,500,000, the gap of 50 ms is -400 ticks in a 1/8000 s time base; a sound packet
    // starting at 10,000,000 then gets -400 + 400 = 0.
    order[i]->offset = toTicks(order[i]->origin - clipStart, order[i]->format);
    formats.push_back(order[i]->format);
  }
  auto muxer = std::make_unique<ClipMuxer>(phone().files(), std::u16string(kWorkingClipPath));
  MuxOptions options;
  options.creationTime = phone().kernel().clock().utcNow();
  if (ClipStatus status = muxer->open(containerOf(formats.front().codec), formats, options); !status) return status;
  // Set only after a successful open, because a non-null muxer_ tells finishClip that there is a
  // working file to complete or delete.
  muxer_ = std::move(muxer);
  for (Stream* stream : order) {
    for (Packet& packet : stream->pending) {
      if (ClipStatus status = submitPacket(*stream, packet); !status) return status;
    }
    stream->pending.clear();
  }
  return ClipStatus::ok();
}

// Sound is held back until the picture has reached its end, so that at the end
// of the clip the sound past the picture's last frame can be cut off; sound
// from before the picture's first frame is dropped.
ClipStatus ClipMuxFilter::submitPacket(Stream& stream, Packet& packet) {
  Stream* video = videoStream();
  if (!video || &stream == video) {
    // The maximum keeps the end from moving back when a packet stops earlier than one before it.
    if (&stream == video) videoEnd_ = std::max(videoEnd_, packet.stop);
    if (ClipStatus status = writePacket(stream, packet); !status) return status;
    return releaseSound(false);
  }
  // Judged by the start alone: a packet that begins before the picture is dropped whole, even if
  // it reaches into it.
  if (packet.start < video->origin) return ClipStatus::ok();
  stream.held.push_back(std::move(packet));
  return releaseSound(false);
}

// Writes the held sound that the picture has passed; at the end (last) also
// what starts before the picture's end, cut there, and drops the rest.
ClipStatus ClipMuxFilter::releaseSound(bool last) {
  for (Stream& stream : streams_) {
    if (!stream.started || isVideoCodec(stream.format.codec)) continue;
    while (!stream.held.empty()) {
      Packet& packet = stream.held.front();
      // With videoEnd_ at 20,000,000, a packet from 19,900,000 to 20,100,000 waits here. In the
      // last pass its stop becomes 20,000,000, leaving 10 ms; its data is still written whole. A
      // packet starting at 20,000,000 or later is removed unwritten.
      if (!last && packet.stop > videoEnd_) break;
      if (packet.start < videoEnd_ || !videoStream()) {
        if (last && videoStream()) packet.stop = std::min(packet.stop, videoEnd_);
        if (ClipStatus status = writePacket(stream, packet); !status) return status;
      }
      stream.held.pop_front();
    }
  }
  return ClipStatus::ok();
}

ClipMuxFilter::Stream* ClipMuxFilter::videoStream() {
  for (Stream& stream : streams_) {
    // The test of started is essential: a fresh Stream has Mpeg4 as its default codec, so an idle
    // slot would otherwise pass for the picture.
    if (stream.started && isVideoCodec(stream.format.codec)) return &stream;
  }
  return nullptr;
}

ClipStatus ClipMuxFilter::writePacket(Stream& stream, Packet& packet) {
  EncodedPacket encoded;
  encoded.data = std::move(packet.data);
  const int64_t start = toTicks(packet.start - stream.origin, stream.format);
  // Start and stop are converted separately and then subtracted, so a packet that stops where the
  // next one starts ends on exactly that tick, and rounding does not add up over the clip.
  const int64_t stop = toTicks(packet.stop - stream.origin, stream.format);
  encoded.pts = encoded.dts = stream.offset + start;
  encoded.duration = std::max<int64_t>(stop - start, 0);
  encoded.keyFrame = packet.keyFrame;
  // Compared with the state after the write, so the message is logged when the muxer becomes full
  // and not again for each later packet.
  const bool wasFull = muxer_->full();
  ClipStatus status = muxer_->write(stream.index, encoded);
  if (muxer_->full() && !wasFull) phone().debug().write("Mux filter: " + status.message);
  return status;
}

void ClipMuxFilter::endOfStream(Input& pin, const StreamEnd& end) {
  Outcome outcome;
  bool finished = false;
  {
    std::lock_guard guard(lock());
    // onStop has already dealt with the clip; a late end would otherwise mark a new one as active.
    if (state() == State_Stopped) return;
    // Stays valid across resetClip, which overwrites the array's elements in place.
    Stream& stream = streams_[slotOf(pin)];
    if (!active_) {
      resetClip();
      active_ = true;
    }
    stream.ended = true;
    stream.end = end;
    // This end may be what the other input was waiting for: its pending packets can now open the
    // file. A failure is stored so that finishClip reports it.
    if (clipStatus_ && !muxer_) {
      if (ClipStatus status = openWhenReady(); !status) clipStatus_ = status;
    }
    finished = true;
    for (size_t slot = 0; slot < streams_.size(); ++slot) {
      if (connected(slot) && !streams_[slot].ended) finished = false;
    }
    if (finished) {
      outcome = finishClip();
      resetClip();
    }
  }
  // outcome holds its own copies of the end records, so the reset above does not affect the
  // events.
  if (finished) raise(outcome);
}

// Completes the working file and finalises it into the clip. lock() held.
ClipMuxFilter::Outcome ClipMuxFilter::finishClip() {
  Outcome outcome;
  for (const Stream& stream : streams_) {
    if (stream.ended) outcome.ends.push_back(stream.end);
  }
  FileSystem& files = phone().files();
  std::u16string keptAs;
  if (!clipStatus_) {
    // The first failure is the one reported, whatever finishing the muxer returns.
    outcome.status = clipStatus_;
    if (muxer_) {
      (void)muxer_->finish();
      (void)files.deleteFile(kWorkingClipPath);
    }
  } else if (!muxer_) {
    outcome.status = ClipStatus::ok();  // nothing came: nothing to write
  } else if (ClipStatus status = releaseSound(true); !status || !(status = muxer_->finish())) {
    (void)files.deleteFile(kWorkingClipPath);
    // Holds the failure of whichever step broke: the remaining sound has to be written before the
    // muxer finishes, and finish is skipped if that fails.
    outcome.status = status;
  } else if (fileName_.empty()) {
    // The working file stays for the application, which deletes stale ones.
    outcome.status = ClipStatus::fail(E_FAIL, "no file name was given for the clip");
  } else {
    FinaliseOptions options;
    options.keptAs = &keptAs;
    // No deletion follows here, since finaliseClip removes the working file itself on success and
    // failure alike.
    outcome.status = finaliseClip(files, kWorkingClipPath, fileName_, options);
  }
  muxer_.reset();
  // Logged before the status may be turned into success below, so the reason a clip ended up
  // elsewhere still reaches the debug output.
  if (!outcome.status) {
    phone().debug().write("Mux filter: clip " + toUtf8(fileName_) + " failed: " + outcome.status.message);
  }
  // A clip kept in another place is saved: the streams stop as for any clip,
  // and GetCurFile names where it is.
  if (!outcome.status && !keptAs.empty()) {
    fileName_ = std::move(keptAs);
    outcome.status = ClipStatus::ok();
  }
  return outcome;
}

void ClipMuxFilter::raise(const Outcome& outcome) {
  if (!outcome.status) {
    notifyEvent(EC_ERRORABORT, outcome.status.code, 0);
    return;
  }
  // Does nothing when no stream had ended.
  for (const StreamEnd& end : outcome.ends) notifyStreamStopped(end);
}

}  // namespace kelo::dshow
