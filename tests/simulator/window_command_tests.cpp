// The commands that reach the camera's window: keys, taps, the shutter button,
// sent and posted messages, waits for windows, screenshots of what a window
// drew, and the end of a visit when the phone finishes. The stand-in camera
// (capture_module, visit "window") shows a red window of the camera's class and
// prints the input it gets.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "camera_host.h"
#include "debug/debug_log.h"
#include "display/png_image.h"
#include "kernel/kernel.h"
#include "script_harness.h"
#include "shell/shell_state.h"

namespace kelo::sim::test {
namespace {

ScriptedPhoneOptions withCaptureModule() {
  ScriptedPhoneOptions options;
  options.installCaptureModule = true;
  return options;
}

constexpr const char* kShowWindow =
    "launch camera text window\n"
    "wait-until window ClsKeloCamera\n"
    "wait-until log \"test-window: shown\"\n";

// Each expected text must appear in a later line of the debug output than the one before.
void expectInOrder(DebugLog& log, const std::vector<std::string>& expected) {
  // A single copy is searched, so lines logged later do not count. Callers let the script wait
  // before they come here.
  const auto lines = log.snapshot();
  size_t at = 0;
  for (const auto& text : expected) {
    while (at < lines.size() && lines[at].find(text) == std::string::npos) ++at;
    // Stops this helper at the first missing text; the calling test itself goes on.
    ASSERT_LT(at, lines.size()) << "missing, or out of order: " << text;
    // Steps past the matched line, so two equal texts need two lines.
    ++at;
  }
}

// key gives a down and an up message, keydown and keyup one of them. The tap packs y into the high
// word and x into the low word: 20 is 0x14 and 10 is 0x0A, hence 0x0014000A. The end key is
// expected as 0x73, which is VK_F4 and not VK_END. The blank after a wParam ends the number, so
// "0x1 " cannot match 0x1B.
TEST(WindowCommands, KeysTapsAndTheShutterReachTheCamerasWindow) {
  ScriptedPhone phone(withCaptureModule());
  const ScriptRun run = phone.run(std::string(kShowWindow) +
                                  "key enter\n"
                                  "keydown left\n"
                                  "keyup left\n"
                                  "key end\n"
                                  "key escape\n"
                                  "tap 10 20\n"
                                  "shutter press\n"
                                  "shutter release\n"
                                  "wait 10\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  expectInOrder(phone.phone().debug(), {
                                           "message 0x0100 wParam 0xD ",
                                           "message 0x0101 wParam 0xD ",
                                           "message 0x0100 wParam 0x25 ",
                                           "message 0x0101 wParam 0x25 ",
                                           "message 0x0100 wParam 0x73 ",
                                           "message 0x0101 wParam 0x73 ",
                                           "message 0x0100 wParam 0x1B ",
                                           "message 0x0101 wParam 0x1B ",
                                           "message 0x0201 wParam 0x1 lParam 0x0014000A",
                                           "message 0x0202 wParam 0x0 lParam 0x0014000A",
                                           "message 0x046E wParam 0x0 ",
                                           "message 0x046E wParam 0x1 ",
                                       });
}

// The two bytes C3 A9 are one UTF-8 character and must arrive as a single WM_CHAR with 0xE9, not
// as two messages.
TEST(WindowCommands, TypeSendsEachCharacterAsWmCharToTheFocusWindow) {
  ScriptedPhone phone(withCaptureModule());
  const ScriptRun run = phone.run(std::string(kShowWindow) + "type \"4 \xc3\xa9\"\nwait 10\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  expectInOrder(phone.phone().debug(), {
                                           "message 0x0102 wParam 0x34 ",
                                           "message 0x0102 wParam 0x20 ",
                                           "message 0x0102 wParam 0xE9 ",
                                       });
  // Characters alone: no key went down.
  for (const auto& line : phone.phone().debug().snapshot()) {
    // 0x34 is the code of the character 4 and also the virtual key of the digit, so a key press
    // sent by mistake would show up as exactly this text.
    EXPECT_EQ(line.find("message 0x0100 wParam 0x34 "), std::string::npos) << line;
  }
}

