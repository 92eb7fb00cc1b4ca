// The DMO wrapper filter and the multiplexer in a filter graph, wired as the
// application wires them: Init and the property bag, recording into the
// working file, finalising at the end of both streams before the stream
// events, and the failures.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "dshow/mux/clip_format.h"
#include "dshow/mux/clip_muxer.h"
#include "mux_graph_fixture.h"
#include "windows.h"

namespace kelo::test {
namespace {

namespace fs = std::filesystem;
using dshow::kUnitsPerSecond;

// Stream times below are sums of this constant, in the units the filters stamp samples with.
constexpr REFERENCE_TIME kSecond = kUnitsPerSecond;

// Init checks the pairing as well as the class: a known encoder under the other category is an
// invalid argument, while an unknown class is reported as not registered even under a valid
// category. A new wrapper for each case keeps one Init from affecting the next.
TEST_F(MuxGraphTest, InitTakesTheThreeEncodersUnderTheirCategories) {
  struct Case {
    const CLSID* dmo;
    const GUID* category;
    HRESULT expected;
  };
  const GUID unknown = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
  for (const Case& c : {Case{&CLSID_VideoEncoderDmo, &DMOCATEGORY_VIDEO_ENCODER, S_OK},
                        Case{&CLSID_Mp4AudioEncoderDmo, &DMOCATEGORY_AUDIO_ENCODER, S_OK},
                        Case{&CLSID_3gpAudioEncoderDmo, &DMOCATEGORY_AUDIO_ENCODER, S_OK},
                        Case{&CLSID_VideoEncoderDmo, &DMOCATEGORY_AUDIO_ENCODER, E_INVALIDARG},
                        Case{&CLSID_Mp4AudioEncoderDmo, &DMOCATEGORY_VIDEO_ENCODER, E_INVALIDARG},
                        Case{&unknown, &DMOCATEGORY_VIDEO_ENCODER, REGDB_E_CLASSNOTREG}}) {
    Ref<IDMOWrapperFilter> wrapper;
    ASSERT_EQ(CoCreateInstance(CLSID_DMOWrapperFilter, nullptr, CLSCTX_ALL, IID_IDMOWrapperFilter, wrapper.outVoid()), S_OK);
    EXPECT_EQ(wrapper->Init(*c.dmo, *c.category), c.expected);
  }
}

TEST_F(MuxGraphTest, PropertyBagGivesBackWhatWasWritten) {
  Ref<IPropertyBag> video, aac, amr;
  ASSERT_EQ(encoder(CLSID_VideoEncoderDmo, DMOCATEGORY_VIDEO_ENCODER)->QueryInterface(IID_IPropertyBag, video.outVoid()), S_OK);
  ASSERT_EQ(encoder(CLSID_Mp4AudioEncoderDmo, DMOCATEGORY_AUDIO_ENCODER)->QueryInterface(IID_IPropertyBag, aac.outVoid()), S_OK);
  ASSERT_EQ(encoder(CLSID_3gpAudioEncoderDmo, DMOCATEGORY_AUDIO_ENCODER)->QueryInterface(IID_IPropertyBag, amr.outVoid()), S_OK);

  // Fills the VARIANT member that matches the type. Types other than VT_BOOL and VT_I4 go into
  // ulVal, which suits VT_UI4, the one other type used here.
  auto write = [](IPropertyBag* bag, const char16_t* name, VARTYPE type, LONGLONG value) {
    VARIANT v{};
    v.vt = type;
    if (type == VT_BOOL) {
      v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    } else if (type == VT_I4) {
      v.lVal = static_cast<LONG>(value);
    } else {
      v.ulVal = static_cast<ULONG>(value);
    }
    return bag->Write(name, &v);
  };
  struct Case {
    IPropertyBag* bag;
    const char16_t* name;
    VARTYPE type;
    LONGLONG value;
    HRESULT expected;
  };
  // The order matters: refused values follow accepted ones for the same property, so the reads
  // below also show that a refused write leaves the old value. VOPRate is set to 30, then 0 and 61
  // are refused, and 30 is read back. The refusals cover values out of range, a wrong type, and
  // names the encoder does not have.
  const Case cases[] = {
      {video.p, u"SetRCMode", VT_BOOL, 1, S_OK},     {video.p, u"BitRate", VT_UI4, 96000, S_OK},
      {video.p, u"VOPRate", VT_UI4, 30, S_OK},       {video.p, u"VOPRate", VT_UI4, 0, E_INVALIDARG},
      {video.p, u"VOPRate", VT_UI4, 61, E_INVALIDARG}, {video.p, u"SetRCMode", VT_UI4, 1, E_INVALIDARG},
      {video.p, u"BitRate", VT_I4, -5, E_INVALIDARG}, {video.p, u"Quality", VT_UI4, 5, E_INVALIDARG},
      {aac.p, u"BitRate", VT_I4, 128000, S_OK},      {aac.p, u"VOPRate", VT_UI4, 20, E_INVALIDARG},
      {aac.p, u"BitRate", VT_I4, 1000000, E_INVALIDARG}, {amr.p, u"BitRate", VT_I4, 12200, S_OK},
      {amr.p, u"BitRate", VT_I4, 128000, E_INVALIDARG},
  };
  for (const Case& c : cases) {
    // Narrows the name one character at a time, which is enough for these ASCII names.
    SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)) + " = " + std::to_string(c.value));
    EXPECT_EQ(write(c.bag, c.name, c.type, c.value), c.expected);
  }

  // One VARIANT serves the reads in turn, so the type checks also show that Read replaces the type
  // left by the read before.
  VARIANT v{};
  ASSERT_EQ(video->Read(u"SetRCMode", &v, nullptr), S_OK);
  EXPECT_EQ(v.vt, VT_BOOL);
  EXPECT_EQ(v.boolVal, VARIANT_TRUE);
  ASSERT_EQ(video->Read(u"BitRate", &v, nullptr), S_OK);
  EXPECT_EQ(v.vt, VT_UI4);
  EXPECT_EQ(v.ulVal, 96000u);
  ASSERT_EQ(video->Read(u"VOPRate", &v, nullptr), S_OK);
  EXPECT_EQ(v.ulVal, 30u);
  ASSERT_EQ(aac->Read(u"BitRate", &v, nullptr), S_OK);
  EXPECT_EQ(v.vt, VT_I4);  // in the type it was written in
  EXPECT_EQ(v.lVal, 128000);
  // A name that belongs to the video encoder is refused by the audio encoder on reading as it was
  // on writing.
  EXPECT_EQ(aac->Read(u"VOPRate", &v, nullptr), E_INVALIDARG);

  // Without Init the wrapper has no encoder to judge the property, so even a name that all three
  // encoders know is refused, with a different code from a bad value.
  Ref<IPropertyBag> fresh;
  ASSERT_EQ(CoCreateInstance(CLSID_DMOWrapperFilter, nullptr, CLSCTX_ALL, IID_IPropertyBag, fresh.outVoid()), S_OK);
  EXPECT_EQ(write(fresh.p, u"BitRate", VT_UI4, 1000), E_UNEXPECTED);  // before Init
}

