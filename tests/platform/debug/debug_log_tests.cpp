// DebugLog on its own: line splitting, the bounded ring, the file, threads.
#include "debug/debug_log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_phone.h"

namespace kelo {
namespace {

// Tests DebugLog without a phone. Text written to it is split into lines that go to a bounded ring
// in memory, to an appended file and, when asked, to stderr; the tests read the ring through
// snapshot, contains and linesSince, and the file through this helper. It reads in binary mode, so
// line breaks are compared exactly as written.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class DebugLogTest : public ::testing::Test {
 protected:
  test::TempDir dir_;
  // Built from dir_, so it must stay declared after it: members are initialised in order of
  // declaration.
  std::filesystem::path file_ = dir_.path() / "debuglog.txt";
};

TEST_F(DebugLogTest, SplitsTextIntoLines) {
  struct Case {
    std::u16string text;
    std::vector<std::string> lines;
  };
  // A line ends at \n, and a \r directly before it is dropped, while a lone \r stays in the text.
  // An empty line counts, an empty text gives none. Output is UTF-8: U+00C9 becomes C3 89 and
  // U+20AC becomes E2 82 AC.
  const Case cases[] = {
      {u"one line\r\n", {"one line"}},
      {u"no line break", {"no line break"}},
      {u"a\r\n\r\nb\n", {"a", "", "b"}},
      {u"a\rb\n", {"a\rb"}},
      {u"", {}},
      {u"\u00C9t\u00E9 \u20AC\n", {"\xC3\x89t\xC3\xA9 \xE2\x82\xAC"}},
  };
  for (const auto& c : cases) {
    DebugLog log(file_, false);
    log.write(c.text);
    EXPECT_EQ(log.snapshot(), c.lines);
  }
}

TEST_F(DebugLogTest, TheRingKeepsTheLastLinesAndTheFileKeepsAll) {
  DebugLog log(file_, false);
  const size_t total = DebugLog::kCapacity + 100;
  for (size_t i = 0; i < total; ++i) log.write("line " + std::to_string(i) + "\r\n");
  const auto lines = log.snapshot();
  ASSERT_EQ(lines.size(), DebugLog::kCapacity);
  EXPECT_EQ(lines.front(), "line 100");
  EXPECT_EQ(lines.back(), "line " + std::to_string(total - 1));
  EXPECT_FALSE(log.contains("line 99\n"));
  EXPECT_TRUE(log.contains(u"line 100"));

  const std::string file = readFile(file_);
  EXPECT_EQ(file.find("line 0\nline 1\n"), 0u);
  EXPECT_NE(file.find("line " + std::to_string(total - 1) + "\n"), std::string::npos);

  log.clear();
  EXPECT_TRUE(log.snapshot().empty());
  // Clearing empties the ring only; the file stays as it was.
  EXPECT_EQ(readFile(file_), file);
}

// The inner scope closes the first log before the second opens the same file. The second appends
// to it but does not load the old line into its ring.
TEST_F(DebugLogTest, AppendsToTheFileOfAnEarlierBoot) {
  {
    DebugLog first(file_, false);
    first.write("first boot\n");
  }
  DebugLog second(file_, false);
  EXPECT_FALSE(second.contains("first boot"));
  second.write("second boot\n");
  EXPECT_EQ(readFile(file_), "first boot\nsecond boot\n");
}

TEST_F(DebugLogTest, CreatesNoFileUntilALineIsWritten) {
  DebugLog log(file_, false);
  EXPECT_FALSE(std::filesystem::exists(file_));
  log.write("x");
  EXPECT_TRUE(std::filesystem::exists(file_));
}

TEST_F(DebugLogTest, AFileThatCannotBeOpenedLeavesTheRingWorking) {
  DebugLog log(dir_.path() / "missing-folder" / "debuglog.txt", false);
  log.write("still kept\n");
  EXPECT_TRUE(log.contains("still kept"));
}

TEST_F(DebugLogTest, MarksSelectWhatAStepPrinted) {
  DebugLog log(file_, false);
  log.write("before\n");
  // A mark is a position in the stream of lines, so one taken after the last write selects
  // nothing.
  const uint64_t mark = log.mark();
  log.write("during 1\nduring 2\n");
  EXPECT_EQ(log.linesSince(mark), (std::vector<std::string>{"during 1", "during 2"}));
  EXPECT_TRUE(log.linesSince(log.mark()).empty());
}

TEST_F(DebugLogTest, CopiesToStderrWhenAsked) {
  DebugLog log(file_, false);
  ::testing::internal::CaptureStderr();
  log.write("quiet\n");
  log.setStderr(true);
  log.write("loud\n");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "loud\n");
}

// The 8 * 200 = 1600 lines must fit into the ring, or the size check on the snapshot would fail;
// kCapacity may not drop below that.
TEST_F(DebugLogTest, LinesOfManyThreadsStayWhole) {
  DebugLog log(file_, false);
  constexpr int kThreads = 8;
  constexpr int kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&log, t] {
      for (int i = 0; i < kLines; ++i) log.write("thread " + std::to_string(t) + " line " + std::to_string(i) + "\n");
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(log.snapshot().size(), static_cast<size_t>(kThreads * kLines));
  std::istringstream file(readFile(file_));
  int count = 0;
  // rfind from position 0 tests whether the line starts with the text. Torn or merged lines would
  // break this or the count.
  for (std::string line; std::getline(file, line); ++count) EXPECT_EQ(line.rfind("thread ", 0), 0u) << line;
  EXPECT_EQ(count, kThreads * kLines);
}

}  // namespace
}  // namespace kelo
