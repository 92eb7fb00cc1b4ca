// GpsSentenceBuffer on scripted reads: what it hands out and what it carries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "gps.h"

namespace {

using Outcome = GpsSentenceBuffer::Outcome;

// Reads hand out the scripted chunks in order (nothing once they run out);
// waits answer from their own script (false once it runs out).
struct Script {
  // Both cursors start at zero and move only forward, so one script can feed several takes in a
  // row, each going on where the last one stopped.
  Script(std::vector<std::string> scriptedReads, std::vector<bool> scriptedWaits)
      : reads(std::move(scriptedReads)), waits(std::move(scriptedWaits)) {}

  std::vector<std::string> reads;
  std::vector<bool> waits;
  size_t nextRead = 0;
  size_t nextWait = 0;
  std::vector<size_t> rooms;  // the room each read was offered

  GpsSentenceBuffer::Result take(GpsSentenceBuffer& buffer) {
    return buffer.take(
        [this](char* into, size_t room) {
          // Noted before the script is checked, so a read that gets nothing is counted too.
          rooms.push_back(room);
          if (nextRead == reads.size()) return size_t{0};
          const std::string& chunk = reads[nextRead++];
          // A chunk longer than the room is cut, and its rest is lost because the cursor has
          // already moved on.
          const size_t count = std::min(room, chunk.size());
          std::memcpy(into, chunk.data(), count);
          return count;
        },
        [this] { return nextWait < waits.size() && waits[nextWait++]; });
  }
};

const std::string kSentence = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A";

// One take on a fresh buffer. The carried count is checked for every outcome, the sentence only
// for kComplete.
struct Case {
  const char* name;
  std::vector<std::string> reads;
  std::vector<bool> waits;
  Outcome outcome;
  std::string sentence;  // the sentence handed out, for kComplete
  size_t carried;
};

class GpsSentenceBufferCases : public ::testing::TestWithParam<Case> {};

TEST_P(GpsSentenceBufferCases, HandsOutAndCarries) {
  const Case& c = GetParam();
  GpsSentenceBuffer buffer;
  Script script{c.reads, c.waits};
  const auto found = script.take(buffer);
  EXPECT_EQ(found.outcome, c.outcome);
  if (c.outcome == Outcome::kComplete) {
    EXPECT_EQ(std::string(found.sentence, found.length), c.sentence);
  }
  EXPECT_EQ(buffer.carried(), c.carried);
}

// With the six-character tag this makes an unfinished sentence of 306 bytes, too long to be
// carried.
const std::string kLong(300, 'x');

// The noise string needs its explicit length of 12, or it would end at the first NUL. Unfinished
// input is kept in two ways: after a second read the bytes before the tag go, so 30 + 4 gives 34,
// but when the wait says no more is coming the whole read stays, noise included, so 5 + 30 gives
// 35. Test names may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Reads, GpsSentenceBufferCases,
    ::testing::Values(
        Case{"Whole", {kSentence + "\r\n"}, {}, Outcome::kComplete, kSentence, 0},
        Case{"AfterNoiseAndNul", {std::string("$GPGGA,1\r\n\0\0", 12) + kSentence + "\n$GPRMC,2\r\n"}, {},
             Outcome::kComplete, kSentence, 0},
        Case{"NoTag", {"$GPGGA,123519\r\n$GPRM"}, {}, Outcome::kNoSentence, "", 0},
        Case{"CompletedBySecondRead", {kSentence.substr(0, 30), kSentence.substr(30) + "\r\n"}, {true},
             Outcome::kComplete, kSentence, 0},
        Case{"UnfinishedKeepsTheSentence", {"noise" + kSentence.substr(0, 30), "more"}, {true},
             Outcome::kUnfinished, "", 34},
        Case{"NoMoreBytesKeepsTheWholeRead", {"noise" + kSentence.substr(0, 30)}, {false}, Outcome::kUnfinished,
             "", 35},
        Case{"TooLongToCarry", {"$GPRMC" + kLong}, {true}, Outcome::kUnfinished, "", 0}),
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

// The first take joins 20 + 20 bytes and carries 40. The second adds the last 28 and the line end,
// so it completes on its first read and needs no further wait.
TEST(GpsSentenceBuffer, TheCarriedTailStartsTheNextRead) {
  GpsSentenceBuffer buffer;
  Script script{{kSentence.substr(0, 20), kSentence.substr(20, 20), kSentence.substr(40) + "\r\n"}, {true}};
  EXPECT_EQ(script.take(buffer).outcome, Outcome::kUnfinished);
  EXPECT_EQ(buffer.carried(), 40u);
  const auto found = script.take(buffer);
  ASSERT_EQ(found.outcome, Outcome::kComplete);
  EXPECT_EQ(std::string(found.sentence, found.length), kSentence);
  EXPECT_EQ(buffer.carried(), 0u);
}

TEST(GpsSentenceBuffer, AReadWithoutASentenceDropsTheCarry) {
  GpsSentenceBuffer buffer;
  // The empty chunk is the second read of the first take: the wait promises more, nothing comes,
  // and the 20 bytes stay carried.
  Script script{{kSentence.substr(0, 20), "", "tail\r\n"}, {true}};
  EXPECT_EQ(script.take(buffer).outcome, Outcome::kUnfinished);
  ASSERT_EQ(buffer.carried(), 20u);
  EXPECT_EQ(script.take(buffer).outcome, Outcome::kComplete) << "the carry still holds the tag";
  Script noTag{{"$GPGGA,1"}, {}};
  GpsSentenceBuffer other;
  EXPECT_EQ(noTag.take(other).outcome, Outcome::kNoSentence);
  EXPECT_EQ(other.carried(), 0u);
}

// The chunk is six bytes larger than the read buffer, so the first read fills it. The second is
// still made, with no room, and takes nothing of the line end. The result spans the full buffer,
// yet nothing is carried.
TEST(GpsSentenceBuffer, ReadsStopAtTheBufferSize) {
  GpsSentenceBuffer buffer;
  const std::string full = "$GPRMC" + std::string(GpsSentenceBuffer::kReadBuffer, '1');
  Script script{{full, "\r\n"}, {true}};
  const auto found = script.take(buffer);
  EXPECT_EQ(found.outcome, Outcome::kUnfinished);
  EXPECT_EQ(found.length, GpsSentenceBuffer::kReadBuffer);
  ASSERT_EQ(script.rooms.size(), 2u);
  EXPECT_EQ(script.rooms[0], GpsSentenceBuffer::kReadBuffer);
  EXPECT_EQ(script.rooms[1], 0u) << "a full buffer offers no room to the second read";
  EXPECT_EQ(buffer.carried(), 0u);
}

}  // namespace