// One recording to make and what its clip must show. The size alone picks the container, so there
// is no field for it.
struct RecordCase {
  // Becomes part of the test's name, so it may hold just letters, digits and underscores.
  const char* name;
  int width, height;
  bool sound;
  uint32_t vopRate;
  int level;  // that the clip signals, at the default bit rate
};

// The level byte of the clip's H.263 box (d263), or -1.
int h263Level(const fs::path& clip) {
  std::ifstream in(clip, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The box type is followed by a four-byte vendor code and a version byte, which puts the level
  // nine bytes after the type begins. The length check comes before the read, so a box cut short
  // gives -1.
  const size_t at = bytes.find("d263");
  return at == std::string::npos || at + 10 > bytes.size() ? -1 : static_cast<unsigned char>(bytes[at + 9]);
}

class MuxRecording : public MuxGraphTest, public ::testing::WithParamInterface<RecordCase> {};

// CCam's video graph, without the camera: video into the multiplexer's second
// input, sound into its first, the file named after the graph runs.
TEST_P(MuxRecording, BothStreamsEndedMakeTheClipBeforeTheirEvents) {
  const RecordCase& c = GetParam();
  // A size that MP4 does not take is recorded as 3gp: 176x144 makes this false, and the sound
  // rate, audio encoder, file name and expected codecs follow from it.
  const bool mp4 = dshow::isSupportedVideoSize(dshow::Container::Mp4, c.width, c.height);
  const int rate = mp4 ? 22050 : 8000;
  ManualSource* camera = videoSource(c.width, c.height);
  IBaseFilter* videoEncoder = encoder(CLSID_VideoEncoderDmo, DMOCATEGORY_VIDEO_ENCODER);
  add(videoEncoder, u"Video DMO Encoder filter");
  Ref<IPropertyBag> bag;
  ASSERT_EQ(videoEncoder->QueryInterface(IID_IPropertyBag, bag.outVoid()), S_OK);
  VARIANT vop{};
  vop.vt = VT_UI4;
  vop.ulVal = c.vopRate;
  ASSERT_EQ(bag->Write(u"VOPRate", &vop), S_OK);
  ASSERT_EQ(connect(camera, videoEncoder), S_OK);
  ASSERT_EQ(connect(videoEncoder, mux(), 1), S_OK);
  // Stays null in a silent case, which tells feed and the checks below that there is no sound
  // stream.
  ManualSource* microphone = nullptr;
  if (c.sound) {
    microphone = audioSource(rate);
    IBaseFilter* audioEncoder = encoder(mp4 ? CLSID_Mp4AudioEncoderDmo : CLSID_3gpAudioEncoderDmo, DMOCATEGORY_AUDIO_ENCODER);
    add(audioEncoder, u"Audio DMO Encoder filter");
    ASSERT_EQ(connect(microphone, audioEncoder), S_OK);
    ASSERT_EQ(connect(audioEncoder, mux(), 0), S_OK);
  }
  ASSERT_EQ(control_->Run(), S_OK);
  const std::u16string name = mp4 ? u"\\My Documents\\My Pictures\\Video001.mp4" : u"\\My Documents\\My Pictures\\Video001.3gp";
  ASSERT_EQ(sink()->SetFileName(name.c_str(), nullptr), S_OK);

  // Recording starts 3 s into the run and lasts 2.5 s.
  feed(camera, c.width, c.height, 15, microphone, rate, 3 * kSecond, 3 * kSecond + 5 * kSecond / 2);
  // The working file is there once samples have flowed; the clip has its final name only after the
  // streams end.
  EXPECT_TRUE(fs::exists(root() / "tem0001.tmp"));
  const fs::path clip = pictures() / (mp4 ? "Video001.mp4" : "Video001.3gp");
  if (microphone) {
    // Ends the sound while the video is still open. One ended stream must neither finalise the
    // clip nor let its event through, because the application takes the events as the sign that
    // the clip is ready.
    microphone->stop(11);
    EXPECT_TRUE(events().empty()) << "an event before the clip is complete";
    EXPECT_FALSE(fs::exists(clip));
  }
  // The last stream's end completes the clip. Nothing waits after this call, so the events must be
  // queued and the file finished by the time it returns.
  camera->stop(10);
  const auto seen = events();
  ASSERT_EQ(seen.size(), c.sound ? 2u : 1u);
  for (const GraphEvent& event : seen) {
    EXPECT_EQ(event.code, EC_STREAM_CONTROL_STOPPED);
    // The first parameter is the address of the pin that stopped and the second the number passed
    // to stop. The cast to IPin* comes first so that the same interface address is compared. The
    // order of the two events is left open.
    EXPECT_EQ(event.param2, event.param1 == reinterpret_cast<LONG_PTR>(static_cast<IPin*>(camera->out())) ? 10 : 11);
  }
  EXPECT_FALSE(fs::exists(root() / "tem0001.tmp"));

  auto info = probe(clip);
  EXPECT_EQ(info["streams.stream.0.codec_name"], mp4 ? "mpeg4" : "h263");
  EXPECT_EQ(info["streams.stream.0.width"], std::to_string(c.width));
  EXPECT_EQ(info["streams.stream.0.avg_frame_rate"], std::to_string(c.vopRate) + "/1");
  EXPECT_EQ(info["format.nb_streams"], c.sound ? "2" : "1");
  if (c.sound) {
    EXPECT_EQ(info["streams.stream.1.codec_name"], mp4 ? "aac" : "amr_nb");
    EXPECT_EQ(info["streams.stream.1.sample_rate"], std::to_string(rate));
  }
  // The recording runs from 3 s to 5.5 s of stream time, and the late start must not count. The
  // tolerance is one output frame, 0.05 s at 20 frames a second.
  EXPECT_NEAR(std::stod(info["format.duration"]), 2.5, 1.0 / c.vopRate);
  // The level the stream keeps to, and the phone's time as the creation time.
  EXPECT_EQ(mp4 ? std::stoi(info["streams.stream.0.level"]) : h263Level(clip), c.level);
  if (mp4) {
    EXPECT_EQ(info["streams.stream.0.profile"], "Simple Profile");
  }
  // Fifteen characters reach the tens digit of the minutes, which leaves a window of ten minutes
  // for the time the test itself takes.
  EXPECT_EQ(info["format.tags.creation_time"].substr(0, 15), "2026-06-01T09:0") << info["format.tags.creation_time"];
  if (c.sound) {
    // Sound and picture start together and end within one frame of either.
    const double frame = std::max(mp4 ? 1024.0 / rate : 0.02, 1.0 / c.vopRate) + 0.001;
    // The picture starts at exactly zero, so its duration below is also its end time.
    EXPECT_EQ(std::stod(info["streams.stream.0.start_time"]), 0.0);
    const double soundStart = std::stod(info["streams.stream.1.start_time"]);
    EXPECT_GE(soundStart, 0.0);
    // Sound may begin late by less than one of its own frames: 1024 samples at 22,050 Hz, about 46
    // ms, for AAC, and 20 ms for AMR.
    EXPECT_LT(soundStart, mp4 ? 1024.0 / rate : 0.02);
    // Compares where the two tracks end. The tolerance is the longer of a sound frame and a
    // picture frame plus 1 ms: for MP4 at 20 frames a second, 50 ms against 46 ms gives 51 ms.
    EXPECT_NEAR(soundStart + std::stod(info["streams.stream.1.duration"]), std::stod(info["streams.stream.0.duration"]), frame);
  }
  EXPECT_TRUE(indexBeforeMedia(clip));
  EXPECT_TRUE(decodesCleanly(clip));
  // The name must still be reported after finalising. GetCurFile returns a string that the caller
  // owns and must release with CoTaskMemFree.
  LPOLESTR current = nullptr;
  ASSERT_EQ(sink()->GetCurFile(&current, nullptr), S_OK);
  EXPECT_EQ(std::u16string(current), name);
  CoTaskMemFree(current);
}

INSTANTIATE_TEST_SUITE_P(Containers, MuxRecording,
                         ::testing::Values(RecordCase{"mp4_320x240_sound", 320, 240, true, 20, 3},
                                           RecordCase{"mp4_80x60_silent", 80, 60, false, 30, 3},
                                           RecordCase{"3gp_176x144_sound", 176, 144, true, 20, 20},
                                           RecordCase{"3gp_128x96_silent", 128, 96, false, 15, 45}),
                         [](const auto& param) { return std::string(param.param.name); });

// No sample is fed between Run and the stream's end, so there is nothing to make a clip from. The
// stop event must come all the same, or an application waiting for it would hang.
TEST_F(MuxGraphTest, RunWithoutSamplesWritesNothingAndStillReports) {
  ManualSource* camera = recordVideo(176, 144, u"\\My Documents\\My Pictures\\Video001.3gp");
  // recordVideo can hand back null; the test must stop here then, since the pointer is used below.
  ASSERT_NE(camera, nullptr);
  ASSERT_EQ(control_->Run(), S_OK);
  camera->stop(10);
  const auto seen = events();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].code, EC_STREAM_CONTROL_STOPPED);
  EXPECT_EQ(seen[0].param2, 10);
  EXPECT_FALSE(fs::exists(root() / "tem0001.tmp"));
  EXPECT_FALSE(fs::exists(pictures() / "Video001.3gp"));
}

