// The still image filter in a small graph: a stand-in for the camera's still
// pin feeds it frames; each frame becomes the named picture and one event,
// 0x101 on success or 0x104 on failure. Also its control interface's checks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "audio/audio_service.h"
#include "debug/debug_log.h"
#include "dshow/filter_base.h"
#include "dshow/still/still_filter.h"
#include "files/file_system.h"
#include "objbase.h"
#include "still_test_support.h"
#include "support/temp_phone.h"
#include "../dshow_test_support.h"
#include "../test_filters.h"
#include "windows.h"

namespace kelo::test {
namespace {

namespace fs = std::filesystem;
using dshow::MediaType;

// The camera's still pin as the test drives it: frames go out when the test says.
class StillSource final : public dshow::BaseFilter {
 public:
  // The single output pin offers one type only, RGB24 at the given size, so the filter's input
  // either takes that size or the connection fails.
  StillSource(Phone& phone, int width, int height) : BaseFilter(phone, GUID{}), width_(width), height_(height) {
    out_ = addPin<TestOutputPin>(*this, std::vector<MediaType>{MediaType::video(MEDIASUBTYPE_RGB24, width, height)},
                                 &PIN_CATEGORY_STILL);
  }
  TestOutputPin* out() { return out_; }
  // Copies the frame's pixels but not its width and height: the receiver knows the size only from
  // the connected type, which lets a test send a sample that is too short. Delivery happens inside
  // the call and its result comes back, so the tests look at files and events straight afterwards.
  // The stop time is one unit after the start, which keeps the interval from being empty.
  HRESULT trigger(const dshow::BgrImage& frame) {
    dshow::MediaSample sample;
    sample.data = frame.pixels;
    sample.start = streamTime();
    sample.stop = sample.start + 1;
    return out_->deliver(sample);
  }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  // Private because the filter's life is governed by its reference count: code outside the class
  // can neither delete it nor put it on the stack.
  ~StillSource() override = default;
  TestOutputPin* out_;
  int width_, height_;
};

// Builds a graph with the still filter in it and leaves it unconnected and stopped. A test picks
// the size with connect(), runs the graph, sets names and options through control_, calls
// source_->trigger() and then reads events() and the files under host().
class StillFilterTest : public ::testing::Test {
 protected:
  // COM has to be initialised before the filter can be created. The checks are EXPECT because
  // gtest's ASSERT returns from the function, which a constructor does not allow.
  StillFilterTest() {
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    createGraph(graph_, media_, events_);
    EXPECT_EQ(CoCreateInstance(CLSID_StillImageFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               still_.outVoid()),
              S_OK);
    EXPECT_EQ(still_->QueryInterface(IID_IStillControl, control_.outVoid()), S_OK);
    EXPECT_EQ(graph_->AddFilter(still_.p, u"Still image filter"), S_OK);
  }
  ~StillFilterTest() override {
    // The pointer is null if the graph could not be created, and the destructor still runs then.
    if (media_.p) media_->Stop();
    CoUninitialize();
  }

