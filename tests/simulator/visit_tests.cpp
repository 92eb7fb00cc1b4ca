// Camera visits started by scripts: the host "\Windows\Camera.exe" and the
// simulated caller, against the tests' stand-in Snapcore.dll (capture_module),
// which prints the record it receives.
#include <gtest/gtest.h>

#include <aygshell.h>

#include <string>

#include "camera_host.h"
#include "debug/debug_log.h"
#include "kernel/kernel.h"
#include "script_harness.h"
#include "shell/shell_state.h"
#include "support/temp_phone.h"

namespace kelo::sim::test {
namespace {

ScriptedPhoneOptions withCaptureModule() {
  ScriptedPhoneOptions options;
  options.installCaptureModule = true;
  return options;
}

// Computed, not written out, because the structure holds pointers and its size therefore depends
// on the build.
const std::string kRecordSize = std::to_string(sizeof(SHCAMERACAPTURE));

TEST(Visit, TheHostRunsAStandAloneVisitWithAZeroedRecord) {
  ScriptedPhone phone(withCaptureModule());
  // The log line shows only that the record has arrived. The further 2500 ms of phone time let the
  // visit end, so that its visit-end line is there to check.
  const ScriptRun run = phone.run(
      "launch camera\n"
      "wait-until log test-capture:\n"
      "wait 2500\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  EXPECT_TRUE(phone.phone().debug().contains("test-capture: mode=0 cbSize=" + kRecordSize +
                                             " file= dir=(null) name=(null) quality=0 types=0 size=0x0 limit=0 "
                                             "capture=0"));
  EXPECT_TRUE(run.printed("visit-end result=0x00000000 file=\\My Documents\\My Pictures\\")) << run.lines.size();
  // Started through the shell, like any other program.
  const auto starts = ShellState::of(phone.phone()).programs().starts();
  // An ASSERT, because starts[0] below would be out of range on an empty list.
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].path, programs::kCameraHostPath);
  EXPECT_EQ(starts[0].commandLine, u"");
}

