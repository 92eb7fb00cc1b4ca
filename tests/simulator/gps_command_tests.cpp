// The phone's GPS receiver in kelo-phone: --gps at boot and the gps script
// commands, on the virtual clock, seen through COM1: as a program opens it.
#include <gtest/gtest.h>

#include <pty.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "script_harness.h"
#include "windows.h"

namespace kelo::sim::test {
namespace {

namespace fs = std::filesystem;

// COM1: as the camera's reader sets it up: 4800 baud, reads that return at once.
struct OpenedPort {
  // Stays invalid when the open fails; error then holds the reason, and is ERROR_SUCCESS
  // otherwise.
  HANDLE handle = INVALID_HANDLE_VALUE;
  DWORD error = ERROR_SUCCESS;
};

// Opens and sets up the port on the phone's thread, and reads GetLastError there right after the
// failure, before another call can replace it. The caller closes the handle with closePort.
OpenedPort openPort(ScriptedPhone& phone) {
  OpenedPort opened;
  phone.onPhoneThread([&] {
    opened.handle = CreateFileW(u"COM1:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (opened.handle == INVALID_HANDLE_VALUE) {
      opened.error = GetLastError();
      return;
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    // Reading the current state first keeps the fields that are not set below at the driver's
    // values.
    GetCommState(opened.handle, &dcb);
    dcb.BaudRate = CBR_4800;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    SetCommState(opened.handle, &dcb);
    COMMTIMEOUTS timeouts{};
    // MAXDWORD here with the other read timeouts at zero makes ReadFile return at once with
    // whatever is buffered, even nothing. Without it the loop in readAll could block on an empty
    // port.
    timeouts.ReadIntervalTimeout = MAXDWORD;
    SetCommTimeouts(opened.handle, &timeouts);
  });
  return opened;
}

// Everything the port holds now.
std::string readAll(ScriptedPhone& phone, HANDLE port) {
  std::string text;
  phone.onPhoneThread([&] {
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(port, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  });
  return text;
}

void closePort(ScriptedPhone& phone, HANDLE port) {
  phone.onPhoneThread([&] { CloseHandle(port); });
}

// The clock is virtual, so bytes sent at the line rate move on only with the script's wait
// commands, and the amounts can be checked closely.
TEST(GpsCommands, FeedArrivesAtOncePacedFeedsAtTheLineRate) {
  ScriptedPhone phone;
  const OpenedPort port = openPort(phone);
  ASSERT_NE(port.handle, INVALID_HANDLE_VALUE) << port.error;
  // The bundled track is replaced by the virtual port: nothing of it arrives.
  ScriptRun run = phone.run("gps feed \"$GP,1*00\\r\\n\\x00\"\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  // The length is given because the text ends in a NUL: 8 characters, CR, LF and the NUL make 11
  // bytes. The script must have decoded its escapes for this to match.
  EXPECT_EQ(readAll(phone, port.handle), std::string("$GP,1*00\r\n\0", 11));

  // 48 bytes at 480 a second: half of them after 50 ms, all after 100 ms.
  const std::string text(48, 'x');
  // At 4800 baud a byte takes 10 bits with its start and stop bits, hence 480 bytes a second. 50
  // ms gives 24 bytes, and the checks allow one either way.
  run = phone.run("gps feed-paced " + text + "\nwait 50\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  const std::string first = readAll(phone, port.handle);
  EXPECT_GE(first.size(), 23u);
  EXPECT_LE(first.size(), 25u);
  run = phone.run("wait 60\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  // The waits add up to 110 ms, past the 100 ms needed. Joining both reads proves that no byte was
  // lost, repeated or reordered at the split.
  EXPECT_EQ(first + readAll(phone, port.handle), text);
  closePort(phone, port.handle);
}

TEST(GpsCommands, FileDropsCommentLinesAndIsPaced) {
  ScriptedPhone phone;
  {
    std::ofstream out(phone.hostDir() / "walk.log", std::ios::binary);
    // The third line is a sentence with a # before it, so it must be dropped whole like the prose
    // comment. The inner scope closes the stream, so the bytes are on disk before the script reads
    // them.
    out << "# captured by hand\n$GPRMC,A*01\r\n#$GPRMC,not sent\n$GPGGA,1*02\r\n";
  }
  const OpenedPort port = openPort(phone);
  ASSERT_NE(port.handle, INVALID_HANDLE_VALUE) << port.error;
  ScriptRun run = phone.run("gps file walk.log\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  EXPECT_EQ(readAll(phone, port.handle), "") << "paced bytes take phone time";
  // The two remaining sentences are 13 bytes each; 26 bytes at 480 a second take about 54 ms, well
  // within the wait.
  run = phone.run("wait 100\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  EXPECT_EQ(readAll(phone, port.handle), "$GPRMC,A*01\r\n$GPGGA,1*02\r\n");
  closePort(phone, port.handle);

  run = phone.run("gps file missing.log\n");
  EXPECT_EQ(run.status, kScriptFailed);
  EXPECT_TRUE(run.reported("script:1: gps file: cannot read")) << run.errorText();
  {
    std::ofstream out(phone.hostDir() / "comments.log", std::ios::binary);
    out << "# nothing\n# else\n";
  }
  // A file with no bytes left after its comments are dropped is reported instead of being played
  // as silence.
  run = phone.run("gps file comments.log\n");
  EXPECT_TRUE(run.reported("holds nothing but comments")) << run.errorText();
}

TEST(GpsCommands, NoneUnplugsAndDefaultPlugsTheTrackBack) {
  // Booting without a receiver makes the open itself fail, and feeding does not quietly plug one
  // in; gps default does.
  ScriptedPhone phone({.gps = GpsSource{GpsSource::Kind::None, {}}});
  EXPECT_EQ(openPort(phone).error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << "--gps none: no receiver";
  ScriptRun run = phone.run("gps feed x\n");
  EXPECT_EQ(run.status, kScriptFailed);
  EXPECT_TRUE(run.reported("gps feed: no GPS receiver is plugged in")) << run.errorText();

  run = phone.run("gps default\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  OpenedPort port = openPort(phone);
  ASSERT_NE(port.handle, INVALID_HANDLE_VALUE) << port.error;
  run = phone.run("wait 1000\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  // The sentence for 09:00:00 must be among the first second's bytes, which shows that plugging in
  // begins the track anew.
  EXPECT_NE(readAll(phone, port.handle).find("$GPRMC,090000"), std::string::npos) << "the track from its start";
  closePort(phone, port.handle);

  run = phone.run("gps none\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  EXPECT_EQ(openPort(phone).error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// gps none takes the receiver away under an open port, while gps feed only
// swaps it: the open handle reads what it holds, then its reads fail.
TEST(GpsCommands, NoneUnderAnOpenPortFailsItsReadsOnceItsBytesAreRead) {
  ScriptedPhone phone;
  const OpenedPort port = openPort(phone);
  ASSERT_NE(port.handle, INVALID_HANDLE_VALUE) << port.error;
  // Both commands run before anything is read, so "held" is still in the port's buffer when the
  // receiver goes away.
  ScriptRun run = phone.run("gps feed held\ngps none\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  std::string held;
  DWORD error = ERROR_SUCCESS;
  phone.onPhoneThread([&] {
    char buffer[64];
    DWORD got = 0;
    while (ReadFile(port.handle, buffer, sizeof buffer, &got, nullptr) && got > 0) held.append(buffer, got);
    // The loop above ends on a failed read as well as on an empty one, so one more read is made to
    // get a definite failure and its error code.
    if (!ReadFile(port.handle, buffer, sizeof buffer, &got, nullptr)) error = GetLastError();
  });
  EXPECT_EQ(held, "held");
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_DEVICE_REMOVED));
  closePort(phone, port.handle);
  EXPECT_EQ(openPort(phone).error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(GpsCommands, AHostDeviceIsNoVirtualPortAndIsUnpluggedAtShutdown) {
  int master = -1;
  int slave = -1;
  char name[256] = {};
  // A pseudo-terminal serves as the host's serial device, with its path in name. The test keeps
  // both ends open until the phone has finished.
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  {
    ScriptedPhone phone({.gps = GpsSource{GpsSource::Kind::Tty, name}});
    const ScriptRun run = phone.run("gps feed-paced x\n");
    EXPECT_EQ(run.status, kScriptFailed);
    EXPECT_TRUE(run.reported(std::string("the GPS is the host device ") + name + ", not the virtual port"))
        << run.errorText();
    // The phone's shutdown joins the device's reading thread.
    phone.finish();
  }
  close(slave);
  close(master);
}

// Covers both kinds of source that need a host path. The error has to contain that path, so that
// the user can tell what could not be opened.
TEST(GpsCommands, ABootWithAnUnreadableReceiverFails) {
  kelo::test::TempDir dir;
  for (const GpsSource& source :
       {GpsSource{GpsSource::Kind::Replay, dir.path() / "missing.log"},
        GpsSource{GpsSource::Kind::Tty, dir.path() / "no-tty"}}) {
    DeviceOptions options;
    options.deviceDir = dir.path() / "device";
    options.gps = source;
    const auto booted = Device::boot(options);
    EXPECT_FALSE(booted.device) << source.path;
    EXPECT_NE(booted.error.find(source.path.string()), std::string::npos) << booted.error;
  }
}

}  // namespace
}  // namespace kelo::sim::test