  // The stand-in camera at a still size, connected to the filter's input.
  HRESULT connect(int width, int height) {
    // new leaves one reference with the test and AddFilter gives the graph its own. Releasing the
    // first leaves source_ a borrowed pointer, valid while the graph keeps the filter.
    source_ = new StillSource(device_.phone(), width, height);
    EXPECT_EQ(graph_->AddFilter(source_, u"Camera"), S_OK);
    source_->Release();  // the graph holds it
    return graph_->Connect(source_->out(), inputPin());
  }
  // Gives the first pin the filter enumerates, which has to be the input. The reference from Next
  // is dropped here, so the caller gets a borrowed pointer and must not release it.
  IPin* inputPin() {
    IEnumPins* pins = nullptr;
    EXPECT_EQ(still_->EnumPins(&pins), S_OK);
    IPin* pin = nullptr;
    ULONG fetched = 0;
    EXPECT_EQ(pins->Next(1, &pin, &fetched), S_OK);
    pins->Release();
    pin->Release();  // the filter keeps it
    return pin;
  }
  // The events queued so far.
  std::vector<std::pair<long, LONG_PTR>> events() {
    std::vector<std::pair<long, LONG_PTR>> seen;
    long code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    // A timeout of 0 makes GetEvent return at once when the queue is empty. Reading removes the
    // events, so a second call reports only what was raised since the first.
    while (events_->GetEvent(&code, &p1, &p2, 0) == S_OK) {
      seen.emplace_back(code, p1);
      // Parameters may own resources, so each event read is freed; only the code and the first
      // parameter are kept, as plain numbers.
      events_->FreeEventParams(code, p1, p2);
    }
    return seen;
  }
  // Maps a phone path to the host's: \My Documents\IMG001.jpg is host("My Documents/IMG001.jpg").
  // The name must be relative, because an absolute one would replace the root when joined.
  fs::path host(const char* name) const { return device_.root() / name; }

