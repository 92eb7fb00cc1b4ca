// The file and webcam sources: an image decoded once, a video looping on the
// phone's clock, and clear failures for files and devices that do not serve.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "frame_probe.h"
#include "hardware/camera/camera_sensor.h"
#include "hardware/camera/file_sources.h"
#include "hardware/camera/v4l2_source.h"
#include "support/temp_phone.h"

namespace kelo::hw {
namespace {

using namespace std::chrono_literals;
using test::at;
using test::Colour;
using test::mean;

namespace fs = std::filesystem;

// A 24-bit BMP of w x h whose left half is red and right half blue.
void writeBmp(const fs::path& file, int w, int h) {
  // BMP rows are padded to a multiple of four bytes. A width of 400 needs 1200 bytes and no
  // padding, while a width of 5 needs 15 and is rounded up to 16.
  const int stride = (w * 3 + 3) / 4 * 4;
  // The pixels follow a 14-byte file header and a 40-byte info header, 54 bytes in all. For 400 x
  // 300 the file is 54 + 360000 = 360054 bytes.
  const uint32_t size = 54 + static_cast<uint32_t>(stride * h);
  std::ofstream out(file, std::ios::binary);
  // BMP fields are little-endian, so the low byte goes first whatever the host's byte order; u32
  // builds on this by writing its low half first.
  const auto u16 = [&](uint16_t v) { out.put(static_cast<char>(v & 0xFF)).put(static_cast<char>(v >> 8)); };
  const auto u32 = [&](uint32_t v) { u16(static_cast<uint16_t>(v & 0xFFFF)); u16(static_cast<uint16_t>(v >> 16)); };
  out << "BM";
  // The comma operator evaluates left to right, which keeps the header fields in file order. A
  // positive height means the rows are stored bottom up, which makes no difference here as all
  // rows are alike.
  u32(size), u32(0), u32(54), u32(40), u32(static_cast<uint32_t>(w)), u32(static_cast<uint32_t>(h));
  u16(1), u16(24), u32(0), u32(static_cast<uint32_t>(stride * h)), u32(2835), u32(2835), u32(0), u32(0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const bool left = x < w / 2;
      out.put(static_cast<char>(left ? 0 : 255)).put(0).put(static_cast<char>(left ? 255 : 0));  // B, G, R
    }
    for (int pad = w * 3; pad < stride; ++pad) out.put(0);
  }
}

class FileSourceTest : public ::testing::Test {
 protected:
  kelo::test::TempDir dir_;
};

TEST_F(FileSourceTest, AnImageIsScaledToTheFrameAndZoomedIntoByTheSensor) {
  const fs::path file = dir_.path() / "halves.bmp";
  writeBmp(file, 400, 300);
  auto opened = ImageFileSource::open(file);
  ASSERT_NE(opened.source, nullptr) << opened.error;
  EXPECT_DOUBLE_EQ(opened.source->aspectRatio(), 400.0 / 300);
  CameraSensor sensor;
  sensor.setSource(opened.source);
  Frame frame;
  // 160 x 120 has the same 4:3 shape as the 400 x 300 picture, so nothing is cropped and the
  // colours meet at x = 80. The probes at x = 10 and x = 150 lie far from that edge, where scaling
  // could blend them, so exact colours can be expected.
  ASSERT_TRUE(sensor.capture(0ms, 160, 120, frame));
  EXPECT_EQ(at(frame, 10, 60), (Colour{255, 0, 0}));
  EXPECT_EQ(at(frame, 150, 60), (Colour{0, 0, 255}));
  // The same picture at any time.
  Frame later;
  ASSERT_TRUE(sensor.capture(5s, 160, 120, later));
  EXPECT_EQ(later, frame);
  // Effects apply to file pictures as to the scene.
  sensor.set(ControlGroup::Camera, CameraSensor::kEffect, 4, CameraSensor::kFlagManual);
  // Effect 4 is the negative: each channel becomes 255 minus itself, turning red (255, 0, 0) into
  // cyan (0, 255, 255).
  ASSERT_TRUE(sensor.capture(0ms, 160, 120, frame));
  EXPECT_EQ(at(frame, 10, 60), (Colour{0, 255, 255}));
}

TEST_F(FileSourceTest, FilesThatHoldNoPictureFailWithTheirName) {
  const fs::path text = dir_.path() / "notes.txt";
  std::ofstream(text) << "no picture here\n";
  const fs::path missing = dir_.path() / "missing.jpg";
  // One file exists but cannot be decoded, the other does not exist. Both openers must report
  // either case through a null source and an error naming the file.
  for (const fs::path& file : {text, missing}) {
    const auto image = ImageFileSource::open(file);
    EXPECT_EQ(image.source, nullptr);
    EXPECT_NE(image.error.find(file.filename().string()), std::string::npos) << image.error;
    const auto video = VideoFileSource::open(file);
    EXPECT_EQ(video.source, nullptr);
    EXPECT_NE(video.error.find(file.filename().string()), std::string::npos) << video.error;
  }
}

// A clip of one second of red then one of blue at 10 frames a second, made by
// the ffmpeg tool.
bool makeClip(const fs::path& file) {
  // Each colour lasts 10 frames, so the joined clip has 20. The path is wrapped in double quotes
  // because the shell would otherwise split it at spaces.
  const std::string command =
      "ffmpeg -nostdin -loglevel error -y -f lavfi -i "
      "\"color=c=red:s=64x48:r=10:d=1[a];color=c=blue:s=64x48:r=10:d=1[b];[a][b]concat=n=2\" "
      "-c:v mpeg4 -q:v 2 -pix_fmt yuv420p \"" +
      file.string() + "\"";
  // False when the tool is missing or fails, which the caller turns into a skipped test.
  return std::system(command.c_str()) == 0 && fs::exists(file);
}

TEST_F(FileSourceTest, AVideoShowsTheFrameOfTheTimeAndLoops) {
  const fs::path file = dir_.path() / "clip.mp4";
  if (!makeClip(file)) GTEST_SKIP() << "the ffmpeg tool is not available";
  auto opened = VideoFileSource::open(file);
  ASSERT_NE(opened.source, nullptr) << opened.error;
  // The cast reaches length(), and the raw pointer is valid only while opened keeps the source.
  auto* video = static_cast<VideoFileSource*>(opened.source.get());
  EXPECT_EQ(video->length(), 2s);
  const auto colourAt = [&](PhoneTime t) {
    Frame frame;
    // EXPECT rather than ASSERT, since a fatal assertion returns without a value and cannot be
    // used in a lambda that returns a colour.
    EXPECT_TRUE(opened.source->render(t, {}, 32, 24, frame));
    // Averages the middle 16 x 8 pixels of the 32 x 24 frame, which evens out compression noise.
    return mean(frame, 8, 8, 24, 16);
  };
  // The thresholds are loose because MPEG-4 and the YUV conversion are lossy, so pure 255 and 0 do
  // not come back exactly.
  const auto isRed = [](Colour c) { return c.r > 200 && c.b < 60; };
  const auto isBlue = [](Colour c) { return c.b > 200 && c.r < 60; };
  EXPECT_TRUE(isRed(colourAt(500ms)));
  EXPECT_TRUE(isBlue(colourAt(1500ms)));
  // 2500 ms is 500 ms into the second pass of the 2 s clip, so it is red again. The next request
  // goes backwards, and 1999 ms then falls in the last frame, just before the wrap.
  EXPECT_TRUE(isRed(colourAt(2500ms))) << "the second pass";
  EXPECT_TRUE(isRed(colourAt(300ms))) << "back in time";
  EXPECT_TRUE(isBlue(colourAt(1999ms)));
  // The same time gives the same frame, however it was reached.
  Frame direct, again;
  ASSERT_TRUE(opened.source->render(1200ms, {}, 32, 24, direct));
  // Moves the source past 1200 ms so that the next call has to go back. The frame drawn here is
  // overwritten by that call.
  ASSERT_TRUE(opened.source->render(1900ms, {}, 32, 24, again));
  ASSERT_TRUE(opened.source->render(1200ms, {}, 32, 24, again));
  EXPECT_EQ(direct, again);
}

TEST_F(FileSourceTest, AWebcamThatIsNotThereFailsWithTheDeviceName) {
  const fs::path plain = dir_.path() / "video0";
  // An ordinary file with a webcam's name: it exists and can be opened, so it has to be rejected
  // for its type.
  std::ofstream(plain) << "x";
  const struct {
    std::string device;
    std::string reason;
  } cases[] = {
      {(dir_.path() / "no-such-video").string(), "cannot open"},
      {plain.string(), "not a device"},
      {"/dev/null", "not a V4L2 device"},
      {"", "no V4L2 device"},
  };
  // The rows fail at successive stages: a path that does not exist, a regular file, then a real
  // device that is not a video one.
  for (const auto& c : cases) {
    const auto opened = V4l2Source::open(c.device);
    EXPECT_EQ(opened.source, nullptr) << c.device;
    EXPECT_NE(opened.error.find(c.reason), std::string::npos) << opened.error;
    EXPECT_NE(opened.error.find(c.device), std::string::npos) << opened.error;
  }
}

}  // namespace
}  // namespace kelo::hw
