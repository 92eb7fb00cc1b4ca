// Replays of real receiver captures and of the default track, read through the
// port the way the camera reads it: byte for byte, comment lines gone, NUL
// bytes kept, at 480 bytes a second, round and round.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "hardware/gps/nmea_replay.h"
#include "serial_fixture.h"

namespace kelo::test {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kTicksPerSecond = 10'000'000;
constexpr const char16_t* kReplayPort = u"COM4:";

std::string readHostFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The capture as a receiver sent it: every line but those whose first byte is '#'.
std::string withoutCommentLines(const std::string& log) {
  std::string kept;
  size_t begin = 0;
  while (begin < log.size()) {
    size_t end = log.find('\n', begin);
    end = end == std::string::npos ? log.size() : end + 1;
    if (log[begin] != '#') kept.append(log, begin, end - begin);
    begin = end;
  }
  return kept;
}

size_t count(const std::string& text, const std::string& what) {
  size_t found = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++found;
  return found;
}

class ReplayTest : public SerialTest {
 protected:
  static fs::path capture(const std::string& name) { return fs::path(KELO_TESTDATA_DIR) / "nmea" / name; }

  HANDLE plugIn(std::shared_ptr<hw::NmeaReplay> replay) {
    EXPECT_EQ(attachReceiver(phone(), kReplayPort, std::move(replay)), static_cast<DWORD>(ERROR_SUCCESS));
    HANDLE port = openPort(kReplayPort);
    EXPECT_TRUE(configureLikeGpsReader(port));
    return port;
  }

  // The camera's reading pattern until `size` bytes have come: wait for a
  // character, take what waits, pause 300 ms.
  std::string readLikeTheCamera(HANDLE port, size_t size) {
    std::string received;
    for (;;) {
      DWORD events = 0;
      if (!WaitCommEvent(port, &events, nullptr)) break;
      received += readText(port, std::min<size_t>(1024, size - received.size()));
      if (received.size() >= size) break;
      Sleep(300);
    }
    return received;
  }

  ~ReplayTest() override { detachReceiver(phone(), kReplayPort); }
};

TEST_F(ReplayTest, RealCapturesArriveByteForByteWithoutTheirComments) {
  const struct {
    const char* log;
    const char* why;
  } rows[] = {
      {"gp-320fw-2019-04-07-coldboot", "NUL bytes, spliced and cut sentences"},
      {"quectel", "a $GPRMC inside a comment line"},
      {"garmin48", "CRLF line ends"},
      {"ublox-lea-4h", "LF line ends"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.log << ": " << row.why);
    const std::string log = readHostFile(capture(std::string(row.log) + ".log"));
    ASSERT_FALSE(log.empty());
    const std::string expected = withoutCommentLines(log);
    auto loaded = hw::NmeaReplay::fromFile(capture(std::string(row.log) + ".log"));
    ASSERT_TRUE(loaded.replay) << loaded.error;
    HANDLE port = plugIn(loaded.replay);
    const int64_t start = now();

    const std::string received = readLikeTheCamera(port, expected.size());
    EXPECT_TRUE(received == expected) << "the bytes differ";
    EXPECT_EQ(count(received, std::string(1, '\0')), count(log, std::string(1, '\0')));
    // Each row of the capture's table is a $GPRMC the receiver sent.
    const std::string table = readHostFile(capture(std::string(row.log) + ".csv"));
    EXPECT_EQ(count(received, "$GPRMC"), count(table, "\n") - 1);
    // The last byte came after exactly size x 10 bits at 4800 baud; the reader
    // sees it at its next look, within its 300 ms pause.
    const int64_t lastArrival = static_cast<int64_t>(expected.size()) * 10 * kTicksPerSecond / 4800;
    EXPECT_GE(now() - start, lastArrival);
    EXPECT_LE(now() - start, lastArrival + 300 * 10'000);

    CloseHandle(port);
    ASSERT_EQ(detachReceiver(phone(), kReplayPort), static_cast<DWORD>(ERROR_SUCCESS));
  }
}

TEST_F(ReplayTest, AReplayStartsAgainAtTheEndOfItsLog) {
  const std::string stream = "$GPRMC,1*00\r\n$GPGGA,2*00\r\n";
  auto replay = std::make_shared<hw::NmeaReplay>(
      std::vector<std::byte>(reinterpret_cast<const std::byte*>(stream.data()),
                             reinterpret_cast<const std::byte*>(stream.data() + stream.size())));
  HANDLE port = plugIn(replay);
  const std::string received = readLikeTheCamera(port, 3 * stream.size() + 5);
  EXPECT_EQ(received, stream + stream + stream + stream.substr(0, 5));
  CloseHandle(port);
}

TEST_F(ReplayTest, TheDefaultTrackKeepsPaceWithThePhone) {
  HANDLE port = plugIn(hw::NmeaReplay::defaultTrack());
  ASSERT_TRUE(SetupComm(port, 8192, 1024));
  Sleep(10'000);
  const std::string tenSeconds = readText(port, 8192);
  EXPECT_EQ(tenSeconds.size(), 4800u);
  // Ten seconds of the line hold ten seconds of fixes, from the phone's boot time on.
  EXPECT_EQ(count(tenSeconds, "$GPRMC"), 10u);
  EXPECT_EQ(tenSeconds.find("$GPRMC,090000.000,A,"), 0u);
  EXPECT_NE(tenSeconds.find("$GPRMC,090009.000,A,"), std::string::npos);
  EXPECT_EQ(tenSeconds.find("$GPRMC,090010.000"), std::string::npos);
  CloseHandle(port);
}

TEST_F(ReplayTest, LogsThatCannotFeedAReceiverAreRefused) {
  TempDir dir;
  const fs::path onlyComments = dir.path() / "comments.log";
  std::ofstream(onlyComments, std::ios::binary) << "# a header\n#$GPRMC,in a comment\n";
  // What is no regular file is refused without being read: a folder, a FIFO
  // (which would block the boot), a device without end.
  const fs::path fifo = dir.path() / "fifo.log";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const fs::path huge = dir.path() / "huge.log";
  std::ofstream(huge, std::ios::binary) << "$GPRMC\r\n";
  fs::resize_file(huge, hw::NmeaReplay::kLogLimit + 1);  // sparse: nothing is written
  const struct {
    fs::path path;
    const char* says;
  } rows[] = {
      {dir.path() / "missing.log", "cannot read the NMEA log"},
      {onlyComments, "no receiver output"},
      {dir.path(), "it is a folder, not a regular file"},
      {fifo, "it is a FIFO, not a regular file"},
      {"/dev/zero", "it is a character device, not a regular file"},
      {huge, "it is larger than 64 MiB"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path.filename().string());
    auto loaded = hw::NmeaReplay::fromFile(row.path);
    EXPECT_FALSE(loaded.replay);
    EXPECT_NE(loaded.error.find(row.says), std::string::npos) << loaded.error;
  }
}

}  // namespace
}  // namespace kelo::test
