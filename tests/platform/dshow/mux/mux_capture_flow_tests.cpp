// A recording as the application makes one, on the virtual clock: paced
// camera and microphone stand-ins, the encoders and the multiplexer made by the
// capture graph builder, the capture stream held back while the preview runs,
// started after the file is named, and stopped by stream control with the
// cookies 10 and 11 that the stop waits for.
#include <cstring>
#include <functional>

#include "dshow/mux/clip_format.h"
#include "mux_graph_fixture.h"
#include "windows.h"

namespace kelo::test {
namespace {

namespace fs = std::filesystem;
using dshow::kUnitsPerSecond;

// Delivers a frame or a buffer of tone every period while running, stamped
// with its stream time, as the phone's capture filters do.
class PacedSource final : public dshow::BaseFilter {
 public:
  // The period counts in the same 100 ns units as REFERENCE_TIME, since onRun converts directly
  // between the two. make gets the running number of the buffer and gives its bytes.
  PacedSource(Phone& phone, dshow::MediaType type, Duration period, std::function<std::vector<uint8_t>(int)> make)
      : BaseFilter(phone, GUID{}), thread_(phone), period_(period), make_(std::move(make)) {
    out_ = addPin<SingleTypeOutputPin>(*this, u"Capture", std::move(type), &PIN_CATEGORY_CAPTURE);
  }
  SingleTypeOutputPin* out() { return out_; }

 protected:
  // The count restarts at 0, so each run begins with the first frame or the start of the tone
  // again.
  HRESULT onRun(REFERENCE_TIME start) override {
    const Duration first(start);
    index_ = 0;
    thread_.start(first, period_, [this, first](Duration due) {
      dshow::MediaSample sample;
      sample.data = make_(index_++);
      // Due times are on the clock, and taking off the run's start time turns them into stream
      // times. With a period of 1'000'000, the buffer due 2'000'000 after the start is stamped
      // 2'000'000 to 3'000'000, so buffers follow each other without a gap.
      sample.start = (due - first).count();
      sample.stop = sample.start + period_.count();
      out_->deliver(sample);
      return true;
    });
    return S_OK;
  }
  void onStop() override { thread_.stop(); }

