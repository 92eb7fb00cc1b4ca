// The kelo-phone program itself, run as a user runs it: its options, exit
// statuses and messages, scripts from files and standard input, the debug log
// copy, a registry that cannot be read, and the headless visit that `make run`
// shows without a display.
#include <gtest/gtest.h>

#include <pty.h>
#include <unistd.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "display/png_image.h"
#include "support/host_files.h"
#include "support/temp_phone.h"

namespace kelo::sim {
namespace {

namespace fs = std::filesystem;
using kelo::test::readFile;
using kelo::test::writeFile;

// What one run of the program left behind. A status of -1 means there was no normal exit to read,
// so it can't be mistaken for the 0, 1 or 2 that the tests expect.
struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs kelo-phone in folder with the arguments (already quoted for the shell)
// and, when given, the text on its standard input. No display is set, so it is
// headless whatever it is asked, unless environment (NAME=value ...) sets one.
class KeloPhone : public ::testing::Test {
 protected:
  // Goes through a shell that first enters the test's folder, so relative paths in the arguments
  // resolve there. Calls within one test share that folder: the device folder and the scripts stay
  // for the next run, while stdin.txt, stdout.txt and stderr.txt are overwritten. Without input
  // the program gets an empty file, so reading standard input ends at once instead of waiting on
  // the terminal.
  Result run(const std::string& arguments, const std::string& input = "", const std::string& environment = "") {
    writeFile(dir_.path() / "stdin.txt", input);
    // env removes the two display variables before it applies the assignments after them, so a
    // DISPLAY given in environment still takes effect.
    const std::string command = "cd '" + dir_.path().string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY " +
                                environment + " '" + KELO_PHONE_EXECUTABLE + "' " + arguments +
                                " < stdin.txt > stdout.txt 2> stderr.txt";
    // system() returns a wait status, not the exit code, so it has to be taken apart with the wait
    // macros. An exit code of 2, for instance, arrives as 512 on Linux.
    const int raw = std::system(command.c_str());
    Result result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = readFile(dir_.path() / "stdout.txt");
    result.err = readFile(dir_.path() / "stderr.txt");
    return result;
  }
  const fs::path& dir() const { return dir_.path(); }

 private:
  // GoogleTest builds a new fixture object for each test, so no test sees the device folder or
  // registry of another.
  kelo::test::TempDir dir_;
};

TEST_F(KeloPhone, HelpDescribesTheOptionsAndKeys) {
  const Result result = run("--help");
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.out.find("Usage: kelo-phone"), std::string::npos);
  EXPECT_NE(result.out.find("Space              the camera's shutter button"), std::string::npos);
  EXPECT_NE(result.out.find("--mute"), std::string::npos);
}

// The cases vary the display, --mute and the audio driver one against the other. The warning is
// expected only where a window, sound and a missing driver come together; each of the other three
// takes one of these away, which shows that the audio device isn't even tried when headless or
// muted.
TEST_F(KeloPhone, OnlyAWindowWithSoundOpensTheAudioDevice) {
  // SDL's dummy video gives a window without a display; an audio driver that
  // does not exist stands for a host without an audio device. The leak checker
  // of a sanitized build is told of the message bus library's own leak.
  const std::string window = "DISPLAY=:kelo-test SDL_VIDEODRIVER=dummy LSAN_OPTIONS=suppressions='" +
                             std::string(KELO_SIM_WINDOW_LEAKS) + "' ";
  struct SoundCase {
    const char* name;
    std::string environment;
    const char* arguments;
    bool warned;  // "running without sound", once
  };
  const SoundCase cases[] = {
      {"window, no audio device", window + "SDL_AUDIODRIVER=kelo-no-such-driver", "", true},
      {"window, muted", window + "SDL_AUDIODRIVER=kelo-no-such-driver", "--mute", false},
      {"headless", "SDL_AUDIODRIVER=kelo-no-such-driver", "", false},
      {"window, dummy audio device", window + "SDL_AUDIODRIVER=dummy", "", false},
  };
  writeFile(dir() / "short.txt", "wait 50\n");
  for (const SoundCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Result result = run(std::string("--device phone --script short.txt ") + c.arguments, "", c.environment);
    EXPECT_EQ(result.status, 0) << result.err;
    const size_t warning = result.err.find("running without sound");
    // Compares in both directions: a missing warning fails the first case, an unexpected one fails
    // the other three.
    EXPECT_EQ(warning != std::string::npos, c.warned) << result.err;
    if (warning != std::string::npos) {
      // Searching from one character past the first hit can only find a second warning, which
      // would mean that it is repeated.
      EXPECT_EQ(result.err.find("running without sound", warning + 1), std::string::npos) << result.err;
    }
  }
}

// One argument of each kind: an unknown option, a value outside the allowed set and an option with
// its value left out. Status 2 is kept for lines that can't be parsed; a boot or a script that
// fails gives 1.
TEST_F(KeloPhone, AUsageErrorExitsWithTwo) {
  for (const char* arguments : {"--bogus", "--clock sometimes", "--script"}) {
    SCOPED_TRACE(arguments);
    const Result result = run(arguments);
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("kelo-phone --help lists the options"), std::string::npos) << result.err;
  }
}

