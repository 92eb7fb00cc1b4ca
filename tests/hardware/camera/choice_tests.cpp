// The camera and microphone a user names (kelo-phone's --camera and --mic).
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "hardware/audio/microphone_choice.h"
#include "hardware/camera/source_choice.h"

namespace kelo::hw {
namespace {

// Table-driven: each row goes through parseCameraSourceChoice once. A row with a null error must
// give exactly its choice. For a row with an error only the message is checked, so the choice
// written there is never compared.
TEST(CameraSourceChoiceTest, ParsesEveryKindAndNamesWhatIsWrong) {
  using K = CameraSourceChoice::Kind;
  const struct {
    std::string text;
    CameraSourceChoice choice;
    const char* error;  // a part of the message, or null
  } cases[] = {
      {"synthetic", {K::Synthetic, ""}, nullptr},
      {"v4l2:/dev/video0", {K::V4l2, "/dev/video0"}, nullptr},
      {"image:shots/a b.jpg", {K::Image, "shots/a b.jpg"}, nullptr},
      {"video:clip.mp4", {K::Video, "clip.mp4"}, nullptr},
      {"image:c:/x.png", {K::Image, "c:/x.png"}, nullptr},  // only the first colon separates
      {"v4l2:", {K::V4l2, ""}, "needs a device"},
      {"image:", {K::Image, ""}, "needs a picture file"},
      {"video:", {K::Video, ""}, "needs a video file"},
      {"Synthetic", {}, "not 'Synthetic'"},
      {"webcam", {}, "synthetic, v4l2:DEVICE, image:FILE or video:FILE"},
      {"", {}, "not ''"},
  };
  for (const auto& c : cases) {
    const ParsedCameraSourceChoice parsed = parseCameraSourceChoice(c.text);
    if (c.error) {
      // The assertion ends the test here, because the next line dereferences the optional.
      ASSERT_TRUE(parsed.error.has_value()) << c.text;
      // Matching a fragment leaves the rest of the wording free to change. The 'Synthetic' row
      // also pins that kind names are case-sensitive and that the rejected text is quoted back.
      EXPECT_NE(parsed.error->find(c.error), std::string::npos) << *parsed.error;
    } else {
      EXPECT_FALSE(parsed.error.has_value()) << c.text << ": " << parsed.error.value_or("");
      EXPECT_EQ(parsed.choice, c.choice) << c.text;
    }
  }
}

TEST(CameraSourceChoiceTest, OpensTheSceneAndFailsForAMissingFile) {
  const OpenedSource scene = openCameraSource({CameraSourceChoice::Kind::Synthetic, ""});
  ASSERT_NE(scene.source, nullptr);
  EXPECT_EQ(scene.source->description(), "synthetic");
  // Parsing never looks at the disk, so a missing file shows up only when the source is opened: a
  // null source and an error that holds the file name.
  const OpenedSource missing = openCameraSource({CameraSourceChoice::Kind::Image, "no-such-picture.png"});
  EXPECT_EQ(missing.source, nullptr);
  EXPECT_NE(missing.error.find("no-such-picture.png"), std::string::npos) << missing.error;
}

TEST(MicrophoneChoiceTest, ParsesTheThreeChoicesAndAppliesThem) {
  EXPECT_EQ(parseMicrophoneChoice("tone").choice, MicrophoneChoice::Tone);
  EXPECT_EQ(parseMicrophoneChoice("host").choice, MicrophoneChoice::Host);
  EXPECT_EQ(parseMicrophoneChoice("none").choice, MicrophoneChoice::None);
  // Differs from the accepted word only in case, and the message must then list the valid words.
  const auto bad = parseMicrophoneChoice("Tone");
  ASSERT_TRUE(bad.error.has_value());
  EXPECT_NE(bad.error->find("none, tone or host"), std::string::npos);

  Microphone microphone;
  EXPECT_EQ(applyMicrophoneChoice(MicrophoneChoice::None, microphone), "");
  EXPECT_FALSE(microphone.present());
  // Applied to the same microphone that None has just emptied, so this also shows that a later
  // choice brings a source back.
  EXPECT_EQ(applyMicrophoneChoice(MicrophoneChoice::Tone, microphone), "");
  EXPECT_EQ(microphone.source()->description(), "tone");
}

}  // namespace
}  // namespace kelo::hw
