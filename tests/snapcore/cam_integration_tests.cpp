// CCam over the phone's real capture components on the virtual clock: a picture
// that lands as a JPEG file and a short clip that lands as an mp4 file.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "cam_test_support.h"

namespace kelo::test::cam {
namespace {

// The tests here judge results by posted messages and by files on the host's disk, not by a log of
// component calls. The false given to CamTest picks the phone's own components, so scripted
// failures have no place in this fixture.
class RealComponentsTest : public CamTest {
 protected:
  RealComponentsTest() : CamTest(false) {}

  // Turns a phone path into a host path below the phone's root: \My Documents\a.jpg becomes My
  // Documents/a.jpg. The first character is dropped unseen, so the path must start with a
  // backslash, and the narrowing cast suits ASCII names only. A file that cannot be opened gives
  // an empty vector, which is why callers check the size before they index.
  std::vector<unsigned char> hostFile(const std::u16string& phonePath) {
    std::string relative;
    for (char16_t c : phonePath.substr(1)) relative.push_back(c == u'\\' ? '/' : static_cast<char>(c));
    std::ifstream in(phone_.root() / relative, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
};

TEST_F(RealComponentsTest, APictureBecomesAJpegFile) {
  CCam& cam = init();
  cam.Rezolution = 4;
  cam.Quality = 1;
  ASSERT_EQ(cam.BuildGraph(0, window_), S_OK);
  ASSERT_EQ(cam.RunGraph(), S_OK);
  Sleep(200);  // a few preview frames
  // The engine takes this as the number of pictures that still fit, and a count of 0 would refuse
  // the shot.
  cam.remaining = 10;
  ASSERT_EQ(cam.TakePicture(), S_OK);
  waitForShot();
  const std::vector<Posted> messages = posted();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), (Posted{1133, 1, S_OK}));
  const std::vector<unsigned char> jpeg = hostFile(u"\\My Documents\\My Pictures\\IMG001.jpg");
  ASSERT_GT(jpeg.size(), 2u);
  // A JPEG stream starts with the marker FF D8.
  EXPECT_EQ(jpeg[0], 0xFF);
  EXPECT_EQ(jpeg[1], 0xD8);
  EXPECT_EQ(cam.StopGraph(), S_OK);
}

TEST_F(RealComponentsTest, ABurstOfFourBecomesFourFiles) {
  CCam& cam = init();
  cam.Rezolution = 6;
  cam.Burst = 1;
  ASSERT_EQ(cam.BuildGraph(0, window_), S_OK);
  ASSERT_EQ(cam.RunGraph(), S_OK);
  cam.remaining = 10;
  ASSERT_EQ(cam.TakePicture(), S_OK);
  waitForShot();
  // Burst 1 means four pictures, and the final message carries that count.
  EXPECT_EQ(posted().back(), (Posted{1133, 4, S_OK}));
  for (const char16_t* name : {u"IMG001.jpg", u"IMG002.jpg", u"IMG003.jpg", u"IMG004.jpg"}) {
    const std::vector<unsigned char> jpeg = hostFile(std::u16string(u"\\My Documents\\My Pictures\\") + name);
    ASSERT_GT(jpeg.size(), 2u);
    EXPECT_EQ(jpeg[0], 0xFF);
  }
}

// The controls are used after BuildGraph but before RunGraph, so they need a graph but not a
// running one. The picture adjustments go to the maximum that Init read from the driver, a value
// the driver itself must accept.
TEST_F(RealComponentsTest, TheCameraDriverTakesEveryControl) {
  CCam& cam = init();
  cam.Rezolution = 4;
  for (UINT mode : {0u, 1u}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(cam.BuildGraph(mode, window_), S_OK);
    const BOOL still = mode == 0;
    EXPECT_EQ(cam.SetZoom(3, still, TRUE), S_OK);
    EXPECT_EQ(cam.SetEffect(2, still), S_OK);
    EXPECT_EQ(cam.SetMacro(1, still), S_OK);
    EXPECT_EQ(cam.SetWhiteBalance(0), S_OK);
    EXPECT_EQ(cam.SetWhiteBalance(4), S_OK);
    EXPECT_EQ(cam.SetScene(1), S_OK);
    EXPECT_EQ(cam.SetAcFrequency(0), S_OK);
    EXPECT_EQ(cam.SetMeteringMode(2), S_OK);
    for (int which = 0; which < 3; ++which)
      EXPECT_EQ(cam.SetPictureAdjust(which, cam.pictureAdjust[which].maximum), S_OK);
    EXPECT_EQ(cam.StartAutoFocus(), S_OK);
    EXPECT_EQ(cam.CancelAutoFocus(), S_OK);
    ASSERT_EQ(cam.RunGraph(), S_OK);
    EXPECT_EQ(cam.StopGraph(), S_OK);
  }
}

struct ClipCase {
  const char* name;
  int extension, size, sound;
  const char16_t* file;
  const char* streams;  // ffprobe's codec_type,width,height per stream
};

class RealClipTest : public RealComponentsTest, public ::testing::WithParamInterface<ClipCase> {
 protected:
  // The path is quoted because the picture folder's name contains spaces. Error output is merged
  // into the result, so when ffprobe rejects a file its message shows up in the failed comparison.
  // The test machine needs ffprobe on its path.
  std::string probe(const std::filesystem::path& path) {
    const std::string command =
        "ffprobe -v error -show_entries stream=codec_type,width,height -of csv=p=0 \"" + path.string() + "\" 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return "cannot run ffprobe";
    std::string output;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
    pclose(pipe);
    return output;
  }
};

TEST_P(RealClipTest, AShortClipBecomesAFile) {
  const ClipCase& clip = GetParam();
  CCam& cam = init();
  cam.VideoExtension = clip.extension;
  cam.VideoMmsMode = 0;
  (clip.extension ? cam.Size3Gp : cam.Mp4Size) = clip.size;
  cam.VideoSound = clip.sound;
  ASSERT_EQ(cam.BuildGraph(1, window_), S_OK);
  ASSERT_EQ(cam.RunGraph(), S_OK);
  ASSERT_EQ(cam.StartCapture(), S_OK);
  Sleep(2000);
  ASSERT_EQ(cam.StopRecording(), S_OK);
  // StopRecording can return while a thread is still finishing the file. The messages and the clip
  // are complete only after that thread has ended; without a thread there is nothing to wait for.
  if (cam.stopThread) {
    ASSERT_EQ(WaitForSingleObject(cam.stopThread, INFINITE), WAIT_OBJECT_0);
  }
  const std::vector<Posted> messages = posted();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), (Posted{1135, 0, S_OK}));
  EXPECT_FALSE(cam.recording);
  const std::u16string name = std::u16string(u"\\My Documents\\My Pictures\\") + clip.file;
  const std::vector<unsigned char> bytes = hostFile(name);
  ASSERT_GT(bytes.size(), 8u);
  // An mp4 or 3gp file opens with a box: four bytes of size, then the type "ftyp" in bytes 4 to 7.
  EXPECT_EQ(std::string(bytes.begin() + 4, bytes.begin() + 8), "ftyp");
  EXPECT_TRUE(exists(u"\\temp.bmp")) << "the first frame for the review page";
  EXPECT_FALSE(exists(u"\\tem0001.tmp")) << "the working file became the clip";
  std::string relative;
  for (char16_t c : name.substr(1)) relative.push_back(c == u'\\' ? '/' : static_cast<char>(c));
  EXPECT_EQ(probe(phone_.root() / relative), clip.streams);
}

// Size 2 means 80x60 for mp4 but 128x96 for 3gp. A sound stream has no width or height, so its
// line is just "audio". The lambda turns each case's name into part of the test name, so names
// must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Clips, RealClipTest,
                         ::testing::Values(ClipCase{"Mp4Silent", 0, 2, 0, u"MOV001.mp4", "video,80,60\n"},
                                           ClipCase{"ThreeGpWithSound", 1, 2, 1, u"MOV001.3gp",
                                                    "video,128,96\naudio\n"}),
                         [](const ::testing::TestParamInfo<ClipCase>& tested) { return std::string(tested.param.name); });

}  // namespace
}  // namespace kelo::test::cam