TEST(Visit, TheCallerFillsTheRecordFromTheArguments) {
  ScriptedPhone phone(withCaptureModule());
  // The file is awaited first, then 10 ms more for the visit to return and report its end.
  const ScriptRun run = phone.run(
      "launch camera mode 2 text \"for Kelo\" video+audio size 176x144 dir \"\\My Documents\" name clip.3gp "
      "limit 30 quality 2\n"
      "wait-until file \"\\My Documents\\My Pictures\\clip.3gp\"\n"
      "wait 10\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  // The words become fields of the record: "text" fills file, "video+audio" arrives as
  // types=65535, and "limit 30" as limit=30.
  EXPECT_TRUE(phone.phone().debug().contains("test-capture: mode=2 cbSize=" + kRecordSize +
                                             " file=for Kelo dir=\\My Documents name=clip.3gp quality=2 types=65535 "
                                             "size=176x144 limit=30 capture=2"));
  EXPECT_TRUE(run.printed("visit-end result=0x00000000 file=\\My Documents\\My Pictures\\clip.3gp"));
}

TEST(Visit, WithoutTheCameraLibraryTheVisitEndsWithTheLoadersError) {
  ScriptedPhone phone;  // no Snapcore.dll on this phone
  // Without arguments the visit goes through the camera host; with them the simulated caller makes
  // it. Both must report the same error.
  const ScriptRun run = phone.run("launch camera\nlaunch camera mode 1 text abc\nwait 10\n");
  // A failed visit is a result to print and not a script error, so the script still runs to its
  // end.
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  // ERROR_MOD_NOT_FOUND as an HRESULT; the caller's record comes back as it went.
  EXPECT_TRUE(run.printed("visit-end result=0x8007007E file="));
  EXPECT_TRUE(run.printed("visit-end result=0x8007007E file=abc"));
}

TEST(Visit, TheFocusButtonSignalsTheCamerasEvents) {
  ScriptedPhone phone(withCaptureModule());
  // The wait for the log line comes before the press because focus fails when the camera's events
  // don't exist yet.
  const ScriptRun run = phone.run(
      "launch camera text focus\n"
      "wait-until log \"waiting for the focus button\"\n"
      "focus press\n"
      "focus release\n"
      "focus done\n"
      "wait-until log \"CameraAPFocusDone signalled\"\n"
      "wait 1\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  EXPECT_TRUE(phone.phone().debug().contains("test-capture: CameraAPFocusButtonTrigger signalled"));
  EXPECT_TRUE(phone.phone().debug().contains("test-capture: CameraAPFocusButtonReleased signalled"));
  EXPECT_TRUE(run.printed("visit-end result=0x00000005 file="));
}

TEST(Visit, WaitUntilLogTakesEachLineOnce) {
  ScriptedPhone phone(withCaptureModule());
  // The first wait uses up the line that prints the record. The second, though worded the same,
  // needs a later line, and none comes.
  const ScriptRun run = phone.run(
      "launch camera mode 1\n"
      "wait-until log test-capture: timeout 5000\n"
      "wait-until log test-capture: timeout 5000\n");
  EXPECT_EQ(run.status, kScriptFailed);
  // The double colon is right: the first belongs to the text searched for, the second to the error
  // message.
  EXPECT_TRUE(run.reported("script:3: wait-until log test-capture:: timed out after 5000 ms")) << run.errorText();
}

TEST(Visit, FinishingStopsAVisitThatIsStillRunning) {
  ScriptedPhone phone(withCaptureModule());
  // The script ends while the visit still waits for a button that is never pressed. A script that
  // is done doesn't mean its visit is over.
  const ScriptRun run = phone.run("launch camera text focus\nwait-until log \"waiting for the focus button\"\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  EXPECT_TRUE(phone.device().visitRunning());
  // The stand-in has no window to ask; the shutdown ends its waits instead.
  const ScriptRun end = phone.finish();
  // finish() returns a run of its own, so what the shutdown reports is looked for there and not in
  // the script's output.
  EXPECT_TRUE(end.reported("a camera visit is still running")) << end.errorText();
  EXPECT_TRUE(end.printed("visit-end result=0x00000005"));
}

TEST(Visit, RunScriptBootsRunsAndFinishes) {
  // The 3000 ms let the visit end by itself, before the finish that would otherwise stop it.
  const ScriptResult result = runScript("launch camera mode 2 name pic.jpg\nwait 3000\n", withCaptureModule());
  ASSERT_EQ(result.run.status, kScriptDone) << result.run.errorText();
  EXPECT_TRUE(result.run.printed("visit-end result=0x00000000 file=\\My Documents\\My Pictures\\pic.jpg"));
  // The result holds on to the phone, so its files can still be examined after the run.
  EXPECT_TRUE(std::filesystem::exists(result.phone->root() / "My Documents" / "My Pictures" / "pic.jpg"));
}

struct CommandLineCase {
  const char16_t* commandLine;
  const char* logged;
};

TEST(CameraHost, RefusesOtherCommandLinesWithExitCodeOne) {
  // The Pictures starts need a decimal window handle.
  const CommandLineCase cases[] = {{u"-bogus", "Camera host: unknown command line \"-bogus\""},
                                   {u"PICTURES:", "Camera host: unknown command line \"PICTURES:\""},
                                   {u"  PICKER:7x7 ", "Camera host: unknown command line \"PICKER:7x7\""},
                                   {u"PICKER:-5", "Camera host: unknown command line \"PICKER:-5\""},
                                   {u"PICTURES:99999999999", "Camera host: unknown command line \"PICTURES:99999999999\""}};
  // One phone serves all cases. Its log grows, but each message quotes its own command line, so an
  // earlier case can't satisfy a later check.
  kelo::test::TempPhone phone;
  for (const CommandLineCase& c : cases) {
    SCOPED_TRACE(c.logged);
    Kernel& kernel = phone.kernel();
    const std::u16string commandLine = c.commandLine;
    const auto process = kernel.createProcess(programs::kCameraHostPath, commandLine);
    uint32_t error = 0;
    Kernel::ThreadStart start;
    // The thread is tied to the new process by its id, so that the value its body returns can be
    // read as that process's exit code.
    start.processId = process.id;
    start.body = [commandLine] { return programs::cameraHostMain(commandLine); };
    ASSERT_TRUE(kernel.startThread(std::move(start), error)) << error;
    // The exit code means something only once the process has ended, so the wait must come before
    // it is read.
    ASSERT_EQ(WaitForSingleObject(process.handle, 10000), WAIT_OBJECT_0);
    DWORD exitCode = 0;
    ASSERT_TRUE(GetExitCodeProcess(process.handle, &exitCode));
    EXPECT_EQ(exitCode, 1u);
    EXPECT_TRUE(phone.phone().debug().contains(c.logged));
    CloseHandle(process.handle);
  }
}

}  // namespace
}  // namespace kelo::sim::test
