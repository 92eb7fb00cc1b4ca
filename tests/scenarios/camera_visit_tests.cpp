// A stand-alone camera visit from the phone's launcher to the left soft key, and
// what it leaves behind.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <iterator>
#include <string>

#include "debug/debug_log.h"
#include "display/display.h"
#include "display/panel.h"
#include "kernel/kernel.h"
#include "power/device_services.h"
#include "script_harness.h"

namespace kelo::sim::test {
namespace {

// Runs camera visits on a scripted phone: a text script launches the camera, waits for its window,
// makes it leave and waits until it has gone. The tests then look at the script's printed lines
// and at the state left on the phone. The script's status is asserted before the other results,
// since they mean little if the visit never finished. These names are the events that must no
// longer exist after a visit.
const char16_t* const kNamedEvents[] = {
    u"CameraDllWindow",          u"CameraAPFocusButtonTrigger", u"CameraAPFocusButtonReleased",
    u"CameraAPFocusDone",        u"CameraBatteryLow",           u"CameraAPExit",
    u"CameraDisablesPowerButton", u"CAMERAINITFLAG",            u"CameraCaptureStart",
    u"CameraAutoFocusDone",
};

// The default model is the one paired with f2 in the instantiation below, which is why the
// takeover test can leave with that key.
ScriptedPhoneOptions withCamera(std::u16string model = u"Gannet") {
  ScriptedPhoneOptions options;
  options.installImage = true;
  options.model = std::move(model);
  return options;
}

// One parameter set. The name becomes part of the generated test name, so it may hold only
// letters, digits and underscores.
struct Layout {
  const char* name;
  std::u16string model;
  const char* leaveKey;  // the key that reaches the camera as its left soft key
};

class CameraVisitTest : public ::testing::TestWithParam<Layout> {};

TEST_P(CameraVisitTest, LeavingWithTheLeftSoftKeyGivesBackTheDevice) {
  ScriptedPhone phone(withCamera(GetParam().model));
  auto& hardware = DeviceServices::of(phone.phone()).hardware();
  // The phone is held turned when the camera starts: it must come back so.
  Display::of(&phone.phone())->panel().setOrientation(DMDO_90);
  // Written before the launch, so that reading 2 afterwards shows the visit put the level back.
  hardware.oemSettings().write(hw::OemSetting::Level, 2);

  // The script is joined from pieces because the leaving key differs by layout: "key f2" or "key
  // f1".
  const ScriptRun run = phone.run(std::string("launch camera\n"
                                              "wait-until window ClsKeloCamera\n"
                                              "wait 6000\n"
                                              "key ") +
                                  GetParam().leaveKey + "\nwait-until gone ClsKeloCamera\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  // The folder is fixed but the file name is left open.
  EXPECT_TRUE(run.printed("visit-end result=0x00000000 file=\\My Documents\\My Pictures\\"));

  EXPECT_EQ(Display::of(&phone.phone())->panel().orientation(), static_cast<uint32_t>(DMDO_90));
  // Starts at 0, so a read that stores nothing fails the comparison with 2.
  uint32_t level = 0;
  hardware.oemSettings().read(hw::OemSetting::Level, level);
  EXPECT_EQ(level, 2u) << "the OEM level is restored";
  EXPECT_EQ(hardware.backlight().requirementCount(hw::DevicePower::D0), 0);
  EXPECT_EQ(hardware.backlight().control(hw::BacklightControl::Active), 0u);
  EXPECT_EQ(hardware.backlight().control(hw::BacklightControl::Preview), 0u);
  // The whole log is read into one string, so that a failed search can print it.
  std::ifstream cameraLog(phone.root() / "cameralog.txt");
  const std::string logText((std::istreambuf_iterator<char>(cameraLog)), std::istreambuf_iterator<char>());
  EXPECT_NE(logText.find("####process: 42 , file:.\\ui, func:CUI::Init, line: 615, hr: 0 ####\r\n"), std::string::npos)
      << logText;

  for (const auto& process : phone.phone().kernel().processes())
    EXPECT_NE(process.exePath, u"\\Windows\\Camera.exe") << "the host and all its threads have ended";
  phone.onPhoneThread([] {
    for (const char16_t* name : kNamedEvents) {
      // Creating a named event that still exists opens it and reports ERROR_ALREADY_EXISTS, so a
      // fresh creation shows that no handle to the old one is left.
      HANDLE event = CreateEventW(nullptr, FALSE, FALSE, name);
      EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS))
          << std::string(name, name + std::char_traits<char16_t>::length(name)) << " is still open";
      // Closes the probe's own handle, so the check leaves no event behind.
      CloseHandle(event);
    }
  });
}

TEST(CameraVisit, OkInLaunchModeTwoReturnsNoResult) {
  ScriptedPhone phone(withCamera());
  const ScriptRun run = phone.run(
      "launch camera mode 2 still size 640x480 name shot.jpg\n"
      "wait-until window ClsKeloCamera\n"
      "send ClsKeloCamera 0x0111 1 0\n"
      "wait-until gone ClsKeloCamera\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  EXPECT_TRUE(run.printed("visit-end result=0x00000005 file=")) << run.lines.size();
}

TEST(CameraVisit, ASecondStartTakesOverFromTheFirst) {
  ScriptedPhone phone(withCamera());
  // The script ends with the second visit still open, so the result line checked below comes from
  // the first one.
  const ScriptRun run = phone.run(
      "launch camera\n"
      "wait-until window ClsKeloCamera\n"
      "launch camera\n"
      "wait 8000\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  EXPECT_TRUE(run.printed("visit-end result=0x00000005")) << "the first visit left as on OK";
  EXPECT_TRUE(phone.phone().debug().contains("******IDOK Command from Camera application******."));
  // Continues on the same phone. The new ScriptRun is checked for the second visit's own result,
  // 0, as against 5 for the first.
  const ScriptRun rest = phone.run("wait-until window ClsKeloCamera\nkey f2\nwait-until gone ClsKeloCamera\n");
  ASSERT_EQ(rest.status, kScriptDone) << rest.errorText();
  EXPECT_TRUE(rest.printed("visit-end result=0x00000000")) << "the second visit ran";
}

// Pairs each model with the key that acts as its left soft key, and yields tests ending in LayoutB
// and LayoutA.
INSTANTIATE_TEST_SUITE_P(BothLayouts, CameraVisitTest,
                         ::testing::Values(Layout{"B", u"Gannet", "f2"}, Layout{"A", u"Kelo Heron", "f1"}),
                         [](const auto& param) { return std::string("Layout") + param.param.name; });

}  // namespace
}  // namespace kelo::sim::test
