// The multiplexer (class id MEDIASUBTYPE_PhoneClip, made by
// ICaptureGraphBuilder2::SetOutputFileName): two input pins, each taking one
// encoded stream of the DMO wrapper filter (video or audio, whichever is
// connected to it, at most one of each, both of one container), and
// IFileSinkFilter naming the final clip.
//
// The container follows the codecs connected: MPEG-4 part 2 and AAC make an
// mp4, H.263 and AMR-NB a 3gp; the file name's extension is not consulted.
//
// While the graph runs, the first packets open the working file "\tem0001.tmp"
// (once every connected input has brought one, or ended) and the packets go
// into it with times counted from the earliest stream's start. Sound is held
// back until the picture has passed it, and at the end the sound is cut where
// the picture ends, so both tracks are of one length. An input's end
// of stream is noted with its stream-control record; when every connected input
// has ended, the working file is completed and finalised into the clip under
// the name given to SetFileName (which may come any time before then), and only
// then is EC_STREAM_CONTROL_STOPPED raised for each input that stream control
// stopped (param2 its cookie) — or, if the clip could not be made,
// EC_ERRORABORT with the failure as param1 instead. A clip the storage card
// could not take but kept in the phone's picture folder is saved: its streams
// stop as usual and GetCurFile names it where it is. A run that brought no
// packet writes nothing and still raises the stream events. The finalising
// runs on the thread that delivered the last end of stream; a Stop of the
// graph meanwhile waits for it, and a Stop before the streams ended completes
// the clip from what arrived (raising no events).
#pragma once

#include <array>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dshow/filter_base.h"
#include "dshow/mux/clip_muxer.h"
#include "dshow/mux/encoded_stream.h"

namespace kelo::dshow {

class ClipMuxFilter final : public BaseFilter, public IFileSinkFilter {
 public:
  explicit ClipMuxFilter(Phone& phone);

  KELO_DSHOW_FORWARD_IUNKNOWN(BaseFilter)

  // IFileSinkFilter. SetFileName checks that the name's folder can hold a new
  // file (the platform error as an HRESULT otherwise); the type is not used.
  // GetCurFile hands out a CoTaskMemAlloc'd copy of the name (E_FAIL and null
  // before one is set; after a clip kept elsewhere, that clip's name) and,
  // when asked, an empty media type.
  HRESULT SetFileName(LPCOLESTR file, const AM_MEDIA_TYPE* type) override;
  HRESULT GetCurFile(LPOLESTR* file, AM_MEDIA_TYPE* type) override;

 protected:
  ~ClipMuxFilter() override;
  void* findInterface(REFIID iid) override;
  HRESULT onPause(FILTER_STATE from) override;
  void onStop() override;

 private:
  class Input;
  friend class Input;

  struct Packet {
    std::vector<uint8_t> data;
    REFERENCE_TIME start = 0, stop = 0;
    bool keyFrame = false;
  };
  // One input's stream in the clip being recorded.
  struct Stream {
    bool started = false;  // a packet came
    bool ended = false;
    StreamEnd end;
    EncodedFormat format;
    REFERENCE_TIME origin = 0;  // stream time of the stream's tick 0
    int64_t offset = 0;         // ticks from the clip's start to the stream's tick 0
    size_t index = 0;           // in the working file
    std::vector<Packet> pending;  // until the working file is open
    std::deque<Packet> held;      // sound the picture has not reached yet
  };
  // The outcome of a finished clip, for the events raised outside the lock.
  struct Outcome {
    ClipStatus status;
    std::vector<StreamEnd> ends;
  };

  HRESULT checkInput(const Input& pin, const AM_MEDIA_TYPE& type) const;
  HRESULT receive(Input& pin, const MediaSample& sample);
  void endOfStream(Input& pin, const StreamEnd& end);

  // lock() held.
  size_t slotOf(const Input& pin) const;
  bool connected(size_t slot) const;
  ClipStatus openWhenReady();
  ClipStatus submitPacket(Stream& stream, Packet& packet);
  ClipStatus releaseSound(bool last);
  Stream* videoStream();
  ClipStatus writePacket(Stream& stream, Packet& packet);  // takes the packet's data
  Outcome finishClip();
  void resetClip();
  void raise(const Outcome& outcome);

  std::array<Input*, 2> inputs_{};
  // Under lock(); the finalising holds it throughout.
  std::u16string fileName_;
  std::array<Stream, 2> streams_;
  std::unique_ptr<ClipMuxer> muxer_;
  REFERENCE_TIME videoEnd_ = 0;  // stream time where the picture written so far ends
  bool active_ = false;  // a clip is being recorded
  ClipStatus clipStatus_;  // ok, or the first failure of this clip
};

}  // namespace kelo::dshow