// The volume filling while the clip records: what was recorded until then is
// the clip, complete and with its index at the front, whatever room is left
// when the stream ends (the muxer stops taking packets in time).
class FillingVolumeTest : public MuxGraphTest, public ::testing::WithParamInterface<uint64_t> {};

TEST_P(FillingVolumeTest, KeepsTheClipRecordedSoFar) {
  {
    const uint64_t left = GetParam();
    ManualSource* camera = recordVideo(320, 240, u"\\My Documents\\My Pictures\\Video001.mp4");
    ASSERT_NE(camera, nullptr);
    ASSERT_EQ(control_->Run(), S_OK);
    // The first two seconds are recorded with room to spare, then the free space drops and two
    // more seconds are offered.
    feed(camera, 320, 240, 20, nullptr, 0, 0, 2 * kSecond);
    phone().files().setFreeBytes(VolumeId::Main, left);
    feed(camera, 320, 240, 20, nullptr, 0, 2 * kSecond, 4 * kSecond);
    camera->stop(10);
    const auto seen = events();
    // A full volume changes nothing in the events: the stream's end still gives a single stop
    // event.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].code, EC_STREAM_CONTROL_STOPPED);
    const fs::path clip = pictures() / "Video001.mp4";
    EXPECT_TRUE(decodesCleanly(clip));
    EXPECT_TRUE(indexBeforeMedia(clip));
    // atof turns a missing duration into 0, which fails the next check; stod would throw on the
    // empty string.
    const double seconds = std::atof(probe(clip)["format.duration"].c_str());
    // The limits lie half a second either side of the 2 s mark where the space shrank. A clip near
    // 4 s would mean the limit was ignored, and one near 0 that the good part was lost.
    EXPECT_GT(seconds, 1.5);
    EXPECT_LT(seconds, 2.5) << "the clip ends where the volume filled";
    EXPECT_FALSE(fs::exists(root() / "tem0001.tmp"));
  }
}
// With 0 bytes left, the index must still be written and brought to the front without any new
// space.
INSTANTIATE_TEST_SUITE_P(FreeBytesLeft, FillingVolumeTest, ::testing::Values(0, 40'000, dshow::kFullHeadroom));

// The camera never signals its end, so no stream has finished when the graph stops. Stop has to
// complete the clip itself, and the checks follow at once because nothing later would do it.
TEST_F(MuxGraphTest, StopBeforeTheStreamsEndCompletesTheClip) {
  ManualSource* camera = recordVideo(160, 120, u"\\My Documents\\My Pictures\\Video001.mp4");
  ASSERT_NE(camera, nullptr);
  ASSERT_EQ(control_->Run(), S_OK);
  feed(camera, 160, 120, 20, nullptr, 0, 0, 2 * kSecond);
  ASSERT_EQ(control_->Stop(), S_OK);
  EXPECT_TRUE(decodesCleanly(pictures() / "Video001.mp4"));
  EXPECT_FALSE(fs::exists(root() / "tem0001.tmp"));
}

// Whichever comes first, the streams' end on a streaming thread or the graph's
// Stop on the application's, once Stop has returned the clip is whole.
TEST_F(MuxGraphTest, StopDuringFinalisingWaitsForIt) {
  ManualSource* camera = videoSource(320, 240);
  IBaseFilter* videoEncoder = encoder(CLSID_VideoEncoderDmo, DMOCATEGORY_VIDEO_ENCODER);
  add(videoEncoder, u"Video DMO Encoder filter");
  Ref<IPropertyBag> bag;
  ASSERT_EQ(videoEncoder->QueryInterface(IID_IPropertyBag, bag.outVoid()), S_OK);
  VARIANT rate{};
  rate.vt = VT_UI4;
  // A high bit rate over six seconds makes a large file, up to about 2.25 MB if the rate is
  // reached, so that finalising takes longer and Stop is more likely to arrive in the middle of
  // it.
  rate.ulVal = 3'000'000;
  ASSERT_EQ(bag->Write(u"BitRate", &rate), S_OK);
  ASSERT_EQ(connect(camera, videoEncoder), S_OK);
  ASSERT_EQ(connect(videoEncoder, mux(), 1), S_OK);
  ASSERT_EQ(sink()->SetFileName(u"\\My Documents\\My Pictures\\Video001.mp4", nullptr), S_OK);
  ASSERT_EQ(control_->Run(), S_OK);
  feed(camera, 320, 240, 20, nullptr, 0, 0, 6 * kSecond);

  // Ends the stream on a second thread while this one stops the graph. Nothing orders the two, so
  // either may get there first. The lambda captures nothing, as CreateThread needs a plain
  // function, and gets the camera through its parameter.
  HANDLE stopper = CreateThread(
      nullptr, 0,
      [](void* source) -> DWORD {
        static_cast<ManualSource*>(source)->stop(10);
        return 0;
      },
      camera, 0, nullptr);
  ASSERT_NE(stopper, nullptr);
  ASSERT_EQ(control_->Stop(), S_OK);
  // Checked before the thread is joined: the promise is that Stop's return is enough, and waiting
  // first would hide a Stop that came back too early.
  EXPECT_TRUE(decodesCleanly(pictures() / "Video001.mp4"));
  EXPECT_TRUE(filesStartingWith(pictures(), ".kelo-part-").empty());
  // The thread uses the camera, so it must have finished before the test ends and the fixture goes
  // away.
  EXPECT_EQ(WaitForSingleObject(stopper, INFINITE), WAIT_OBJECT_0);
  CloseHandle(stopper);
}

// The three encoders connect to their sources without trouble, so a refusal further down comes
// from the multiplexer. The first video stream, at 320x240, settles the container as MP4.
TEST_F(MuxGraphTest, MuxTakesOneStreamOfEachKindOfOneContainer) {
  ManualSource* first = videoSource(320, 240);
  // Also an MP4 size, so this stream is refused for being a second video stream and not for its
  // container.
  ManualSource* second = videoSource(160, 120);
  ManualSource* narrowband = audioSource(8000);
  IBaseFilter* videoA = encoder(CLSID_VideoEncoderDmo, DMOCATEGORY_VIDEO_ENCODER);
  IBaseFilter* videoB = encoder(CLSID_VideoEncoderDmo, DMOCATEGORY_VIDEO_ENCODER);
  IBaseFilter* amr = encoder(CLSID_3gpAudioEncoderDmo, DMOCATEGORY_AUDIO_ENCODER);
  add(videoA, u"A");
  add(videoB, u"B");
  add(amr, u"C");
  ASSERT_EQ(connect(first, videoA), S_OK);
  ASSERT_EQ(connect(second, videoB), S_OK);
  ASSERT_EQ(connect(narrowband, amr), S_OK);
  ASSERT_EQ(connect(videoA, mux(), 1), S_OK);
  EXPECT_TRUE(FAILED(connect(videoB, mux(), 0)));  // a second video stream
  EXPECT_TRUE(FAILED(connect(amr, mux(), 0)));     // 3gp sound beside mp4 video
}

// The refusal comes when the encoder's input is connected, before anything runs, so the
// application learns of it while it builds the graph.
TEST_F(MuxGraphTest, EncoderRefusesSizesNoContainerRecords) {
  ManualSource* camera = videoSource(640, 480);
  IBaseFilter* videoEncoder = encoder(CLSID_VideoEncoderDmo, DMOCATEGORY_VIDEO_ENCODER);
  add(videoEncoder, u"Video DMO Encoder filter");
  EXPECT_TRUE(FAILED(connect(camera, videoEncoder)));
  // The AAC encoder takes 22,050 Hz from a mono source in the recordings above, so the second
  // channel is what it refuses here.
  ManualSource* stereo = new ManualSource(phone(), dshow::MediaType::audioPcm(22050, 2));
  owned_.push_back(stereo);
  add(stereo, u"Stereo");
  IBaseFilter* aac = encoder(CLSID_Mp4AudioEncoderDmo, DMOCATEGORY_AUDIO_ENCODER);
  add(aac, u"Audio DMO Encoder filter");
  EXPECT_TRUE(FAILED(connect(stereo, aac)));
}

// Bad names fail at SetFileName and not at the end of a recording, when the clip would be lost. A
// missing folder and a path that climbs above the root give different codes.
TEST_F(MuxGraphTest, FileNamesAreCheckedWhenGiven) {
  EXPECT_EQ(sink()->SetFileName(nullptr, nullptr), E_POINTER);
  EXPECT_EQ(sink()->SetFileName(u"", nullptr), E_INVALIDARG);
  EXPECT_EQ(sink()->SetFileName(u"\\No Folder\\Video001.mp4", nullptr), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(sink()->SetFileName(u"\\..\\Video001.mp4", nullptr), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
  // Starts as a non-null value so that the null check below proves GetCurFile cleared it on
  // failure.
  LPOLESTR current = reinterpret_cast<LPOLESTR>(1);
  // None of the refused names was kept, so there is still no current file to report.
  EXPECT_EQ(sink()->GetCurFile(&current, nullptr), E_FAIL);
  EXPECT_EQ(current, nullptr);
}

}  // namespace
}  // namespace kelo::test
