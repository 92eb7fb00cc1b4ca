// Clips as ffprobe sees them: every recorded size of both containers, with and
// without sound, finalised with the index in front.
#include <cmath>

#include "clip_fixture.h"
#include "dshow/mux/clip_finaliser.h"

namespace kelo::test {
namespace {

using dshow::Container;

struct ClipCase {
  Container container;
  int width, height;
  bool sound;
};

std::string describe(const ClipCase& c) {
  return std::string(c.container == Container::Mp4 ? "mp4_" : "3gp_") + std::to_string(c.width) + "x" +
         std::to_string(c.height) + (c.sound ? "_sound" : "_silent");
}

class ClipFormats : public ClipTest, public ::testing::WithParamInterface<ClipCase> {};

TEST_P(ClipFormats, FinalClipIsWhatWasRecorded) {
  const ClipCase& c = GetParam();
  Recording recording;
  recording.container = c.container;
  recording.width = c.width;
  recording.height = c.height;
  recording.sound = c.sound;
  recording.seconds = 2.35;
  recording.streamStart = 7 * dshow::kUnitsPerSecond;  // recording began well after the graph ran
  ASSERT_TRUE(recordWorkingFile(files(), recording));
  const std::u16string name = std::u16string(kPictures) + (c.container == Container::Mp4 ? u"\\clip.mp4" : u"\\clip.3gp");
  ASSERT_TRUE(dshow::finaliseClip(files(), dshow::kWorkingClipPath, name));

  const auto clip = pictures() / (c.container == Container::Mp4 ? "clip.mp4" : "clip.3gp");
  EXPECT_FALSE(std::filesystem::exists(root() / "tem0001.tmp"));
  EXPECT_TRUE(filesStartingWith(root(), ".kelo-part-").empty());
  EXPECT_TRUE(indexBeforeMedia(clip));

  auto info = probe(clip);
  ASSERT_FALSE(info.empty());
  EXPECT_NE(info["format.format_name"].find(c.container == Container::Mp4 ? "mp4" : "3gp"), std::string::npos);
  EXPECT_EQ(info["format.nb_streams"], c.sound ? "2" : "1");
  // The video stream is the first.
  EXPECT_EQ(info["streams.stream.0.codec_name"], c.container == Container::Mp4 ? "mpeg4" : "h263");
  EXPECT_EQ(info["streams.stream.0.width"], std::to_string(c.width));
  EXPECT_EQ(info["streams.stream.0.height"], std::to_string(c.height));
  EXPECT_EQ(info["streams.stream.0.avg_frame_rate"], "20/1");
  if (c.sound) {
    EXPECT_EQ(info["streams.stream.1.codec_name"], c.container == Container::Mp4 ? "aac" : "amr_nb");
    EXPECT_EQ(info["streams.stream.1.sample_rate"], c.container == Container::Mp4 ? "22050" : "8000");
    EXPECT_EQ(info["streams.stream.1.channels"], "1");
  }
  const double duration = std::stod(info["format.duration"]);
  EXPECT_NEAR(duration, recording.seconds, 1.0 / recording.vopRate) << info["format.duration"];
  EXPECT_TRUE(decodesCleanly(clip));
}

INSTANTIATE_TEST_SUITE_P(AllSizes, ClipFormats,
                         ::testing::Values(ClipCase{Container::Mp4, 320, 240, false}, ClipCase{Container::Mp4, 320, 240, true},
                                           ClipCase{Container::Mp4, 160, 120, false}, ClipCase{Container::Mp4, 160, 120, true},
                                           ClipCase{Container::Mp4, 80, 60, false}, ClipCase{Container::Mp4, 80, 60, true},
                                           ClipCase{Container::ThreeGp, 176, 144, false},
                                           ClipCase{Container::ThreeGp, 176, 144, true},
                                           ClipCase{Container::ThreeGp, 128, 96, false},
                                           ClipCase{Container::ThreeGp, 128, 96, true}),
                         [](const auto& param) { return describe(param.param); });

// The output frame rate comes from VOPRate whatever the camera delivers: a
// faster camera has frames dropped, a slower one frames repeated, and the
// clip still lasts as long as the recording.
TEST_F(ClipTest, VopRateSetsTheClipFrameRate) {
  struct Case {
    double inputFps;
    uint32_t vopRate;
  };
  for (const Case& c : {Case{30, 20}, Case{10, 20}, Case{15, 30}}) {
    SCOPED_TRACE(std::to_string(c.inputFps) + " fps in, VOPRate " + std::to_string(c.vopRate));
    Recording recording;
    recording.inputFps = c.inputFps;
    recording.vopRate = c.vopRate;
    recording.seconds = 1.5;
    ASSERT_TRUE(recordWorkingFile(files(), recording));
    const auto clip = root() / "tem0001.tmp";
    auto info = probe(clip);
    EXPECT_EQ(info["streams.stream.0.avg_frame_rate"], std::to_string(c.vopRate) + "/1");
    EXPECT_EQ(info["streams.stream.0.nb_frames"], std::to_string(static_cast<int>(std::ceil(1.5 * c.vopRate))));
    EXPECT_NEAR(std::stod(info["format.duration"]), 1.5, 1.0 / c.vopRate);
  }
}

// A microphone that skips buffers or repeats part of one keeps its place in
// time: gaps become silence and overlaps are dropped, so the sound track lasts
// as long as the recording and stays in step with the picture.
TEST_F(ClipTest, SoundKeepsTimeAcrossGapsAndOverlaps) {
  dshow::ClipWriterConfig config;
  config.container = Container::Mp4;
  config.video = dshow::VideoSettings{160, 120, 0, 20, dshow::RateControl::Variable};
  config.audio = dshow::AudioSettings{dshow::kAacSampleRate, 0};
  dshow::ClipStatus status;
  auto writer = dshow::ClipWriter::create(files(), config, status);
  ASSERT_TRUE(writer);
  constexpr int64_t kBuffer = dshow::kUnitsPerSecond / 10;
  const auto samples = tone(dshow::kAacSampleRate, 0, dshow::kAacSampleRate / 10);
  for (int i = 0; i < 30; ++i) {
    const int64_t t = i * kBuffer;
    ASSERT_TRUE(writer->addVideo(syntheticFrame(160, 120, i), t));
    if (i >= 10 && i < 15) continue;  // half a second lost
    // Every fourth buffer comes 30 ms early, overlapping the one before.
    ASSERT_TRUE(writer->addAudio(samples, i % 4 == 3 ? t - 300'000 : t));
  }
  ASSERT_TRUE(writer->finish(30 * kBuffer));
  auto info = probe(root() / "tem0001.tmp");
  ASSERT_EQ(info["streams.stream.1.codec_name"], "aac");
  EXPECT_NEAR(std::stod(info["streams.stream.1.duration"]), 3.0, 0.05);
  EXPECT_NEAR(std::stod(info["format.duration"]), 3.0, 0.05);
}

// The video keeps to the bit rate asked for, within a tenth, over a short clip
// of pictures that are hard to compress (noise over a moving ramp).
TEST_F(ClipTest, TheVideoKeepsToItsBitRate) {
  for (const Recording& r : {Recording{Container::ThreeGp, 176, 144, false, 20, 20, 132'000, 6.0, 0},
                             Recording{Container::Mp4, 320, 240, false, 20, 20, 400'000, 6.0, 0}}) {
    SCOPED_TRACE(std::to_string(r.width) + "x" + std::to_string(r.height) + " at " + std::to_string(r.bitRate));
    ASSERT_TRUE(recordWorkingFile(files(), r));
    auto info = probe(root() / "tem0001.tmp");
    ASSERT_FALSE(info["streams.stream.0.bit_rate"].empty());
    EXPECT_LE(std::stod(info["streams.stream.0.bit_rate"]), 1.1 * r.bitRate);
  }
}

TEST_F(ClipTest, SizesOutsideTheContainerAreRefused) {
  struct Case {
    Container container;
    int width, height;
  };
  for (const Case& c : {Case{Container::ThreeGp, 320, 240}, Case{Container::Mp4, 176, 144}, Case{Container::Mp4, 321, 240},
                        Case{Container::ThreeGp, 0, 0}}) {
    dshow::ClipStatus status;
    EXPECT_EQ(dshow::VideoEncoder::create(c.container, {c.width, c.height, 0, 20, dshow::RateControl::Variable}, status),
              nullptr);
    EXPECT_EQ(status.code, E_INVALIDARG);
  }
}

}  // namespace
}  // namespace kelo::test