 private:
  // Private, so that the filter can neither live on the stack nor be deleted directly; it is
  // released through its reference count, as the fixture does for what is in owned_.
  ~PacedSource() override = default;
  dshow::StreamingThread thread_;
  Duration period_;
  std::function<std::vector<uint8_t>(int)> make_;
  SingleTypeOutputPin* out_;
  int index_ = 0;
};

class CaptureFlow : public MuxGraphTest {
 protected:
  // 500'000 units are 50 ms, so the camera gives 20 frames a second, and the media type announces
  // the same frame time.
  PacedSource* pacedVideo(int width, int height) {
    auto* source = new PacedSource(phone(), dshow::MediaType::video(MEDIASUBTYPE_I420, width, height, 500'000),
                                   Duration(500'000), [=](int index) { return syntheticFrame(width, height, index); });
    owned_.push_back(source);
    add(source, u"Video Capture");
    return source;
  }
  // Each buffer holds a tenth of a second, matching the period of 1'000'000 units.
  PacedSource* pacedAudio(int rate) {
    auto* source = new PacedSource(phone(), dshow::MediaType::audioPcm(static_cast<DWORD>(rate)), Duration(1'000'000),
                                   [=](int index) {
                                     // At 8000 Hz buffer 3 starts at sample 3 * 8000 / 10 = 2400
                                     // and holds 800 samples, so the tone runs on unbroken from
                                     // one buffer to the next. The index is widened first to keep
                                     // the product from overflowing.
                                     auto samples = tone(rate, int64_t{index} * rate / 10, static_cast<size_t>(rate / 10));
                                     std::vector<uint8_t> bytes(samples.size() * 2);
                                     std::memcpy(bytes.data(), samples.data(), bytes.size());
                                     return bytes;
                                   });
    owned_.push_back(source);
    add(source, u"Audio Capture");
    return source;
  }
};

TEST_F(CaptureFlow, StreamControlStopsTheClipAtTheStopTime) {
  Ref<ICaptureGraphBuilder2> builder;
  ASSERT_EQ(CoCreateInstance(CLSID_CaptureGraphBuilder, nullptr, CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2,
                             builder.outVoid()),
            S_OK);
  ASSERT_EQ(builder->SetFiltergraph(graph_.p), S_OK);
  PacedSource* camera = pacedVideo(176, 144);
  PacedSource* microphone = pacedAudio(8000);
  IBaseFilter* videoEncoder = encoder(CLSID_VideoEncoderDmo, DMOCATEGORY_VIDEO_ENCODER);
  IBaseFilter* audioEncoder = encoder(CLSID_3gpAudioEncoderDmo, DMOCATEGORY_AUDIO_ENCODER);
  add(videoEncoder, u"Video DMO Encoder filter");
  add(audioEncoder, u"Audio DMO Encoder filter");
  // The builder makes the multiplexer here and fills the fixture's own mux_ and sink_, so the
  // destructor releases them and mux() makes no second one. No file name is given yet.
  ASSERT_EQ(builder->SetOutputFileName(&MEDIASUBTYPE_PhoneClip, nullptr, mux_.out(), sink_.out()), S_OK);
  add(mux_.p, u"Mux filter");
  ASSERT_EQ(graph_->ConnectDirect(camera->out(), Ref<IPin>(pin(videoEncoder, PINDIR_INPUT, 0)).p, nullptr), S_OK);
  // The multiplexer's inputs are numbered the other way round from the clip's streams: video goes
  // into input 1 and sound into input 0, while ffprobe reports video as stream 0.
  ASSERT_EQ(connect(videoEncoder, mux_.p, 1), S_OK);
  ASSERT_EQ(graph_->ConnectDirect(microphone->out(), Ref<IPin>(pin(audioEncoder, PINDIR_INPUT, 0)).p, nullptr), S_OK);
  ASSERT_EQ(connect(audioEncoder, mux_.p, 0), S_OK);

  // Held back while the preview runs: nothing reaches the multiplexer.
  ASSERT_EQ(builder->ControlStream(&PIN_CATEGORY_CAPTURE, nullptr, nullptr, nullptr, nullptr, 0, 0), S_OK);
  ASSERT_EQ(control_->Run(), S_OK);
  // Long enough for about 30 frames and 15 sound buffers, so a leak past the stream control would
  // have created the working file.
  Sleep(1500);
  EXPECT_FALSE(fs::exists(root() / "tem0001.tmp"));

  ASSERT_EQ(sink_->SetFileName(u"\\My Documents\\My Pictures\\Video001.3gp", nullptr), S_OK);
  // As a stop time this lets the streams run until a later call sets a real one; the two stop
  // calls below pass it as the start time.
  REFERENCE_TIME never = MAXLONGLONG;
  ASSERT_EQ(builder->ControlStream(&PIN_CATEGORY_CAPTURE, nullptr, nullptr, nullptr, &never, 0, 0), S_OK);
  Ref<IMediaSeeking> seeking;
  ASSERT_EQ(graph_->QueryInterface(IID_IMediaSeeking, seeking.outVoid()), S_OK);
  REFERENCE_TIME started = 0;
  ASSERT_EQ(seeking->GetCurrentPosition(&started), S_OK);
  Sleep(3000);
  REFERENCE_TIME stopAt = 0;
  ASSERT_EQ(seeking->GetCurrentPosition(&stopAt), S_OK);
  // One call for each kind of stream, so that each stop carries its own cookie. Both use the same
  // stopAt, so picture and sound end together.
  ASSERT_EQ(builder->ControlStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera, &never, &stopAt, 0, 10), S_OK);
  ASSERT_EQ(builder->ControlStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, microphone, &never, &stopAt, 0, 11), S_OK);

  bool videoStopped = false, audioStopped = false;
  // The two stops may be reported in either order, and other events in between are skipped. A
  // failed recording ends the loop at once through EC_ERRORABORT, whose first parameter is the
  // HRESULT.
  while (!(videoStopped && audioStopped)) {
    long code = 0;
    LONG_PTR first = 0, second = 0;
    ASSERT_EQ(events_->GetEvent(&code, &first, &second, 10000), S_OK) << "no stream event within 10 s";
    events_->FreeEventParams(code, first, second);
    ASSERT_NE(code, EC_ERRORABORT) << std::hex << first;
    if (code != EC_STREAM_CONTROL_STOPPED) continue;
    // The clip is complete by the time either event is raised.
    EXPECT_TRUE(fs::exists(pictures() / "Video001.3gp"));
    // The second parameter of this event is the cookie given with the stop time.
    if (second == 10) videoStopped = true;
    if (second == 11) audioStopped = true;
  }
  ASSERT_EQ(control_->Stop(), S_OK);

  const fs::path clip = pictures() / "Video001.3gp";
  auto info = probe(clip);
  const double recorded = static_cast<double>(stopAt - started) / kUnitsPerSecond;
  // The clip may differ from the time between the two positions by one frame at most, 0.05 s at 20
  // frames a second.
  EXPECT_NEAR(std::stod(info["format.duration"]), recorded, 1.0 / 20) << "recorded " << recorded << " s";
  EXPECT_EQ(info["streams.stream.0.codec_name"], "h263");
  EXPECT_EQ(info["streams.stream.1.codec_name"], "amr_nb");
  EXPECT_TRUE(indexBeforeMedia(clip));
  EXPECT_TRUE(decodesCleanly(clip));
  EXPECT_FALSE(fs::exists(root() / "tem0001.tmp"));
}

}  // namespace
}  // namespace kelo::test
