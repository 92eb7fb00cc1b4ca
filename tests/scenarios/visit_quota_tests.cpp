// Clips recorded on a phone with little room left: the recording stops by
// itself when a volume it writes to reaches the reserve, and the clip it leaves
// is complete, as ffprobe reads and decodes it; a card taken out while the clip
// is saved leaves it whole somewhere.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "registry/registry.h"
#include "script_harness.h"

namespace kelo::sim::test {
namespace {

struct Layout {
  const char* name;
  std::u16string model;
};

class QuotaClipVisitTest : public ::testing::TestWithParam<Layout> {};

// ffprobe's duration of the clip's container, or a negative number when it
// cannot read the file.
double ProbedDuration(const std::filesystem::path& clip) {
  std::string command = std::string(KELO_FFPROBE) +
                        " -v error -show_entries format=duration -of default=nw=1:nk=1 '" + clip.string() +
                        "' 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return -1;
  char buffer[128] = {};
  const size_t n = std::fread(buffer, 1, sizeof buffer - 1, pipe);
  const int status = ::pclose(pipe);
  if (status != 0 || n == 0) return -1;
  return std::atof(buffer);
}

// Whether ffprobe decodes every frame of the clip without a complaint.
bool DecodesCleanly(const std::filesystem::path& clip) {
  std::string command = std::string(KELO_FFPROBE) + " -v error -count_frames -show_entries stream=nb_read_frames -of csv '" +
                        clip.string() + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return false;
  std::string output;
  char buffer[256];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  const int status = ::pclose(pipe);
  // Every line is a stream's frame count; anything else is an error.
  size_t lines = 0;
  for (size_t at = 0; at < output.size();) {
    const size_t end = output.find('\n', at);
    const std::string line = output.substr(at, end - at);
    if (line.rfind("stream,", 0) != 0 || line == "stream,0") return false;
    ++lines;
    at = end == std::string::npos ? output.size() : end + 1;
  }
  return status == 0 && lines > 0;
}

// Whether the clip's index (moov) comes before its media data (mdat).
bool IndexBeforeMedia(const std::filesystem::path& clip) {
  FILE* file = std::fopen(clip.c_str(), "rb");
  if (!file) return false;
  bool moov = false, result = false;
  for (;;) {
    unsigned char header[8];
    if (std::fread(header, 1, 8, file) != 8) break;
    const uint64_t size = (uint64_t{header[0]} << 24) | (header[1] << 16) | (header[2] << 8) | header[3];
    const std::string type(reinterpret_cast<char*>(header + 4), 4);
    if (type == "moov") moov = true;
    if (type == "mdat") {
      result = moov;
      break;
    }
    if (size < 8 || std::fseek(file, static_cast<long>(size - 8), SEEK_CUR) != 0) break;
  }
  std::fclose(file);
  return result;
}

std::vector<std::filesystem::path> Clips(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> clips;
  if (!std::filesystem::exists(folder)) return clips;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().extension() == ".mp4") clips.push_back(entry.path());
  return clips;
}

TEST_P(QuotaClipVisitTest, RecordingStopsWhenTheQuotaRunsOutAndTheClipIsComplete) {
  ScriptedPhone phone({.installImage = true, .model = GetParam().model});
  ASSERT_TRUE(setCameraSettings(phone, {{u"Mode", 1}, {u"Video Extension", 0}, {u"Mp4 Size", 0}, {u"Video Sound", 0}}));
  // The reserve (0x100000) and some 8 seconds of the 320x240 estimate above it.
  ScriptRun run = phone.run(
      "launch camera\n"
      "wait-until window ClsKeloCamera\n"
      "wait 6000\n"
      "free main 1448576\n"
      "key enter\n"
      "wait 40000\n"
      "screenshot after.png\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  EXPECT_FALSE(run.printed("visit-end")) << "the camera still runs";

  run = phone.run("send ClsKeloCamera 0x0111 1 0\nwait-until gone ClsKeloCamera timeout 30000\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  const auto clips = Clips(phone.root() / "My Documents" / "My Pictures");
  ASSERT_EQ(clips.size(), 1u) << "one clip was recorded";
  const double seconds = ProbedDuration(clips[0]);
  EXPECT_GT(seconds, 1.0) << "ffprobe reads the clip: " << clips[0];
  EXPECT_LT(seconds, 35.0) << "the recording stopped by itself";
}

// Recording at a constant 4 Mbit/s so that the space runs out within seconds of
// phone time; sound on, as the larger clips have it.
void SetFastClips(ScriptedPhone& phone, bool toCard) {
  const uint32_t mainMemory = toCard ? 0 : 1;
  ASSERT_TRUE(setCameraSettings(phone, {{u"Mode", 1}, {u"Video Extension", 0}, {u"Mp4 Size", 0}, {u"Video Sound", 1},
                                        {u"Bit Rate 320", 4'000'000}, {u"RC Mode", 1}, {u"Save To Video", mainMemory},
                                        {u"Save To Camera", mainMemory}}));
}

struct Fill {
  const char* name;
  uint64_t freeBytes;
};

class QuotaFillTest : public ::testing::TestWithParam<Fill> {};

// The clip fills the space down to about the reserve and is kept whole: no
// second copy of it is needed to finish it.
TEST_P(QuotaFillTest, TheClipUsesTheSpaceAndIsKept) {
  ScriptedPhone phone({.installImage = true});
  SetFastClips(phone, false);
  const uint64_t free = GetParam().freeBytes;
  const uint64_t seconds = free / 400'000 + 15;  // the clip takes about 0.5 MB a second
  ScriptRun run = phone.run("launch camera\nwait-until window ClsKeloCamera\nwait 6000\nfree main " +
                            std::to_string(free) + "\nkey enter\nwait " + std::to_string(seconds * 1000) + "\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  run = phone.run("send ClsKeloCamera 0x0111 1 0\nwait-until gone ClsKeloCamera timeout 30000\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  const auto clips = Clips(phone.root() / "My Documents" / "My Pictures");
  ASSERT_EQ(clips.size(), 1u) << "the clip is kept";
  EXPECT_TRUE(DecodesCleanly(clips[0])) << clips[0];
  EXPECT_TRUE(IndexBeforeMedia(clips[0]));
  const uint64_t size = std::filesystem::file_size(clips[0]);
  EXPECT_GT(size + 2'200'000, free) << "the recording ran until the reserve";
  EXPECT_LT(size, free);
  EXPECT_FALSE(std::filesystem::exists(phone.root() / "tem0001.tmp"));
}

INSTANTIATE_TEST_SUITE_P(FreeSpace, QuotaFillTest,
                         ::testing::Values(Fill{"2MB", 2'000'000}, Fill{"3MB", 3'000'000}, Fill{"10MB", 10'000'000},
                                           Fill{"50MB", 50'000'000}),
                         [](const auto& param) { return std::string(param.param.name); });

struct CardFill {
  const char* name;
  const char* volume;  // whose space runs out: "main" or "card"
};

class CardFillTest : public ::testing::TestWithParam<CardFill> {};

// A clip for the card grows its working file in main memory and is copied to
// the card at the end: the recording stops when either has no more room than
// the reserve (the card keeping room for the copy), and the clip reaches the
// card whole.
TEST_P(CardFillTest, TheRecordingStopsInTimeAndTheClipReachesTheCard) {
  ScriptedPhone phone({.installImage = true});
  SetFastClips(phone, true);
  ScriptRun run = phone.run(std::string("card insert\nlaunch camera\nwait-until window ClsKeloCamera\nwait 6000\nfree ") +
                            GetParam().volume + " 4000000\nkey enter\nwait 25000\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  run = phone.run("send ClsKeloCamera 0x0111 1 0\nwait-until gone ClsKeloCamera timeout 30000\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  std::vector<std::filesystem::path> clips;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(phone.cardDir()))
    if (entry.path().extension() == ".mp4") clips.push_back(entry.path());
  ASSERT_EQ(clips.size(), 1u) << "the clip is on the card";
  EXPECT_TRUE(DecodesCleanly(clips[0])) << clips[0];
  EXPECT_TRUE(IndexBeforeMedia(clips[0]));
  EXPECT_GT(std::filesystem::file_size(clips[0]), 1'500'000u) << "the recording ran until the reserve";
  EXPECT_TRUE(Clips(phone.root() / "My Documents" / "My Pictures").empty());
  EXPECT_FALSE(std::filesystem::exists(phone.root() / "tem0001.tmp"));
}

INSTANTIATE_TEST_SUITE_P(Volumes, CardFillTest,
                         ::testing::Values(CardFill{"MainMemory", "main"}, CardFill{"Card", "card"}),
                         [](const auto& param) { return std::string(param.param.name); });

// The card taken out just as the clip is saved to it: the clip is whole on the
// card or, when it could not get there, in main memory, where the user is told
// it went.
TEST(CardClipTest, ACardTakenOutWhileTheClipIsSavedLeavesItWholeSomewhere) {
  ScriptedPhone phone({.installImage = true});
  SetFastClips(phone, true);
  ScriptRun run = phone.run(
      "card insert\nlaunch camera\nwait-until window ClsKeloCamera\nwait 6000\nkey enter\nwait 8000\n"
      "key enter\ncard remove\nwait 10000\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  // A clip kept in main memory is said to be there, not lost.
  const bool inPhone = !Clips(phone.root() / "My Documents" / "My Pictures").empty();
  EXPECT_EQ(phone.run("expect-text \"The storage card cannot be used. Files will be saved to phone memory.\"\n").status ==
                kScriptDone,
            inPhone);
  EXPECT_NE(phone.run("expect-text \"The video clip could not be saved.\"\n").status, kScriptDone);
  run = phone.run("send ClsKeloCamera 0x0111 1 0\nwait-until gone ClsKeloCamera timeout 30000\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  std::vector<std::filesystem::path> clips = Clips(phone.root() / "My Documents" / "My Pictures");
  for (const auto& entry : std::filesystem::recursive_directory_iterator(phone.cardDir()))
    if (entry.path().extension() == ".mp4") clips.push_back(entry.path());
  ASSERT_EQ(clips.size(), 1u) << "the clip is kept once";
  EXPECT_TRUE(DecodesCleanly(clips[0])) << clips[0];
  EXPECT_GT(std::filesystem::file_size(clips[0]), 2'000'000u);
  EXPECT_FALSE(std::filesystem::exists(phone.root() / "tem0001.tmp"));
}

struct WriteFault {
  const char* name;
  bool recovers;  // the medium works again before the recording stops
};

class WriteFaultTest : public ::testing::TestWithParam<WriteFault> {};

// Main memory failing with an I/O error while a clip records: the clip ends
// where the writes failed and is kept when the medium recovers; when it stays
// failed the user is told that the clip could not be saved.
TEST_P(WriteFaultTest, AClipWhoseWritesFailIsKeptOrSaidToBeLost) {
  ScriptedPhoneOptions options;
  options.installImage = true;
  ScriptedPhone phone(options);
  SetFastClips(phone, false);
  ScriptRun run = phone.run(std::string("launch camera\nwait-until window ClsKeloCamera\nwait 6000\nkey enter\n"
                                        "wait 4000\nfail main writes\nwait 4000\n") +
                            (GetParam().recovers ? "fail main off\n" : "") + "key enter\nwait 6000\n" +
                            (GetParam().recovers ? "" : "expect-text \"The video clip could not be saved.\"\n") +
                            "fail main off\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  run = phone.run("send ClsKeloCamera 0x0111 1 0\nwait-until gone ClsKeloCamera timeout 30000\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  const auto clips = Clips(phone.root() / "My Documents" / "My Pictures");
  EXPECT_FALSE(std::filesystem::exists(phone.root() / "tem0001.tmp"));
  if (!GetParam().recovers) {
    EXPECT_TRUE(clips.empty());
    return;
  }
  ASSERT_EQ(clips.size(), 1u) << "the clip is kept";
  EXPECT_TRUE(DecodesCleanly(clips[0])) << clips[0];
  EXPECT_TRUE(IndexBeforeMedia(clips[0]));
  const double seconds = ProbedDuration(clips[0]);
  EXPECT_GT(seconds, 2.0);
  EXPECT_LT(seconds, 6.0) << "the clip ends where the writes failed";
}

INSTANTIATE_TEST_SUITE_P(Media, WriteFaultTest,
                         ::testing::Values(WriteFault{"Recovers", true}, WriteFault{"StaysFailed", false}),
                         [](const auto& param) { return std::string(param.param.name); });

// Another writer filling the card just as the clip is saved to it: the clip is
// kept whole in the phone's picture folder under its own name, the user is told
// that it went to phone memory, and the review page offers it from there.
TEST(CardClipTest, ACardFilledWhileTheClipIsSavedKeepsItInThePhone) {
  ScriptedPhoneOptions options;
  options.installImage = true;
  ScriptedPhone phone(options);
  SetFastClips(phone, true);
  ScriptRun run = phone.run(
      "card insert\nlaunch camera\nwait-until window ClsKeloCamera\nwait 6000\nkey enter\nwait 8000\n"
      "free card 100000\nkey enter\nwait 6000\n"
      "expect-text \"The storage card cannot be used. Files will be saved to phone memory.\"\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  EXPECT_NE(phone.run("expect-text \"The video clip could not be saved.\"\n").status, kScriptDone);
  run = phone.run("send ClsKeloCamera 0x0111 1 0\nwait-until gone ClsKeloCamera timeout 30000\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  std::vector<std::filesystem::path> onCard;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(phone.cardDir()))
    if (entry.path().extension() == ".mp4") onCard.push_back(entry.path());
  EXPECT_TRUE(onCard.empty());
  const auto clips = Clips(phone.root() / "My Documents" / "My Pictures");
  ASSERT_EQ(clips.size(), 1u) << "the clip is kept in the phone";
  EXPECT_TRUE(DecodesCleanly(clips[0])) << clips[0];
  EXPECT_TRUE(IndexBeforeMedia(clips[0]));
  EXPECT_GT(std::filesystem::file_size(clips[0]), 2'000'000u);
  EXPECT_FALSE(std::filesystem::exists(phone.root() / "tem0001.tmp"));
}

// A caller's clip the card cannot take goes back to the caller from where it
// was kept.
TEST(CardClipTest, ACallerGetsItsClipFromWhereItWasKept) {
  ScriptedPhoneOptions options;
  options.installImage = true;
  ScriptedPhone phone(options);
  SetFastClips(phone, true);
  ScriptRun run = phone.run(
      "card insert\nlaunch camera mode 2 text \"Kelo Notes\" video size 176x144 name clip\n"
      "wait-until window ClsKeloCamera\nwait 6000\nkey enter\nwait 4000\nfree card 100000\nkey enter\n"
      "wait-until gone ClsKeloCamera timeout 30000\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  EXPECT_TRUE(run.printed("visit-end result=0x00000000 file=\\My Documents\\My Pictures\\MOV001.3gp"))
      << (run.lines.empty() ? "" : run.lines.back());
  EXPECT_TRUE(std::filesystem::exists(phone.root() / "My Documents" / "My Pictures" / "MOV001.3gp"));
  EXPECT_FALSE(std::filesystem::exists(phone.cardDir() / "My Pictures" / "MOV001.3gp"));
}

INSTANTIATE_TEST_SUITE_P(BothLayouts, QuotaClipVisitTest,
                         ::testing::Values(Layout{"B", u"Gannet"}, Layout{"A", u"Kelo Heron"}),
                         [](const auto& param) { return std::string("Layout") + param.param.name; });

}  // namespace
}  // namespace kelo::sim::test