  // Declared first so that it is built before the COM pointers below and destroyed after them.
  TempPhone device_;
  Ref<IGraphBuilder> graph_;
  Ref<IBaseFilter> still_;
  Ref<IStillControl> control_;
  Ref<IMediaControl> media_;
  Ref<IMediaEvent> events_;
  // Borrowed from the graph, and null until connect() has run.
  StillSource* source_ = nullptr;
};

TEST_F(StillFilterTest, EachFrameBecomesThePictureAndOneSavedEvent) {
  ASSERT_EQ(connect(640, 480), S_OK);
  ASSERT_EQ(media_->Run(), S_OK);
  ASSERT_EQ(control_->SetFileName(u"\\My Documents\\IMG001.jpg"), S_OK);
  // The folder is needed only when the picture is written; setting the name does not require it.
  fs::create_directories(host("My Documents"));
  // The highest quality accepted: 3 is refused in ControlRefusesBadArguments.
  ASSERT_EQ(control_->SetQuality(2), S_OK);
  Fix fix;
  const auto record = positionRecord(fix);
  ASSERT_EQ(control_->SetGpsInfo(record.data()), S_OK);
  ASSERT_EQ(source_->trigger(testFrame(640, 480)), S_OK);

  ASSERT_EQ(control_->SetFileName(u"\\My Documents\\IMG002.jpg"), S_OK);
  // The position stays set from one picture to the next, so it takes an explicit null to leave it
  // out of the second.
  ASSERT_EQ(control_->SetGpsInfo(nullptr), S_OK);
  ASSERT_EQ(source_->trigger(testFrame(640, 480)), S_OK);

  EXPECT_EQ(events(), (std::vector<std::pair<long, LONG_PTR>>{{EC_STILL_SAVED, 0}, {EC_STILL_SAVED, 0}}));
  const auto first = exifTags(host("My Documents/IMG001.jpg"), {"ImageWidth", "GPSLatitude", "Model"});
  EXPECT_EQ(first.at("ImageWidth"), "640");
  EXPECT_EQ(first.count("GPSLatitude"), 1u);
  EXPECT_EQ(first.at("Model"), "Gannet");
  EXPECT_EQ(exifTags(host("My Documents/IMG002.jpg"), {"GPSLatitude"}).count("GPSLatitude"), 0u);
}

TEST_F(StillFilterTest, FailuresRaiseTheFailedEventAndLogALine) {
  ASSERT_EQ(connect(320, 240), S_OK);
  ASSERT_EQ(media_->Run(), S_OK);
  // No file name yet.
  EXPECT_NE(source_->trigger(testFrame(320, 240)), S_OK);
  // A folder that does not exist.
  ASSERT_EQ(control_->SetFileName(u"\\Nowhere\\a.jpg"), S_OK);
  EXPECT_NE(source_->trigger(testFrame(320, 240)), S_OK);
  // A full volume.
  ASSERT_EQ(control_->SetFileName(u"\\full.jpg"), S_OK);
  // Far less than the encoded picture needs, so it is the write that fails, with the disk-full
  // code passed back through deliver().
  device_.phone().files().setFreeBytes(VolumeId::Main, 100);
  EXPECT_EQ(source_->trigger(testFrame(320, 240)), HRESULT_FROM_WIN32(ERROR_DISK_FULL));
  // Space is restored so that the next failure can come only from the short sample.
  device_.phone().files().clearFreeBytes(VolumeId::Main);
  // A sample shorter than its frame.
  dshow::BgrImage cut = testFrame(320, 240);
  // A full frame is 320 * 240 * 3 = 230400 bytes.
  cut.pixels.resize(1000);
  EXPECT_NE(source_->trigger(cut), S_OK);

  const auto seen = events();
  ASSERT_EQ(seen.size(), 4u);
  for (const auto& [code, param] : seen) {
    EXPECT_EQ(code, EC_STILL_FAILED);
    // For a failure the first parameter carries the HRESULT, where a saved picture carries 0.
    EXPECT_TRUE(FAILED(static_cast<HRESULT>(param)));
  }
  // The name was still set for the short sample, so this covers both failures: neither leaves a
  // partial file behind.
  EXPECT_FALSE(fs::exists(host("full.jpg")));
  EXPECT_TRUE(device_.phone().debug().contains("(no file name set)"));
  EXPECT_TRUE(device_.phone().debug().contains("\\full.jpg"));
}

// The settings of each call are copied: the caller's buffers may change or go
// before the picture is taken.
TEST_F(StillFilterTest, FrameStampRotationAndPositionAreCopiedAtTheCall) {
  ASSERT_EQ(connect(320, 240), S_OK);
  ASSERT_EQ(media_->Run(), S_OK);
  {
    // 0xF800 is pure red in RGB565, and a mask of all ones takes every pixel from the frame.
    std::vector<uint16_t> frame(dshow::kFramePixelCount, 0xF800);
    std::vector<uint8_t> mask(dshow::kFrameMaskBytes, 0xFF);
    ASSERT_EQ(control_->SetPhotoFrame(frame.data(), mask.data()), S_OK);
    auto record = positionRecord(Fix{});
    ASSERT_EQ(control_->SetGpsInfo(record.data()), S_OK);
    // Green replaces red, and the buffers are freed at the end of the block. A filter that kept
    // the pointers would draw green or read freed memory.
    std::fill(frame.begin(), frame.end(), 0x07E0);
    record.fill(0);
  }
  ASSERT_EQ(control_->SetFileName(u"\\framed.jpg"), S_OK);
  // The camera picture is black, so any red found later must come from the photo frame. The size
  // matters too, as applyPhotoFrame refuses a 640 x 480 picture.
  ASSERT_EQ(source_->trigger(solidFrame(320, 240, 0, 0, 0)), S_OK);
  const dshow::BgrImage decoded = decodeJpeg(readFile(host("framed.jpg")));
  ASSERT_EQ(decoded.width, 320);
  // Channels are in B, G, R order, so index 2 is red. The limits are loose because JPEG does not
  // keep exact values.
  EXPECT_GT(decoded.at(160, 120)[2], 200);  // red, as it was at the call
  EXPECT_LT(decoded.at(160, 120)[1], 60);
  EXPECT_EQ(exifTags(host("framed.jpg"), {"GPSLatitudeRef"}).at("GPSLatitudeRef"), "N");

  // One null pointer is refused and keeps the frame; two remove it.
  std::vector<uint16_t> other(dshow::kFramePixelCount, 0);
  EXPECT_EQ(control_->SetPhotoFrame(other.data(), nullptr), E_POINTER);
  ASSERT_EQ(control_->SetPhotoFrame(nullptr, nullptr), S_OK);
  ASSERT_EQ(control_->SetFileName(u"\\plain.jpg"), S_OK);
  ASSERT_EQ(source_->trigger(solidFrame(320, 240, 0, 0, 0)), S_OK);
  EXPECT_LT(decodeJpeg(readFile(host("plain.jpg"))).at(160, 120)[2], 40);
}

TEST_F(StillFilterTest, ShutterSoundPlaysWithEachPicture) {
  ASSERT_EQ(connect(160, 120), S_OK);
  ASSERT_EQ(media_->Run(), S_OK);
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // picture is taken.
  std::ofstream(host("shutter.wav"), std::ios::binary) << std::string("not a wave");
  ASSERT_EQ(control_->SetSoundFile(u"\\shutter.wav"), S_OK);
  ASSERT_EQ(control_->SetFileName(u"\\a.jpg"), S_OK);
  ASSERT_EQ(source_->trigger(testFrame(160, 120)), S_OK);
  EXPECT_TRUE(AudioService::of(device_.phone()).plays().empty());  // not a WAV: nothing plays, the picture is taken

  // A real one: 0.1 s of 8 kHz 16-bit mono.
  std::vector<uint8_t> wave;
  auto put = [&](const void* p, size_t n) { wave.insert(wave.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n); };
  // 0.1 s at 8000 samples of 2 bytes is 1600 bytes of data. The RIFF size leaves out its own
  // 8-byte header: 36 + 1600 = 1636 for a file of 1644 bytes.
  const uint32_t data = 1600, riffSize = 36 + data, fmtSize = 16, rate = 8000, bytesPerSec = 16000;
  const uint16_t pcm = 1, mono = 1, align = 2, bits = 16;
  put("RIFF", 4); put(&riffSize, 4); put("WAVEfmt ", 8); put(&fmtSize, 4); put(&pcm, 2); put(&mono, 2);
  put(&rate, 4); put(&bytesPerSec, 4); put(&align, 2); put(&bits, 2); put("data", 4); put(&data, 4);
  // The added samples are zero, which is silence.
  wave.resize(wave.size() + data);
  // Same path, new content, and no second SetSoundFile: the sound must be judged when a picture is
  // taken, not when the name is set.
  std::ofstream(host("shutter.wav"), std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(wave.data()), static_cast<std::streamsize>(wave.size()));
  ASSERT_EQ(source_->trigger(testFrame(160, 120)), S_OK);
  ASSERT_EQ(control_->SetSoundFile(nullptr), S_OK);
  ASSERT_EQ(source_->trigger(testFrame(160, 120)), S_OK);

  const auto plays = AudioService::of(device_.phone()).plays();
  // Three pictures but one play: the first had a bad file and the third had no sound set.
  ASSERT_EQ(plays.size(), 1u);
  EXPECT_EQ(plays[0].path, u"\\shutter.wav");
  EXPECT_EQ(plays[0].flags, DWORD{SND_FILENAME | SND_ASYNC | SND_NODEFAULT});
  EXPECT_EQ(events().size(), 3u);
}

// The notify window hears of every picture taken, written or not, with
// (1, 0); without a window no one is told.
TEST_F(StillFilterTest, TheNotifyWindowIsToldOfEachPictureTaken) {
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.lpszClassName = u"StillNotifyTest";
  ASSERT_NE(RegisterClassW(&windowClass), 0);
  HWND window = CreateWindowExW(0, u"StillNotifyTest", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  // Takes only this message for this window and removes it, so each call reports what came since
  // the last one.
  const auto told = [window] {
    std::vector<std::pair<WPARAM, LPARAM>> seen;
    MSG message;
    while (PeekMessageW(&message, window, dshow::kStillTakenMessage, dshow::kStillTakenMessage, PM_REMOVE))
      seen.emplace_back(message.wParam, message.lParam);
    return seen;
  };
  ASSERT_EQ(connect(160, 120), S_OK);
  ASSERT_EQ(media_->Run(), S_OK);
  ASSERT_EQ(control_->SetNotifyWindow(window), S_OK);
  ASSERT_EQ(control_->SetFileName(u"\\a.jpg"), S_OK);
  ASSERT_EQ(source_->trigger(testFrame(160, 120)), S_OK);
  EXPECT_EQ(told(), (std::vector<std::pair<WPARAM, LPARAM>>{{1, 0}}));
  ASSERT_EQ(control_->SetFileName(nullptr), S_OK);
  source_->trigger(testFrame(160, 120));  // no file name: the picture fails, but it was taken
  EXPECT_EQ(told(), (std::vector<std::pair<WPARAM, LPARAM>>{{1, 0}}));
  ASSERT_EQ(control_->SetNotifyWindow(nullptr), S_OK);
  ASSERT_EQ(control_->SetFileName(u"\\b.jpg"), S_OK);
  ASSERT_EQ(source_->trigger(testFrame(160, 120)), S_OK);
  EXPECT_TRUE(told().empty());
  // The window goes first, since a class cannot be unregistered while a window of it exists.
  DestroyWindow(window);
  UnregisterClassW(u"StillNotifyTest", nullptr);
}

TEST_F(StillFilterTest, InputTakesTopDownRgb24AtAnyStillSize) {
  IPin* input = inputPin();
  const std::pair<int, int> sizes[] = {{1600, 1200}, {1280, 960}, {640, 480}, {320, 240}, {160, 120}, {80, 60}};
  for (auto [w, h] : sizes)
    EXPECT_EQ(input->QueryAccept(&MediaType::video(MEDIASUBTYPE_RGB24, w, h).get()), S_OK) << w;
  // QueryAccept refuses with S_FALSE, which SUCCEEDED() would count as success, so the exact value
  // is compared.
  EXPECT_EQ(input->QueryAccept(&MediaType::video(MEDIASUBTYPE_I420, 640, 480).get()), S_FALSE);
  EXPECT_EQ(input->QueryAccept(&MediaType::video(MEDIASUBTYPE_RGB565, 320, 240).get()), S_FALSE);
  MediaType bottomUp = MediaType::video(MEDIASUBTYPE_RGB24, 320, 240);
  VIDEOINFOHEADER header = *bottomUp.videoInfo();
  // A positive height means bottom-up rows; only the sign differs from the 320 x 240 type accepted
  // above.
  header.bmiHeader.biHeight = 240;
  bottomUp.setFormat(FORMAT_VideoInfo, &header, sizeof header);
  EXPECT_EQ(input->QueryAccept(&bottomUp.get()), S_FALSE);
  EXPECT_EQ(connect(1600, 1200), S_OK);
}

TEST_F(StillFilterTest, ControlRefusesBadArguments) {
  EXPECT_EQ(control_->SetQuality(3), E_INVALIDARG);
  EXPECT_EQ(control_->SetQuality(-1), E_INVALIDARG);
  EXPECT_EQ(control_->SetRotation(4), E_INVALIDARG);
  EXPECT_EQ(control_->SetRotation(-1), E_INVALIDARG);
  for (int i = 0; i <= 3; ++i) EXPECT_EQ(control_->SetRotation(i), S_OK);
  EXPECT_EQ(control_->SetOption(0, 0), E_NOTIMPL);
  EXPECT_TRUE(device_.phone().debug().contains("SetOption"));
  // MAX_PATH counts the terminating null, so a name of MAX_PATH characters is one too long.
  std::u16string longName(MAX_PATH, u'a');
  EXPECT_EQ(control_->SetFileName(longName.c_str()), E_INVALIDARG);
  EXPECT_EQ(control_->SetSoundFile(longName.c_str()), E_INVALIDARG);
  // Not a real window: the handle is stored without being checked at the call.
  EXPECT_EQ(control_->SetNotifyWindow(reinterpret_cast<HWND>(0x1234)), S_OK);
  EXPECT_EQ(control_->SetStamp(TRUE, 0), S_OK);
}

}  // namespace
}  // namespace kelo::test