// In the WM_HOTKEY lParam the high word is the key, 0x70 for F1 and 0x71 for F2, and the low word
// tells press (0) from release (0x1000).
TEST(WindowCommands, TheSoftKeysGoThroughTheMenuBarWhenThereIsOne) {
  struct Case {
    const char* visit;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      // The bar hands them to its window as WM_HOTKEY, press and release.
      {"window-menubar",
       {"message 0x0312 wParam 0x70 lParam 0x00700000", "message 0x0312 wParam 0x70 lParam 0x00701000",
        "message 0x0312 wParam 0x71 lParam 0x00710000", "message 0x0312 wParam 0x71 lParam 0x00711000"}},
      // Without a bar they are keys like any other.
      {"window",
       {"message 0x0100 wParam 0x70 ", "message 0x0101 wParam 0x70 ", "message 0x0100 wParam 0x71 ",
        "message 0x0101 wParam 0x71 "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.visit);
    // A new phone for each case, so the log of the first cannot satisfy the second.
    ScriptedPhone phone(withCaptureModule());
    const ScriptRun run = phone.run(std::string("launch camera text ") + c.visit +
                                    "\nwait-until log \"test-window: shown\"\nkey f1\nkey f2\nwait 10\n");
    ASSERT_EQ(run.status, kScriptDone) << run.errorText();
    expectInOrder(phone.phone().debug(), c.expected);
  }
}

TEST(WindowCommands, SendPrintsTheAnswerAndPostDelivers) {
  ScriptedPhone phone(withCaptureModule());
  const ScriptRun run = phone.run(std::string(kShowWindow) +
                                  "send ClsKeloCamera 0x8001\n"
                                  "post clskelocamera 1002 1001\n"
                                  "wait-until gone ClsKeloCamera\n"
                                  "wait 10\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  EXPECT_TRUE(run.printed("send-result=42"));
  EXPECT_TRUE(phone.phone().debug().contains("test-window: asked to leave, wParam 1001"));
  EXPECT_TRUE(run.printed("visit-end result=0x00000005 file="));
}

TEST(WindowCommands, MessagesToAMissingWindowFail) {
  ScriptedPhone phone;
  for (const char* line : {"send Nobody 1", "post Nobody 1 2 3", "shutter press"}) {
    SCOPED_TRACE(line);
    const ScriptRun run = phone.run(std::string("wait 1\n") + line + "\n");
    EXPECT_EQ(run.status, kScriptFailed);
    EXPECT_TRUE(run.reported("script:2: ")) << run.errorText();
    EXPECT_TRUE(run.reported("there is no window of that class")) << run.errorText();
  }
}

// The limit belongs to the fourth script line, after the three of kShowWindow.
TEST(WindowCommands, WaitUntilGoneTimesOutWhileTheWindowStays) {
  ScriptedPhone phone(withCaptureModule());
  const ScriptRun run = phone.run(std::string(kShowWindow) + "wait-until gone ClsKeloCamera timeout 3000\n");
  EXPECT_EQ(run.status, kScriptFailed);
  EXPECT_TRUE(run.reported("script:4: wait-until gone ClsKeloCamera: timed out after 3000 ms")) << run.errorText();
}

TEST(WindowCommands, TheScreenshotShowsWhatTheWindowDrew) {
  ScriptedPhone phone(withCaptureModule());
  const ScriptRun run = phone.run(std::string(kShowWindow) + "wait 100\nscreenshot red.png\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  const auto image = readPng(phone.hostDir() / "red.png");
  ASSERT_TRUE(image);
  // First pixel, middle and last pixel of a 240x320 screen, so a picture that is shifted or cut
  // short is noticed.
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{120, 160}, std::pair{239, 319}}) {
    const uint8_t* pixel = image->at(x, y);
    // Red has a lower bound instead of 255, which leaves room for a display with fewer colour
    // bits: full red in five bits, shifted up to eight, is 248.
    EXPECT_GT(pixel[0], 240) << x << "," << y;
    EXPECT_EQ(pixel[1], 0) << x << "," << y;
    EXPECT_EQ(pixel[2], 0) << x << "," << y;
  }
}

// The visit is still open when the script ends. finish asks the window to leave, and unlike a
// visit without a window this counts as no error.
TEST(WindowCommands, FinishingAsksTheCameraToLeave) {
  ScriptedPhone phone(withCaptureModule());
  ASSERT_EQ(phone.run(kShowWindow).status, kScriptDone);
  const ScriptRun end = phone.finish();
  EXPECT_TRUE(end.errors.empty()) << end.errorText();
  EXPECT_TRUE(end.printed("visit-end result=0x00000005 file="));
  EXPECT_TRUE(phone.phone().debug().contains("test-window: asked to leave, wParam 1001"));
}

// Here no launch command knows of the visit: a separate program makes the call itself, so the
// session has to find the camera by its window. The visit's result is the program's exit code,
// which is how the test sees it.
TEST(WindowCommands, FinishingAlsoEndsAVisitThatAnotherProgramStarted) {
  ScriptedPhone phone(withCaptureModule());
  ProgramTable& programs = ShellState::of(phone.phone()).programs();
  ASSERT_TRUE(programs.add(u"\\Windows\\other.exe", [](const std::u16string&) {
    // Zeroed first, so the fields that are not set below reach the library as 0 or null.
    SHCAMERACAPTURE record = {};
    record.cbSize = sizeof(record);
    wcscpy(record.szFile, u"window");
    return static_cast<int>(programs::callCameraCapture(record, 2));
  }));
  const auto started = programs.start(u"\\Windows\\other.exe", u"");
  ASSERT_EQ(started.error, 0u);
  ASSERT_EQ(phone.run("wait-until window ClsKeloCamera\n").status, kScriptDone);

  DWORD exitCode = 0;
  // The handle calls belong to the simulated platform and are made on a phone thread; the exit
  // code comes out through the reference capture.
  phone.onPhoneThread([&] {
    EXPECT_TRUE(phone.session().endVisits());
    // The window is gone; the process ends when the entry has returned.
    EXPECT_EQ(WaitForSingleObject(started.started.process, 5000), WAIT_OBJECT_0);
    GetExitCodeProcess(started.started.process, &exitCode);
    // The handles returned by start are closed here, after their last use.
    CloseHandle(started.started.process);
    CloseHandle(started.started.thread);
  });
  EXPECT_EQ(exitCode, 5u);
  EXPECT_TRUE(phone.phone().debug().contains("test-window: asked to leave, wParam 1001"));
  const ScriptRun end = phone.finish();
  EXPECT_TRUE(end.errors.empty()) << end.errorText();
}

// The stubborn window ignores the request, so finish waits and then destroys it. The order of the
// two log lines shows that it was asked first, and the phone's own clock shows that it got at
// least kLeaveWaitMs.
TEST(WindowCommands, ACameraThatStaysIsClosedAfterItsTime) {
  ScriptedPhone phone(withCaptureModule());
  ASSERT_EQ(phone.run("launch camera text window-stubborn\nwait-until window ClsKeloCamera\n").status, kScriptDone);
  const auto before = phone.phone().kernel().clock().sinceBoot();
  const ScriptRun end = phone.finish();
  EXPECT_TRUE(end.errors.empty()) << end.errorText();
  EXPECT_TRUE(end.printed("visit-end result=0x00000005 file="));
  expectInOrder(phone.phone().debug(), {"test-window: asked to leave, wParam 1001", "test-window: destroyed"});
  EXPECT_GE(phone.phone().kernel().clock().sinceBoot() - before, std::chrono::milliseconds(Session::kLeaveWaitMs));
}

}  // namespace
}  // namespace kelo::sim::test
