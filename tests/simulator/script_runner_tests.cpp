// Scripts run headless against a phone in a temporary folder, on the virtual
// clock: the commands that act on the platform, and how a failure stops a script.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "debug/debug_log.h"
#include "display/png_image.h"
#include "files/file_system.h"
#include "hardware/phone_hardware.h"
#include "kernel/kernel.h"
#include "power/device_services.h"
#include "registry/registry.h"
#include "script_harness.h"
#include "support/host_files.h"

namespace kelo::sim::test {
namespace {

namespace fs = std::filesystem;
using kelo::test::readFile;
using kelo::test::writeFile;

// Phone time since boot, cut down to whole milliseconds. Tests read it before and after a script
// and compare the difference, so the time that booting took doesn't matter.
int64_t phoneMilliseconds(ScriptedPhone& phone) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(phone.phone().kernel().clock().sinceBoot()).count();
}

TEST(ScriptRunner, WaitMovesThePhonesClockAndNotTheWall) {
  ScriptedPhone phone;
  const int64_t before = phoneMilliseconds(phone);
  // Wall time is measured only to show that the wait was not a real one: ten
  // minutes of phone time must pass far sooner than ten minutes.
  const auto wallStart = std::chrono::steady_clock::now();
  const ScriptRun run = phone.run("wait 600000\nwait 250\n");
  const auto wall = std::chrono::steady_clock::now() - wallStart;
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  // 600000 + 250. The match is exact, so starting the script and moving from line to line must
  // cost no phone time.
  EXPECT_EQ(phoneMilliseconds(phone) - before, 600250);
  // The bound is loose so that a slow host still passes, yet a wait in real time would overrun it
  // tenfold.
  EXPECT_LT(wall, std::chrono::seconds(60));
}

TEST(ScriptRunner, RegistryImportAndExportRoundTrip) {
  ScriptedPhone phone;
  // Scripts name host files relative to hostDir(), so the bare "in.reg" in the command below finds
  // this one.
  writeFile(phone.hostDir() / "in.reg",
            "Windows Registry Editor Version 5.00\n\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\KELO\\CAMERA]\n"
            "\"Quality\"=dword:00000002\n"
            "\"PrefixCamera\"=\"Trip\"\n");
  // The folder is made first, so the test doesn't depend on whether reg export creates folders.
  fs::create_directories(phone.hostDir() / "out");
  // The first export names a key, the second gives only a file. The second must still hold the
  // camera values, because the other phone is filled from it alone.
  const ScriptRun run = phone.run(
      "reg import in.reg\n"
      "reg export out/camera.reg HKEY_LOCAL_MACHINE\\SOFTWARE\\KELO\\CAMERA\n"
      "reg export \"out/everything.reg\"\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  // Read from the registry itself, so a fault in the import can't be confused with one in the
  // export.
  EXPECT_EQ(phone.phone().registry().getDword(RegistryRoot::LocalMachine, u"SOFTWARE\\KELO\\CAMERA", u"Quality"), 2u);
  const std::string exported = readFile(phone.hostDir() / "out" / "camera.reg");
  EXPECT_NE(exported.find("\"Quality\"=dword:00000002"), std::string::npos) << exported;
  EXPECT_NE(exported.find("\"PrefixCamera\"=\"Trip\""), std::string::npos) << exported;

  // What was exported imports into a fresh phone and reads the same.
  ScriptedPhone other;
  // Each ScriptedPhone has its own host folder, so the file has to be copied across before a
  // script there can name it.
  fs::copy_file(phone.hostDir() / "out" / "everything.reg", other.hostDir() / "again.reg");
  ASSERT_EQ(other.run("reg import again.reg\n").status, kScriptDone);
  EXPECT_EQ(other.phone().registry().getString(RegistryRoot::LocalMachine, u"SOFTWARE\\KELO\\CAMERA", u"PrefixCamera"),
            u"Trip");
}

TEST(ScriptRunner, AFaultyRegistryFileImportsNothingAndNamesBothLines) {
  ScriptedPhone phone;
  writeFile(phone.hostDir() / "bad.reg",
            "Windows Registry Editor Version 5.00\n\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Test]\n"
            "\"Good\"=dword:00000001\n"
            "\"Bad\"=dword:nothex\n");
  // The second argument is the name that errors give the script; without one, as in other tests
  // here, they say "script".
  const ScriptRun run = phone.run("wait 1\nreg import bad.reg\nreg export never.reg\n", "setup.txt");
  EXPECT_EQ(run.status, kScriptFailed);
  EXPECT_TRUE(run.reported("setup.txt:2: reg import")) << run.errorText();
  EXPECT_TRUE(run.reported("bad.reg:5:")) << run.errorText();
  // "Good" is valid and comes before the fault. An import that stored values as it read them would
  // leave the key behind.
  EXPECT_FALSE(phone.phone().registry().keyExists(RegistryRoot::LocalMachine, u"SOFTWARE\\Test"));
  EXPECT_FALSE(fs::exists(phone.hostDir() / "never.reg"));
}

TEST(ScriptRunner, ExportingAKeyThatDoesNotExistFails) {
  ScriptedPhone phone;
  const ScriptRun run = phone.run("reg export none.reg HKEY_LOCAL_MACHINE\\SOFTWARE\\Nobody\n");
  EXPECT_EQ(run.status, kScriptFailed);
  EXPECT_TRUE(run.reported("script:1: reg export: the key")) << run.errorText();
  // The failed export must not leave an empty or partial file that could pass for a result.
  EXPECT_FALSE(fs::exists(phone.hostDir() / "none.reg"));
}

TEST(ScriptRunner, CardInsertAndRemove) {
  ScriptedPhone phone;
  // A time-out of 0 gives the mount no phone time: the card's folder must be there as soon as card
  // insert is done.
  ScriptRun run = phone.run(
      "card insert\n"
      "wait-until file \"\\Storage Card\" timeout 0\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  EXPECT_TRUE(phone.phone().files().cardMounted());
  EXPECT_EQ(phone.phone().files().cardHostFolder(), phone.cardDir());
  // A card shows in two places, the file system's mount and the hardware's slot, and the command
  // has to change both.
  EXPECT_TRUE(DeviceServices::of(phone.phone()).hardware().storageCard().inserted());

  // A second run on the same phone starts from the state the first one left, so the card is still
  // in.
  run = phone.run("card insert\n");
  EXPECT_EQ(run.status, kScriptFailed);
  EXPECT_TRUE(run.reported("script:1: card insert: a card is in already")) << run.errorText();

  // The first remove works and the second fails. The line number 2 in the error tells them apart.
  run = phone.run("card remove\ncard remove\n");
  EXPECT_EQ(run.status, kScriptFailed);
  EXPECT_TRUE(run.reported("script:2: card remove: no card is in")) << run.errorText();
  EXPECT_FALSE(phone.phone().files().cardMounted());
}

TEST(ScriptRunner, FreeSetsTheVolumesFreeSpace) {
  ScriptedPhone phone;
  // The card goes in before its free space is set. Zero is a real value here, a full volume, and
  // must not be taken as "not set".
  const ScriptRun run = phone.run("free main 123456\ncard insert\nfree card 0\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  const auto main = phone.phone().files().freeSpace(u"\\");
  ASSERT_TRUE(main);
  EXPECT_EQ(main->availableToCaller, 123456u);
  const auto card = phone.phone().files().freeSpace(u"\\Storage Card");
  ASSERT_TRUE(card);
  EXPECT_EQ(card->availableToCaller, 0u);
}

TEST(ScriptRunner, PowerAndTheAcLineDriveTheHardware) {
  ScriptedPhone phone;
  // This reference is used across both scripts, so the checks after each see the same hardware
  // object change.
  hw::PhoneHardware& hardware = DeviceServices::of(phone.phone()).hardware();
  ASSERT_EQ(phone.run("power unattended\nac on\n").status, kScriptDone);
  EXPECT_EQ(hardware.systemPower().mode(), hw::PowerMode::Unattended);
  EXPECT_EQ(hardware.powerSupply().read().acLine, hw::AcLine::Online);

  ASSERT_EQ(phone.run("power resume\nac off\n").status, kScriptDone);
  EXPECT_EQ(hardware.systemPower().mode(), hw::PowerMode::On);
  // Exactly one: going to unattended mode must not count as a resume.
  EXPECT_EQ(hardware.systemPower().resumeCount(), 1u);
  EXPECT_EQ(hardware.powerSupply().read().acLine, hw::AcLine::Offline);
}

TEST(ScriptRunner, ScreenshotWritesThePanelAsAPng) {
  ScriptedPhone phone;
  const ScriptRun run = phone.run("screenshot first.png\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  const fs::path file = phone.hostDir() / "first.png";
  // The script gave a relative name, but the output line carries the full host path.
  EXPECT_TRUE(run.printed("screenshot=" + file.string()));
  std::string error;
  // Decoding the file shows that it is a complete PNG and not just a file with that name.
  const auto image = readPng(file, &error);
  ASSERT_TRUE(image) << error;
  EXPECT_EQ(image->width, 240);
  EXPECT_EQ(image->height, 320);
}

TEST(ScriptRunner, AScreenshotIntoAMissingFolderFails) {
  ScriptedPhone phone;
  const ScriptRun run = phone.run("screenshot no/such/folder/shot.png\n");
  EXPECT_EQ(run.status, kScriptFailed);
  EXPECT_TRUE(run.reported("script:1: screenshot")) << run.errorText();
}

// One wait that can't succeed. The condition goes into the script with its quotes, while the
// message is how the error repeats it, without them.
struct TimeoutCase {
  const char* condition;  // the wait-until arguments without the time-out
  const char* message;
};

TEST(ScriptRunner, WaitUntilFailsWithTheLineAfterThePhoneTimeOut) {
  const TimeoutCase cases[] = {
      {"file \"\\My Documents\\My Pictures\\IMG001.jpg\"", "wait-until file \\My Documents\\My Pictures\\IMG001.jpg"},
      {"log \"never printed\"", "wait-until log never printed"}};
  for (const TimeoutCase& c : cases) {
    SCOPED_TRACE(c.condition);
    // A new phone for each case keeps the clock, files and log of one from affecting the next.
    ScriptedPhone phone;
    const int64_t before = phoneMilliseconds(phone);
    const std::string script =
        std::string("# waits for what never comes\nwait 5\nwait-until ") + c.condition + " timeout 1500\nwait 99\n";
    const ScriptRun run = phone.run(script, "waits.txt");
    EXPECT_EQ(run.status, kScriptFailed);
    EXPECT_TRUE(run.reported(std::string("waits.txt:3: ") + c.message + ": timed out after 1500 ms"))
        << run.errorText();
    // The time-out is phone time, and the line after it never ran.
    EXPECT_EQ(phoneMilliseconds(phone) - before, 1505);
  }
}

TEST(ScriptRunner, WaitUntilFileSeesAFileThatAppears) {
  ScriptedPhone phone;
  // Written straight into the host folder behind the phone's root, without going through the
  // phone's file system.
  writeFile(phone.root() / "My Documents" / "note.txt", "x");
  // The case differs from the host file's name, so the lookup has to ignore it. With a time-out of
  // 0 the condition must still be checked once before the command gives up.
  const ScriptRun run = phone.run("wait-until file \"\\my documents\\NOTE.TXT\" timeout 0\n");
  EXPECT_EQ(run.status, kScriptDone) << run.errorText();
}

// A command looks at the phone once its other threads that can run at that
// moment have run: what a thread busy at that moment does is seen at once.
TEST(ScriptRunner, ACommandSeesWhatThePhonesRunningThreadsDoAtThatMoment) {
  ScriptedPhone phone;
  const fs::path file = phone.root() / "done.txt";
  uint32_t error = 0;
  // The lambda takes its own copy of the path, so the thread doesn't depend on this function's
  // variable.
  const auto thread = phone.phone().kernel().startThread({[file] {
                                                            // Work on the host: runnable the whole time.
                                                            std::this_thread::sleep_for(std::chrono::milliseconds(200));
                                                            writeFile(file, "x");
                                                            return 0u;
                                                          }},
                                                         error);
  ASSERT_TRUE(thread) << error;
  // The file appears only after some 200 ms of host time, while a time-out of 0 allows no phone
  // time. The command passes only if it lets the busy thread finish before it looks.
  const ScriptRun run = phone.run("wait-until file \\done.txt timeout 0\n");
  EXPECT_EQ(run.status, kScriptDone) << run.errorText();
}

TEST(ScriptRunner, WaitUntilLogIgnoresLinesFromBeforeTheScript) {
  ScriptedPhone phone;
  // This line is in the log already when the script starts. Matching it would let a script go on
  // because of something that happened earlier.
  phone.phone().debug().write("before the script");
  const ScriptRun run = phone.run("wait-until log \"before the script\" timeout 100\n");
  EXPECT_EQ(run.status, kScriptFailed);
}

TEST(ScriptRunner, AScriptWithAFaultyLineRunsNothing) {
  ScriptedPhone phone;
  const ScriptRun run = phone.run("screenshot shot.png\nkey space\nwait 1\nfree disk 3\n", "bad.txt");
  EXPECT_EQ(run.status, kScriptFailed);
  EXPECT_TRUE(run.reported("bad.txt:2: unknown key 'space'")) << run.errorText();
  EXPECT_TRUE(run.reported("bad.txt:4: free")) << run.errorText();
  EXPECT_FALSE(fs::exists(phone.hostDir() / "shot.png"));
}

TEST(ScriptRunner, AFailingCommandStopsTheScript) {
  ScriptedPhone phone;
  // Both lines are well formed, so this script does start. It fails only when card remove finds no
  // card.
  const ScriptRun run = phone.run("card remove\nscreenshot after.png\n", "stop.txt");
  EXPECT_EQ(run.status, kScriptFailed);
  EXPECT_TRUE(run.reported("stop.txt:1: card remove: no card is in")) << run.errorText();
  EXPECT_FALSE(fs::exists(phone.hostDir() / "after.png"));
}

TEST(ScriptRunner, QuitEndsTheScriptThere) {
  ScriptedPhone phone;
  const ScriptRun run = phone.run("screenshot before.png\nquit\nscreenshot after.png\n");
  // Quitting early counts as success, unlike a failed command, which also skips the rest.
  EXPECT_EQ(run.status, kScriptDone) << run.errorText();
  EXPECT_TRUE(fs::exists(phone.hostDir() / "before.png"));
  EXPECT_FALSE(fs::exists(phone.hostDir() / "after.png"));
}

TEST(ScriptRunner, FocusWithoutAVisitIsAnError) {
  ScriptedPhone phone;
  // The command signals a named event that must exist already. With no visit running there is
  // none, and the command reports that instead of creating one.
  const ScriptRun run = phone.run("focus press\n");
  EXPECT_EQ(run.status, kScriptFailed);
  EXPECT_TRUE(run.reported("CameraAPFocusButtonTrigger\" does not exist")) << run.errorText();
}

TEST(ScriptRunner, TheRegistryIsSavedWhenThePhoneFinishes) {
  ScriptedPhone phone;
  writeFile(phone.hostDir() / "in.reg",
            "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Kept]\n\"Value\"=dword:00000007\n");
  ASSERT_EQ(phone.run("reg import in.reg\n").status, kScriptDone);
  // The hive is read only after finish(), since finishing is what must put the registry on disk.
  phone.finish();
  const std::string hive = readFile(phone.root() / Phone::kHiveName);
  // The hive is text with the same bracketed key headings as a .reg file, so a plain search finds
  // the key.
  EXPECT_NE(hive.find("[HKEY_CURRENT_USER\\Kept]"), std::string::npos) << hive;
}

}  // namespace
}  // namespace kelo::sim::test