// The script lies in a subfolder while the program runs one level up, which tells the two bases
// apart: the picture must land in scripts/, beside the script, but the device folder in the
// current folder. --headless is left out on purpose, as the missing display alone has to lead
// there.
TEST_F(KeloPhone, RunsAScriptFileHeadlessWithItsFilesBesideIt) {
  writeFile(dir() / "scripts" / "shot.txt", "wait 1000\nscreenshot shot.png\n");
  const Result result = run("--device phone --script scripts/shot.txt");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.err.find("no display"), std::string::npos) << result.err;
  EXPECT_TRUE(fs::exists(dir() / "scripts" / "shot.png"));
  EXPECT_NE(result.out.find("screenshot=" + (dir() / "scripts" / "shot.png").string()), std::string::npos);
  EXPECT_TRUE(fs::is_directory(dir() / "phone" / "My Documents" / "My Pictures"));
}

TEST_F(KeloPhone, AFailingScriptNamesItsLineAndExitsWithOne) {
  writeFile(dir() / "fail.txt", "# first\ncard remove\nscreenshot never.png\n");
  const Result result = run("--headless --device phone --script fail.txt");
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("fail.txt:2: card remove: no card is in"), std::string::npos) << result.err;
  EXPECT_FALSE(fs::exists(dir() / "never.png"));
}

// The faulty third line would be refused before anything ran if the whole input were checked
// first; piped.png proves that it isn't. Messages call this script "stdin", as it has no file
// name.
TEST_F(KeloPhone, AScriptFromStandardInputRunsInTheCurrentFolder) {
  const Result result = run("--headless --device phone --script -", "wait 5\nscreenshot piped.png\nbogus\nwait 1\n");
  EXPECT_EQ(result.status, 1);
  // Line by line: what came before the faulty line ran.
  EXPECT_TRUE(fs::exists(dir() / "piped.png"));
  EXPECT_NE(result.err.find("stdin:3: unknown command 'bogus'"), std::string::npos) << result.err;
}

TEST_F(KeloPhone, TheGpsReceiverComesFromTheCommandLine) {
  // With a replayed log the gps commands work: the first feed takes its place.
  writeFile(dir() / "walk.log", "# a walk\n$GPRMC,090000,A,4723.55,N,00832.586,E,0,0,010626,,,A*7C\r\n");
  // The doubled backslashes put the two-character escapes \r and \n into the file, so it is the
  // script's own parser that turns them into a line end.
  writeFile(dir() / "feed.txt", "gps feed \"$GPRMC,1\\r\\n\"\ngps none\ngps default\n");
  Result result = run("--device phone --gps replay:walk.log --script feed.txt");
  EXPECT_EQ(result.status, 0) << result.err;

  // The same script now fails at its first line, because "gps feed" needs a receiver that is
  // already plugged in.
  result = run("--device phone --gps none --script feed.txt");
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("feed.txt:1: gps feed: no GPS receiver is plugged in"), std::string::npos) << result.err;

  // A log that can't be opened is reported as a failed boot, without a script line, since the
  // receiver is attached before the script starts.
  result = run("--device phone --gps replay:missing.log --script feed.txt");
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("did not boot: --gps replay:missing.log"), std::string::npos) << result.err;

  writeFile(dir() / "comments.log", "# nothing but this\n");
  result = run("--device phone --gps replay:comments.log --script feed.txt");
  EXPECT_EQ(result.status, 1) << "a log of comments only sends nothing";

  result = run("--device phone --gps tty:" + (dir() / "walk.log").string() + " --script feed.txt");
  EXPECT_EQ(result.status, 1) << "a plain file is no terminal";

  // "serial" is no known kind of source, so this is a usage error with status 2. The sources above
  // parse well and fail only when they are opened, which gives 1.
  result = run("--gps serial");
  EXPECT_EQ(result.status, 2);

  int leader = -1;
  int follower = -1;
  // Both ends stay open until the run is over. ttyname needs the follower's descriptor, and with
  // the leader closed the terminal would be hung up before the program could use it.
  ASSERT_EQ(openpty(&leader, &follower, nullptr, nullptr, nullptr), 0);
  writeFile(dir() / "wait.txt", "wait 100\n");
  result = run("--device phone --gps tty:" + std::string(ttyname(follower)) + " --script wait.txt");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.err.find("warning: --gps tty: sends in host time"), std::string::npos) << result.err;
  close(follower);
  close(leader);
}

