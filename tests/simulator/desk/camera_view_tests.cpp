// A photo or a video shown to the camera stands the way its file says, as
// viewers and players show it: a JPEG's EXIF Orientation and a video stream's
// rotation are applied.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "display/png_image.h"
#include "hardware/camera/file_sources.h"
#include "support/host_files.h"
#include "support/temp_phone.h"

namespace kelo::hw {
namespace {

namespace fs = std::filesystem;
using kelo::test::quarters;

// The quarters' colours in reading order, a letter each.
std::string quarterColours(const Frame& frame) {
  std::string seen;
  // Samples the middle of each quarter, away from the edges where compression mixes colours. At
  // 64x48 the points are (16,12), (48,12), (16,36) and (48,36).
  for (const auto& [fx, fy] : {std::pair{1, 1}, {3, 1}, {1, 3}, {3, 3}}) {
    const uint8_t* p = frame.pixel(frame.width * fx / 4, frame.height * fy / 4);
    // The gap between the two limits absorbs the losses of JPEG and MPEG-4. A channel from 96 to
    // 160 is neither high nor low and makes the quarter a '.', which matches no expected letter.
    auto high = [](uint8_t v) { return v > 160; };
    auto low = [](uint8_t v) { return v < 96; };
    seen += high(p[0]) && low(p[1]) && low(p[2])    ? 'r'
            : low(p[0]) && high(p[1]) && low(p[2])  ? 'g'
            : low(p[0]) && low(p[1]) && high(p[2])  ? 'b'
            : high(p[0]) && high(p[1]) && low(p[2]) ? 'y'
                                                    : '.';
  }
  return seen;
}

// True only when the command exits with 0, so a missing tool fails the assertion around the call.
bool run(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(CameraView, APhotoStandsAsItsExifOrientationSays) {
  kelo::test::TempDir dir;
  ASSERT_TRUE(writePng(dir.path() / "q.png", quarters(64, 48)));
  struct Case {
    int orientation;
    int width, height;
    const char* seen;
  };
  // Orientation 6 is shown a quarter turn clockwise: the rows "rg" and "by" become "br" and "yg",
  // and 64x48 becomes 48x64. 8 turns the other way, 3 is a half turn, and 2 mirrors left to right,
  // which keeps the size.
  for (const Case& c : {Case{1, 64, 48, "rgby"}, Case{3, 64, 48, "ybgr"}, Case{6, 48, 64, "bryg"},
                        Case{8, 48, 64, "gyrb"}, Case{2, 64, 48, "gryb"}}) {
    SCOPED_TRACE(c.orientation);
    const fs::path jpeg = dir.path() / ("q" + std::to_string(c.orientation) + ".jpg");
    ASSERT_TRUE(run("ffmpeg -nostdin -y -i '" + (dir.path() / "q.png").string() + "' -q:v 2 '" + jpeg.string() + "'"));
    // Changes the tag and not the stored pixels, so any difference in what is seen comes from the
    // reader. -n makes exiftool take the value as a number.
    ASSERT_TRUE(run("exiftool -overwrite_original -n -Orientation=" + std::to_string(c.orientation) + " '" +
                    jpeg.string() + "'"));
    const OpenedSource opened = ImageFileSource::open(jpeg);
    ASSERT_TRUE(opened.source) << opened.error;
    const Frame& picture = static_cast<const ImageFileSource&>(*opened.source).picture();
    EXPECT_EQ(picture.width, c.width);
    EXPECT_EQ(picture.height, c.height);
    EXPECT_EQ(quarterColours(picture), c.seen);
  }
}

// A video turned by its stream's display matrix (written by the stream's
// "rotate" tag), shown as FFmpeg's own player turns it.
TEST(CameraView, AVideoStandsAsItsStreamsRotationSays) {
  kelo::test::TempDir dir;
  const fs::path png = dir.path() / "q.png";
  ASSERT_TRUE(writePng(png, quarters(64, 48)));
  const fs::path plain = dir.path() / "plain.mp4";
  ASSERT_TRUE(run("ffmpeg -nostdin -y -loop 1 -i '" + png.string() + "' -frames:v 3 -r 10 -c:v mpeg4 -q:v 2 '" +
                  plain.string() + "'"));
  for (const int rotate : {0, 90, 180, 270}) {
    SCOPED_TRACE(rotate);
    const fs::path video = dir.path() / ("q" + std::to_string(rotate) + ".mp4");
    // -c copy keeps the encoded frames as they are, so the four videos differ in their metadata
    // alone.
    ASSERT_TRUE(run("ffmpeg -nostdin -y -i '" + plain.string() +
                    "' -c copy -metadata:s:v:0 rotate=" + std::to_string(rotate) + " '" + video.string() + "'"));
    const fs::path played = dir.path() / ("played" + std::to_string(rotate) + ".png");
    // FFmpeg applies the stream's rotation when it decodes, so this picture serves as the
    // reference for size and colours.
    ASSERT_TRUE(run("ffmpeg -nostdin -y -i '" + video.string() + "' -frames:v 1 '" + played.string() + "'"));
    const auto shown = readPng(played);
    ASSERT_TRUE(shown);
    Frame expected(shown->width, shown->height);
    expected.rgb = shown->pixels;
    if (rotate != 0) {
      // Without this check, a file that lost its rotation would give two equal unturned pictures
      // and the test would pass without testing anything.
      ASSERT_NE(quarterColours(expected), "rgby") << "the file carries no rotation";
    }

    const OpenedSource opened = VideoFileSource::open(video);
    ASSERT_TRUE(opened.source) << opened.error;
    // The ratio has to be the turned one: 48/64 = 0.75 after a quarter turn, against 64/48, about
    // 1.33, as stored.
    EXPECT_NEAR(opened.source->aspectRatio(), static_cast<double>(shown->width) / shown->height, 1e-9);
    Frame frame;
    ASSERT_TRUE(opened.source->render(PhoneTime(0), Viewport{}, shown->width, shown->height, frame));
    // Compares quarters and not single pixels, since scaling and colour conversion may differ
    // slightly between the two paths.
    EXPECT_EQ(quarterColours(frame), quarterColours(expected));
  }
}

}  // namespace
}  // namespace kelo::hw
