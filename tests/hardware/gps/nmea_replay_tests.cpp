// The replay on its own: comment lines dropped and nothing else, the log sent
// round and round, a fresh start at every plugging.
#include <fstream>
#include <string>
#include <vector>

#include "hardware/gps/nmea_replay.h"
#include "sink_recorder.h"

namespace kelo::hw::test {
namespace {

// Feeds small logs held in memory to the replay and compares the exact bytes that come out. These
// two helpers convert between text and the byte vectors that the replay uses, keeping the full
// length so that NUL bytes survive. Comment stripping is checked alone; the streaming tests pull
// bytes with draw(), which stops early when the receiver has nothing to give, and SinkRecorder
// counts the announcements made on plugging in.
std::vector<std::byte> bytes(std::string_view text) {
  const auto* data = reinterpret_cast<const std::byte*>(text.data());
  return {data, data + text.size()};
}

std::string text(const std::vector<std::byte>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

TEST(NmeaReplayTest, OnlyLinesThatBeginWithAHashAreDropped) {
  using namespace std::string_literals;
  // The s suffix keeps the NUL bytes of a literal; a plain one would end at the first NUL, leaving
  // just "$A".
  const struct {
    const char* what;
    std::string log;
    std::string sent;
  } rows[] = {
      {"a header", "# header\n$GPRMC,1\r\n", "$GPRMC,1\r\n"},
      {"comments between sentences", "$A\n#x\n$B\n# y\r\n$C\n", "$A\n$B\n$C\n"},
      {"a comment without a line end at the end", "$A\r\n# last", "$A\r\n"},
      {"a hash inside a line", "$A,#1\n  # indented\n", "$A,#1\n  # indented\n"},
      {"NUL bytes", "$A\0\0,1\n#\0\n\0\n"s, "$A\0\0,1\n\0\n"s},
      {"empty lines", "\n\n#\n\r\n", "\n\n\r\n"},
      {"a line end alone after a comment", "#a\n\n", "\n"},
      {"only comments", "#a\n#b", ""},
      {"nothing", "", ""},
      {"no line end at all", "$GPGGA", "$GPGGA"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(text(NmeaReplay::stripComments(bytes(row.log))), row.sent);
  }
}

TEST(NmeaReplayTest, TheStreamIsSentRoundAndRoundAt4800Baud) {
  NmeaReplay replay(bytes("0123456789"));
  EXPECT_EQ(replay.baudRate(), 4800u);
  // Requests of at most 7 bytes pass the end of the ten-byte log twice and stop at offset 5, where
  // the next draw goes on.
  EXPECT_EQ(draw(replay, 25, 7), "0123456789012345678901234");
  // Counts over all rounds, not the position within the log.
  EXPECT_EQ(replay.bytesSent(), 25u);
  // One draw larger than the whole log.
  EXPECT_EQ(draw(replay, 22, 22), "5678901234567890123456");
}

TEST(NmeaReplayTest, PluggingInStartsFromTheBeginningAndAnnouncesTheBytes) {
  NmeaReplay replay(bytes("abcdef"));
  EXPECT_EQ(draw(replay, 4), "abcd");
  auto sink = std::make_shared<SinkRecorder>();
  replay.connect(sink);
  EXPECT_EQ(sink->readyCalls(), 1);
  EXPECT_EQ(replay.bytesSent(), 0u);
  // Without the restart these three bytes would be "efa", as four had already been drawn.
  EXPECT_EQ(draw(replay, 3), "abc");
  replay.connect(nullptr);
}

TEST(NmeaReplayTest, AnEmptyReplaySendsNothing) {
  NmeaReplay replay({});
  auto sink = std::make_shared<SinkRecorder>();
  replay.connect(sink);
  EXPECT_EQ(sink->readyCalls(), 0);
  // Wrapping round an empty log has to give zero bytes, which is what ends the loop in draw().
  EXPECT_EQ(draw(replay, 10), "");
}

TEST(NmeaReplayTest, AReplayFromAFileNeedsARateOfItsOwn) {
  const auto loaded = NmeaReplay::fromFile("unused.log", SerialReceiver::kFollowPort);
  EXPECT_FALSE(loaded.replay);
  EXPECT_FALSE(loaded.error.empty());
}

}  // namespace
}  // namespace kelo::hw::test