TEST_F(KeloPhone, BadHostInputIsRefusedByNameAndTheRegistryIsKept) {
  fs::create_directories(dir() / "adir");
  // Opening a FIFO for reading normally blocks until a writer comes, and /dev/zero never ends. The
  // program therefore has to look at the kind of file before it reads, or these cases would hang
  // the test.
  ASSERT_EQ(mkfifo((dir() / "fifo").c_str(), 0600), 0);
  writeFile(dir() / "noop.txt", "wait 1\n");
  writeFile(dir() / "gps-dir.txt", "gps file adir\n");
  writeFile(dir() / "gps-zero.txt", "gps file /dev/zero\n");
  writeFile(dir() / "shot-root.txt", "screenshot /\n");
  writeFile(dir() / "shot-dir.txt", "screenshot adir\n");
  const struct {
    std::string arguments;
    int status;
    std::string says;
  } cases[] = {
      {"--gps replay:adir --script noop.txt", 1, "cannot read the NMEA log adir: it is a folder, not a regular file"},
      {"--gps replay:/dev/zero --script noop.txt", 1, "/dev/zero: it is a character device"},
      {"--gps replay:fifo --script noop.txt", 1, "cannot read the NMEA log fifo: it is a FIFO"},
      {"--script gps-dir.txt", 1, "gps-dir.txt:1: gps file: cannot read the NMEA log "},
      {"--script gps-zero.txt", 1, "gps-zero.txt:1: gps file: cannot read the NMEA log /dev/zero: it is a character"},
      {"--script adir", 1, "cannot read the script adir: it is a folder"},
      {"--script shot-root.txt", 1, "shot-root.txt:1: screenshot /: / names a folder, not a file"},
      {"--script shot-dir.txt", 1, "names a folder, not a file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    // A fresh device folder for each case, so that a registry.reg found afterwards was saved by
    // this run and not by an earlier one.
    fs::remove_all(dir() / "phone");
    const Result result = run("--headless --device phone " + c.arguments);
    EXPECT_EQ(result.status, c.status);
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    // adir is shared by all cases and must stay empty throughout, so a screenshot or temporary
    // file written into it fails the case that left it.
    EXPECT_TRUE(fs::is_empty(dir() / "adir")) << "nothing is left in the folder named";
    // A script that fails still shuts the phone down with its registry saved.
    if (c.arguments.find(".txt") != std::string::npos && c.arguments.find("--gps") == std::string::npos) {
      // Reached by the four cases whose script starts and then fails at a command. The --gps cases
      // are left out because they fail at boot, and "--script adir" because there is no script to
      // run.
      EXPECT_TRUE(fs::exists(dir() / "phone" / "registry.reg"));
    }
  }
}

// If --device took the next word blindly, the phone would be set up in a folder called
// "--headless" and the option itself would be lost. The last check makes sure that no such folder
// was made.
TEST_F(KeloPhone, AnOptionValueThatLooksLikeAnOptionIsRefused) {
  const Result result = run("--headless --device --headless --script -", "wait 1\n");
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find("--device needs a value, and '--headless' looks like an option"), std::string::npos)
      << result.err;
  EXPECT_FALSE(fs::exists(dir() / "--headless"));
}

