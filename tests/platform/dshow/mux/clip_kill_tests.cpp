// Robustness: a process killed while it finalises leaves either no clip or a
// complete one under each final name, and the boot sweep takes away the rest.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "clip_fixture.h"
#include "dshow/mux/clip_sweep.h"

namespace kelo::test {
namespace {

namespace fs = std::filesystem;

TEST_F(ClipTest, SweepRemovesTemporariesOnly) {
  const std::vector<fs::path> swept = {root() / ".kelo-part-1a2b", pictures() / ".KELO-PART-x",
                                       pictures() / "~kelo-part-77.tmp", pictures() / ".kelo-still-abc",
                                       pictures() / "~kelo-still-abc.jpg"};
  const std::vector<fs::path> kept = {root() / "tem0001.tmp", root() / ".kelo-attributes",
                                      root() / ".kelo-modules" / ".kelo-part-module", pictures() / "Video001.mp4",
                                      pictures() / "kelo-part-1.mp4"};
  fs::create_directories(root() / ".kelo-modules");
  for (const auto& path : swept) std::ofstream(path) << "x";
  for (const auto& path : kept) std::ofstream(path) << "x";
  // A link to a folder outside the root is not followed.
  TempDir outside;
  std::ofstream(outside.path() / ".kelo-part-outside") << "x";
  fs::create_directory_symlink(outside.path(), root() / "link");

  EXPECT_EQ(dshow::sweepClipTemporaries(files()), swept.size());
  for (const auto& path : swept) EXPECT_FALSE(fs::exists(path)) << path;
  for (const auto& path : kept) EXPECT_TRUE(fs::exists(path)) << path;
  EXPECT_TRUE(fs::exists(outside.path() / ".kelo-part-outside"));
}

TEST(ClipBootSweep, BootRemovesTemporaries) {
  TempPhone phone;
  const fs::path part = phone.root() / "My Documents" / ".kelo-part-0001";
  fs::create_directories(part.parent_path());
  std::ofstream(part) << "half a clip";
  std::ofstream(phone.root() / "tem0001.tmp") << "the application's";
  phone.reboot();
  EXPECT_FALSE(fs::exists(part));
  EXPECT_TRUE(fs::exists(phone.root() / "tem0001.tmp"));
}

// Reads lines from a child's output.
class LineReader {
 public:
  explicit LineReader(int fd) : file_(::fdopen(fd, "r")) {}
  ~LineReader() {
    if (file_) std::fclose(file_);
  }
  bool next(std::string& line) {
    char buffer[256];
    if (!file_ || !std::fgets(buffer, sizeof buffer, file_)) return false;
    line = buffer;
    return true;
  }

 private:
  FILE* file_;
};

// Needs real time: the kills land at moments of the host's clock, spread over
// the helper's rounds, so that some fall inside a copy and some between steps.
TEST_F(ClipTest, KilledFinalisingLeavesNoTornClip) {
  const Recording recording{.sound = true, .bitRate = 2'000'000, .seconds = 8};
  ASSERT_TRUE(recordWorkingFile(files(), recording));
  TempDir samples;
  const fs::path sample = samples.path() / "working.mp4";
  fs::rename(root() / "tem0001.tmp", sample);
  const auto expectedDuration = probe(sample)["format.duration"];
  ASSERT_FALSE(expectedDuration.empty());

  int killedMidway = 0, clipsChecked = 0;
  for (int kill = 0; kill < 12; ++kill) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::dup2(pipeFds[1], STDOUT_FILENO);
      ::close(pipeFds[0]);
      ::close(pipeFds[1]);
      ::execl(KELO_CLIP_KILL_HELPER, KELO_CLIP_KILL_HELPER, root().c_str(), sample.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(pipeFds[1]);
    LineReader reader(pipeFds[0]);
    std::string line;
    ASSERT_TRUE(reader.next(line));
    ASSERT_EQ(line, "ready\n");
    // Some kills come after whole rounds, so that finished clips are there to
    // check, and land at a different moment of the next round each time.
    for (int round = 0; round < kill % 3; ++round) {
      ASSERT_TRUE(reader.next(line));
      ASSERT_EQ(line.rfind("done ", 0), 0u) << line;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(400 * kill + 150));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the helper stopped by itself";
    if (!filesStartingWith(root(), ".kelo-part-").empty()) ++killedMidway;
    // Each round starts from a clean folder, as after a boot.
    dshow::sweepClipTemporaries(files());
    for (const auto& entry : fs::directory_iterator(pictures())) {
      SCOPED_TRACE(entry.path().string());
      EXPECT_EQ(probe(entry.path())["format.duration"], expectedDuration);
      EXPECT_TRUE(decodesCleanly(entry.path()));
      EXPECT_TRUE(indexBeforeMedia(entry.path()));
      fs::remove(entry.path());
      ++clipsChecked;
    }
    EXPECT_TRUE(filesStartingWith(root(), ".kelo-part-").empty());
    EXPECT_TRUE(filesStartingWith(root(), "~kelo-part-").empty());
  }
  EXPECT_GE(clipsChecked, 4);
  // Not a condition of correctness, but the test means little if no kill ever
  // caught a clip half written.
  RecordProperty("killed_midway", killedMidway);
  RecordProperty("clips_checked", clipsChecked);
}

}  // namespace
}  // namespace kelo::test
