// Screen recordings: a scripted visit on the virtual clock gives the same video
// on every run, frame by frame; its pictures are the screen as seen (a frame
// against a screenshot of the same moment, turned as the phone is held), and it
// carries the phone's sounds.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "display/png_image.h"
#include "hardware/camera/file_sources.h"
#include "hardware/phone_hardware.h"
#include "power/device_services.h"
#include "script_harness.h"
#include "support/host_files.h"

namespace kelo::sim {
namespace {

namespace fs = std::filesystem;

std::string output(const std::string& command) { return kelo::test::commandOutput(command + " 2>&1"); }

RgbImage quarters(int width, int height) {
  RgbImage image{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &image.pixels[(static_cast<size_t>(y) * width + x) * 3];
      p[0] = x < width / 2 ? 230 : 20;
      p[1] = y < height / 2 ? 200 : 40;
      p[2] = 90;
    }
  return image;
}

const char* kVisit =
    "free main 50000000\n"
    "record start visit.mp4\n"
    "launch camera\nwait-until window ClsKeloCamera\nwait 1500\nkey enter\n"
    "wait-until file \"\\My Documents\\My Pictures\\IMG001.jpg\" timeout 20000\nwait 1500\n"
    "screenshot last.png\nrecord stop\n";

struct Recorded {
  std::string frames;  // ffmpeg's checksum of every decoded picture and sound frame
  fs::path video;
  fs::path screenshot;
  std::unique_ptr<test::ScriptedPhone> phone;
};

Recorded record(bool stillPicture) {
  Recorded r;
  test::ScriptedPhoneOptions options;
  options.installImage = true;
  r.phone = std::make_unique<test::ScriptedPhone>(options);
  if (stillPicture) {
    writePng(r.phone->hostDir() / "view.png", quarters(64, 48));
    auto opened = hw::ImageFileSource::open(r.phone->hostDir() / "view.png");
    DeviceServices::of(r.phone->phone()).hardware().camera().setSource(opened.source);
  }
  const auto run = r.phone->run(kVisit);
  EXPECT_EQ(run.status, kScriptDone) << run.errorText();
  r.video = r.phone->hostDir() / "visit.mp4";
  r.screenshot = r.phone->hostDir() / "last.png";
  EXPECT_TRUE(run.printed("record=" + r.video.string()));
  r.frames = output("ffmpeg -nostdin -v error -i '" + r.video.string() + "' -f framemd5 -");
  return r;
}

TEST(ScreenRecording, AScriptedVisitGivesTheSameVideoOnEveryRun) {
  const Recorded first = record(false);
  const Recorded second = record(false);
  ASSERT_NE(first.frames.find("0,"), std::string::npos) << first.frames;
  EXPECT_EQ(first.frames, second.frames);

  const std::string streams = output(
      "ffprobe -v error -show_entries stream=codec_type,codec_name,width,height -of "
      "compact=p=0:nk=1 '" +
      first.video.string() + "'");
  const bool h264 = streams.find("h264|video|320|240") != std::string::npos;
  const bool mpeg4 = streams.find("mpeg4|video|320|240") != std::string::npos;
  EXPECT_TRUE(h264 || mpeg4) << streams << "(the landscape model's screen, turned as it is held)";
  EXPECT_NE(streams.find("aac|audio"), std::string::npos) << streams;
  // The shutter's sound is in it.
  const std::string volume =
      output("ffmpeg -nostdin -i '" + first.video.string() + "' -map 0:a -af volumedetect -f null -");
  const size_t at = volume.find("max_volume: ");
  ASSERT_NE(at, std::string::npos) << volume;
  EXPECT_GT(std::stod(volume.substr(at + 12)), -30.0) << volume.substr(at, 30);
}

TEST(ScreenRecording, ItsLastPictureIsTheScreenAsSeenAtThatMoment) {
  const Recorded r = record(true);
  const fs::path last = r.phone->hostDir() / "frame.png";
  // Every picture over the same file: the last stays.
  output("ffmpeg -nostdin -v error -i '" + r.video.string() + "' -map 0:v -update 1 -y '" + last.string() + "'");
  const auto frame = readPng(last);
  const auto panel = readPng(r.screenshot);
  ASSERT_TRUE(frame && panel);
  ASSERT_EQ(frame->width, 320);
  ASSERT_EQ(frame->height, 240);
  // The panel turned a quarter turn counter-clockwise, as the window shows it.
  long difference = 0;
  for (int y = 0; y < frame->height; ++y)
    for (int x = 0; x < frame->width; ++x)
      for (int c = 0; c < 3; ++c) difference += std::abs(frame->at(x, y)[c] - panel->at(239 - y, x)[c]);
  const double mean = static_cast<double>(difference) / (320.0 * 240 * 3);
  EXPECT_LT(mean, 6.0) << "mean difference per channel";
}

}  // namespace
}  // namespace kelo::sim