TEST_F(KeloPhone, ADeviceFolderThatCannotBeWrittenIsToldOfAndFailsTheRun) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not hold for root";
  writeFile(dir() / "noop.txt", "wait 1\n");
  // This first run creates the device folder while it can still be written, so the second one
  // meets an existing phone that it can't save to, not a folder that it can't create.
  ASSERT_EQ(run("--headless --device phone --script noop.txt").status, 0);
  // Gives the second run a changed setting, so there is something to lose when the registry can't
  // be saved.
  writeFile(dir() / "set.reg", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\KELO\\CAMERA]\n\"GPS\"=dword:00000001\n");
  writeFile(dir() / "set.txt", "reg import set.reg\n");
  fs::permissions(dir() / "phone", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  const Result result = run("--headless --device phone --script set.txt");
  // Put back before any check, so a failed expectation can't leave a folder whose entries can't be
  // removed.
  fs::permissions(dir() / "phone", fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("cannot be written (Permission denied): no picture, clip or setting will be kept"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("kelo-phone: the registry could not be saved"), std::string::npos) << result.err;
}

TEST_F(KeloPhone, AScriptThatEndsUnderARunningCameraShutsEveryProgramDown) {
  // Asked to leave, the camera opens Pictures, which keeps running until closed.
  writeFile(dir() / "leave.txt", "launch camera\nwait-until window ClsKeloCamera\nwait 2000\n");
  // The script ends with the camera still open, so the shutdown has to close it and whatever it
  // starts on leaving. Status 0 alone wouldn't show that this went well; the checks below also
  // want no word of leftover threads in the log or on standard error.
  const Result result = run("--headless --device phone --script leave.txt");
  EXPECT_EQ(result.status, 0) << result.err;
  const std::string log = readFile(dir() / "phone" / "debuglog.txt");
  EXPECT_EQ(log.find("shutdown: joining threads still running"), std::string::npos) << log;
  EXPECT_EQ(result.err.find("still running"), std::string::npos) << result.err;
}

TEST_F(KeloPhone, AnUnreadableRegistryStopsTheBootUntilItIsReset) {
  writeFile(dir() / "phone" / "registry.reg", "not a registry at all\n");
  writeFile(dir() / "noop.txt", "wait 1\n");
  Result result = run("--headless --device phone --script noop.txt");
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("did not boot"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("--reset-registry"), std::string::npos) << result.err;
  // The refused boot must leave the file byte for byte as it was, as the user may want to repair
  // it. The second run then finds the same broken file and moves it aside under --reset-registry
  // instead of deleting it.
  EXPECT_EQ(readFile(dir() / "phone" / "registry.reg"), "not a registry at all\n");

  result = run("--headless --device phone --reset-registry --script noop.txt");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(readFile(dir() / "phone" / "registry.reg.broken"), "not a registry at all\n");
  EXPECT_NE(result.err.find("was moved to " + (dir() / "phone" / "registry.reg.broken").string()), std::string::npos)
      << result.err;
}

TEST_F(KeloPhone, TheHeadlessVisitOfMakeRunLeavesAScreenshotAndTheLog) {
  const fs::path script = fs::path(KELO_SIM_SCRIPTS_DIR) / "headless-visit.txt";
  // Screenshots are written beside the script, so running a copy keeps headless-visit.png in the
  // test's folder and out of the source tree.
  fs::copy_file(script, dir() / "visit.txt");
  const Result result = run("--device phone --script visit.txt --log visit.log");
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("visit-end result="), std::string::npos) << result.out;
  const auto image = readPng(dir() / "headless-visit.png");
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 240);
  EXPECT_EQ(image->height, 320);
  // The debug output, copied as the phone wrote it (the device folder keeps its own).
  const std::string log = readFile(dir() / "visit.log");
  EXPECT_NE(log.find("VK_ESCAPE down from Camera application"), std::string::npos) << log;
  // Looks for just the first line of the copy in the phone's own log, which is enough to show that
  // both got the same output without asking that the files be equal.
  EXPECT_NE(readFile(dir() / "phone" / "debuglog.txt").find(log.substr(0, log.find('\n'))), std::string::npos);
}

}  // namespace
}  // namespace kelo::sim
