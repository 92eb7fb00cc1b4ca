// The application window's message handlers, one table each: a state, a
// message with its wParam and lParam, and what comes of it (what the engine and
// the interface were left with, registry values, programs started, messages
// posted to the window). The window is a real one of the phone, so messages a
// handler sends to it come back through the window procedure.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "app.h"
#include "cam.h"
#include "companions.h"
#include "device_services.h"
#include "globals.h"
#include "gps.h"
#include "hardware/backlight.h"
#include "power/device_services.h"
#include "registry/registry.h"
#include "screens.h"
#include "shell/shell_state.h"
#include "standard_programs.h"
#include "support/temp_phone.h"
#include "ui.h"

namespace {

using kelo::RegistryRoot;
using kelo::test::TempPhone;
using kelo::test::TempPhoneOptions;

constexpr char16_t kCameraKey[] = u"SOFTWARE\\KELO\\CAMERA";
constexpr char16_t kPicturesKey[] = u"Software\\Microsoft\\Pictures";

std::string MessageName(UINT message) {
  switch (message) {
    case WM_ACTIVATE: return "WM_ACTIVATE";
    case WM_CLOSE: return "WM_CLOSE";
    case WM_KEYDOWN: return "WM_KEYDOWN";
    case WM_KEYUP: return "WM_KEYUP";
    case WM_COMMAND: return "WM_COMMAND";
    case WM_HOTKEY: return "WM_HOTKEY";
    case WM_LBUTTONDOWN: return "WM_LBUTTONDOWN";
    case WM_DEVICECHANGE: return "WM_DEVICECHANGE";
    default: return std::to_string(message);
  }
}

// A phone with an application object, an engine with its GPS receiver and an
// interface wired together as after start-up, and the application's window.
// The interface is not initialised (no skin, no surfaces): it is given the
// activation state the rows ask for, so activating it again does nothing.
class WindowHandlerTest : public ::testing::Test {
 protected:
  WindowHandlerTest() {
    kelo::programs::registerStandardPrograms(phone_.phone());
    deviceVariant = 1;
    launchMode = 0;
    exitRequested = 0;
    appReady = 1;
    registry().setDword(RegistryRoot::LocalMachine, u"System\\GDI\\Rotation", u"Angle", 0);
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = CameraWndProc;
    windowClass.lpszClassName = u"WindowHandlerTest";
    RegisterClassW(&windowClass);
    window_ = CreateWindowExW(0, u"WindowHandlerTest", u"Kelo Camera", WS_POPUP, 0, 0, 240, 320, nullptr, nullptr,
                              nullptr, nullptr);
    cam_ = new CCam;
    ui_ = new CUI;
    cam_->gps = new CGps;
    cam_->gps->Init(window_);
    ui_->cam = cam_;
    ui_->active = TRUE;
    app_.hwnd = window_;
    app_.cam = cam_;
    app_.ui = ui_;
  }
  ~WindowHandlerTest() override {
    if (app_.TeardownPending()) {
      app_.ui = nullptr;
      app_.cam = nullptr;
      delete ui_;
      delete cam_;
      if (IsWindow(window_)) DestroyWindow(window_);
    }
    UnregisterClassW(u"WindowHandlerTest", nullptr);
    appReady = 0;
  }

  kelo::Registry& registry() { return phone_.phone().registry(); }
  std::optional<uint32_t> cameraValue(const char16_t* name) {
    return registry().getDword(RegistryRoot::LocalMachine, kCameraKey, name);
  }
  LRESULT send(UINT message, WPARAM wParam, LPARAM lParam) { return SendMessageW(window_, message, wParam, lParam); }
  // Whether the message waits in the window's queue (taken out).
  bool posted(UINT message) {
    MSG msg;
    return PeekMessageW(&msg, window_, message, message, PM_REMOVE) != FALSE;
  }

  TempPhone phone_{TempPhoneOptions{.installImage = true}};
  CApp app_;
  CCam* cam_ = nullptr;
  CUI* ui_ = nullptr;
  HWND window_ = nullptr;
};

// --- WM_ACTIVATE ---------------------------------------------------------------

struct ActivationRow {
  const char* name;
  WORD code;     // WA_ACTIVE or WA_INACTIVE
  int page;
  DWORD savedGps;      // the GPS setting in the registry before
  LONG gpsInMemory;    // ... and in the receiver's memory
  DWORD screensaver;   // the Pictures screensaver's value after
  DWORD gpsAfter;      // the GPS setting in the registry after
  bool gpsLoaded;      // the receiver took the saved setting (it was started)
};

void PrintTo(const ActivationRow& row, std::ostream* out) { *out << row.name; }

class ActivationHandlerTest : public WindowHandlerTest, public ::testing::WithParamInterface<ActivationRow> {};

TEST_P(ActivationHandlerTest, SuspendsOrRestoresTheDeviceAndTheGps) {
  const ActivationRow& row = GetParam();
  registry().setDword(RegistryRoot::CurrentUser, kPicturesKey, u"ScreenSaverEnabled", 1);
  if (row.code == WA_INACTIVE) SuspendPicturesScreensaver();  // as an earlier activation did
  registry().setDword(RegistryRoot::LocalMachine, kCameraKey, u"GPS", row.savedGps);
  cam_->gps->gpsEnabled = row.gpsInMemory;
  ui_->page = row.page;
  ui_->menu = row.page == kPageVideo ? kMenuVideoNone : kMenuPhotoNone;
  const bool active = row.code != WA_INACTIVE;
  ui_->active = active;
  // The backlight's preview control the other way round (the controls remember
  // the last value sent, so both are sent).
  SetBacklightPreview(active ? 1 : 0);
  SetBacklightPreview(active ? 0 : 1);

  send(WM_ACTIVATE, row.code, 0);

  EXPECT_EQ(kelo::DeviceServices::of(phone_.phone()).hardware().backlight().control(kelo::hw::BacklightControl::Preview),
            active ? 1u : 0u)
      << "the preview's backlight follows the activation";
  EXPECT_EQ(registry().getDword(RegistryRoot::CurrentUser, kPicturesKey, u"ScreenSaverEnabled"),
            std::optional<uint32_t>(row.screensaver));
  EXPECT_EQ(cameraValue(u"GPS"), std::optional<uint32_t>(row.gpsAfter));
  EXPECT_EQ(cam_->gps->gpsEnabled == 1 || cam_->gps->gpsError == 2, row.gpsLoaded)
      << "the receiver was started from the saved setting";
  cam_->gps->Stop();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ActivationHandlerTest,
    ::testing::Values(
        // Active: the screensaver is suspended; on the photo page the saved GPS
        // setting is loaded and the receiver started, the registry untouched.
        ActivationRow{"ActivePhotoStartsTheSavedGps", WA_ACTIVE, kPagePhoto, 1, 0, 0, 1, true},
        ActivationRow{"ActivePhotoGpsOff", WA_ACTIVE, kPagePhoto, 0, 1, 0, 0, false},
        // Inactive: the screensaver comes back; the GPS in memory is saved.
        ActivationRow{"InactivePhotoSavesTheGps", WA_INACTIVE, kPagePhoto, 0, 1, 1, 1, true},
        ActivationRow{"InactivePictureReviewSavesTheGps", WA_INACTIVE, kPagePictureReview, 0, 1, 1, 1, true},
        // The video page leaves the GPS alone.
        ActivationRow{"ActiveVideoLeavesTheGps", WA_ACTIVE, kPageVideo, 1, 0, 0, 1, false},
        ActivationRow{"InactiveVideoLeavesTheGps", WA_INACTIVE, kPageVideo, 0, 1, 1, 0, true}),
    [](const auto& param) { return std::string(param.param.name); });

// --- 1040, the shot notifications ------------------------------------------------

struct ShotRow {
  const char* name;
  BOOL started;  // shotStarted before
  int burst;
  WPARAM wParam;
  LPARAM lParam;
  BOOL startedAfter, savedAfter, burstShownAfter;
};

void PrintTo(const ShotRow& row, std::ostream* out) { *out << row.name; }

class ShotHandlerTest : public WindowHandlerTest, public ::testing::WithParamInterface<ShotRow> {};

TEST_P(ShotHandlerTest, SetsTheShotState) {
  const ShotRow& row = GetParam();
  ui_->closing = TRUE;  // a redraw without surfaces must not end anything here
  cam_->shotStarted = row.started;
  cam_->shotSaved = !row.started;
  cam_->burstShown = FALSE;
  cam_->Burst = row.burst;
  send(kMsgShot, row.wParam, row.lParam);
  EXPECT_EQ(cam_->shotStarted, row.startedAfter);
  EXPECT_EQ(cam_->shotSaved, row.savedAfter);
  EXPECT_EQ(cam_->burstShown, row.burstShownAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ShotHandlerTest,
    ::testing::Values(ShotRow{"SingleStarts", FALSE, 0, 0, 0, TRUE, FALSE, FALSE},
                      ShotRow{"BurstStartsAndShowsItsPictures", FALSE, 1, 0, 0, TRUE, FALSE, TRUE},
                      ShotRow{"StartedAlreadyChangesNothing", TRUE, 1, 0, 0, TRUE, FALSE, FALSE},
                      ShotRow{"PictureTakenEndsTheShot", TRUE, 0, 1, 0, FALSE, TRUE, FALSE},
                      ShotRow{"PictureTakenWithoutAShotChangesNothing", FALSE, 0, 1, 0, FALSE, TRUE, FALSE},
                      ShotRow{"FileWrittenShowsIt", FALSE, 0, 1, 1, FALSE, FALSE, TRUE}),
    [](const auto& param) { return std::string(param.param.name); });

// --- Keys, taps and the shutter button -------------------------------------------

struct InputRow {
  const char* name;
  BOOL standby;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  BOOL standbyAfter;
  bool leaves;  // the user left the camera: the exit was requested and the interface closes
};

void PrintTo(const InputRow& row, std::ostream* out) { *out << row.name; }

class InputHandlerTest : public WindowHandlerTest, public ::testing::WithParamInterface<InputRow> {};

TEST_P(InputHandlerTest, StandbyAndLeaving) {
  const InputRow& row = GetParam();
  cam_->running = TRUE;
  ui_->page = kPagePhoto;
  ui_->menu = kMenuPhotoNone;
  app_.standby = row.standby;
  send(row.message, row.wParam, row.lParam);
  EXPECT_EQ(app_.standby, row.standbyAfter) << MessageName(row.message);
  EXPECT_EQ(exitRequested != 0 && ui_->closing, row.leaves) << MessageName(row.message);
}

constexpr LPARAM kSoftKeyUp = MAKELPARAM(MOD_KEYUP, VK_F1);

INSTANTIATE_TEST_SUITE_P(
    Rows, InputHandlerTest,
    ::testing::Values(InputRow{"StandbyKeyDownIsSwallowed", TRUE, WM_KEYDOWN, VK_RETURN, 0, TRUE, false},
                      InputRow{"StandbyKeyUpLeavesStandby", TRUE, WM_KEYUP, VK_RETURN, 0, FALSE, false},
                      InputRow{"StandbyTapLeavesStandby", TRUE, WM_LBUTTONDOWN, 0, MAKELPARAM(120, 160), FALSE, false},
                      InputRow{"StandbySoftKeyReleaseLeavesStandby", TRUE, WM_HOTKEY, VK_F1, kSoftKeyUp, FALSE, false},
                      InputRow{"StandbyShutterPressLeavesStandby", TRUE, kMsgShutter, 0, 0, FALSE, false},
                      InputRow{"EndKeyLeaves", FALSE, WM_KEYUP, VK_F4, 0, FALSE, true},
                      InputRow{"EndKeyLeavesFromStandby", TRUE, WM_KEYUP, VK_F4, 0, TRUE, true},
                      InputRow{"OkLeaves", FALSE, WM_COMMAND, IDOK, 0, FALSE, true},
                      InputRow{"OtherCommandStays", FALSE, WM_COMMAND, 1234, 0, FALSE, false}),
    [](const auto& param) { return std::string(param.param.name); });

// --- The engine's messages --------------------------------------------------------

struct EngineRow {
  const char* name;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  BOOL closeDeferred;  // a close came while a clip was finalised
  bool closePosted;    // the window is told to close again
};

void PrintTo(const EngineRow& row, std::ostream* out) { *out << row.name; }

class EngineHandlerTest : public WindowHandlerTest, public ::testing::WithParamInterface<EngineRow> {};

TEST_P(EngineHandlerTest, ClearsTheDoneWorkAndClosesWhenAsked) {
  const EngineRow& row = GetParam();
  ui_->closing = TRUE;  // the interface's own handling is its tests' matter
  cam_->stillBusy = TRUE;
  cam_->abortStill = TRUE;
  ui_->storageFull = TRUE;
  app_.closeDeferred = row.closeDeferred;
  send(row.message, row.wParam, row.lParam);
  if (row.message == kMsgPicturesSaved) {
    EXPECT_FALSE(cam_->stillBusy);
    EXPECT_FALSE(cam_->abortStill);
  }
  if (row.message == kMsgVideoSaved) {
    EXPECT_FALSE(ui_->storageFull) << "it belonged to the clip that ended";
  }
  if (row.message == WM_SAVING) {
    EXPECT_EQ(ui_->notice, static_cast<int>(row.lParam));
    EXPECT_EQ(cam_->m_nProgress, static_cast<int>(row.wParam));
  }
  EXPECT_EQ(posted(WM_CLOSE), row.closePosted);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, EngineHandlerTest,
    ::testing::Values(EngineRow{"PicturesSaved", kMsgPicturesSaved, 1, S_OK, FALSE, false},
                      EngineRow{"RecordingStopped", kMsgVideoSaved, 0, S_OK, FALSE, false},
                      EngineRow{"RecordingStoppedAfterACloseCloses", kMsgVideoSaved, 0, S_OK, TRUE, true},
                      EngineRow{"SavingProgress", WM_SAVING, 37, 6, FALSE, false}),
    [](const auto& param) { return std::string(param.param.name); });

// --- WM_CLOSE -----------------------------------------------------------------------

struct CloseRow {
  const char* name;
  int mode;
  LONG exitByUser;
  BOOL stopping;  // a clip is being finalised
  bool closes;
  bool picturesStarted;
};

void PrintTo(const CloseRow& row, std::ostream* out) { *out << row.name; }

class CloseHandlerTest : public WindowHandlerTest, public ::testing::WithParamInterface<CloseRow> {};

TEST_P(CloseHandlerTest, ClosesAndStartsPicturesAgain) {
  const CloseRow& row = GetParam();
  launchMode = row.mode;
  exitRequested = row.exitByUser;
  cam_->stopping = row.stopping;
  const size_t before = kelo::ShellState::of(phone_.phone()).programs().starts().size();
  send(WM_CLOSE, 0, 0);
  EXPECT_EQ(!app_.TeardownPending(), row.closes);
  EXPECT_EQ(app_.closeDeferred, !row.closes) << "a refused close is carried out later";
  const auto starts = kelo::ShellState::of(phone_.phone()).programs().starts();
  bool pictures = false;
  for (size_t i = before; i < starts.size(); ++i) pictures = pictures || starts[i].path.find(u"pimg.exe") != std::u16string::npos;
  EXPECT_EQ(pictures, row.picturesStarted);
  if (row.stopping) cam_->stopping = FALSE;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CloseHandlerTest,
    ::testing::Values(CloseRow{"StandAloneStartsPictures", 0, 0, FALSE, true, true},
                      CloseRow{"LeftByTheUserStartsNothing", 0, 1, FALSE, true, false},
                      CloseRow{"ForACallerStartsNothing", 2, 0, FALSE, true, false},
                      CloseRow{"WhileAClipIsFinalisedWaits", 0, 0, TRUE, false, false}),
    [](const auto& param) { return std::string(param.param.name); });

// --- Device messages ---------------------------------------------------------------

struct DeviceRow {
  const char* name;
  UINT message;
  WPARAM wParam;
  BOOL resumed;       // a power resume came just before
  bool heldBefore;    // the backlight requirement is held before
  bool heldAfter;     // ... and after
  BOOL ignoreAfter;   // the next device change is still to be swallowed
  UINT idleAfter;     // the idle count after (7 before)
};

void PrintTo(const DeviceRow& row, std::ostream* out) { *out << row.name; }

class DeviceHandlerTest : public WindowHandlerTest, public ::testing::WithParamInterface<DeviceRow> {};

TEST_P(DeviceHandlerTest, BacklightIdleAndStorageChanges) {
  const DeviceRow& row = GetParam();
  HoldBacklight(FALSE);
  if (row.heldBefore) HoldBacklight(TRUE);
  app_.ignoreDeviceChange = row.resumed;
  ui_->idleCount = 7;
  send(row.message, row.wParam, 0);
  EXPECT_EQ(kelo::DeviceServices::of(phone_.phone()).hardware().backlight().requiredState().has_value(),
            row.heldAfter);
  EXPECT_EQ(app_.ignoreDeviceChange.load(), row.ignoreAfter);
  EXPECT_EQ(ui_->idleCount, row.idleAfter);
  HoldBacklight(FALSE);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DeviceHandlerTest,
    ::testing::Values(DeviceRow{"HoldTheBacklight", kMsgIdle, 1, FALSE, false, true, FALSE, 7},
                      DeviceRow{"ReleaseTheBacklight", kMsgIdle, 2, FALSE, true, false, FALSE, 7},
                      DeviceRow{"AUserActionResetsTheIdleCount", kMsgIdle, 0, FALSE, false, false, FALSE, 0},
                      DeviceRow{"AChangeAfterResumeIsSwallowed", WM_DEVICECHANGE, DBT_DEVICEARRIVAL, TRUE, false, false,
                                FALSE, 7}),
    [](const auto& param) { return std::string(param.param.name); });

// --- 1002, leave --------------------------------------------------------------------

struct LeaveRow {
  const char* name;
  WPARAM wParam;
  bool leaves;
};

void PrintTo(const LeaveRow& row, std::ostream* out) { *out << row.name; }

class LeaveHandlerTest : public WindowHandlerTest, public ::testing::WithParamInterface<LeaveRow> {};

TEST_P(LeaveHandlerTest, OnlyTheAgreedWordLeaves) {
  const LeaveRow& row = GetParam();
  ui_->hwnd = window_;
  send(kMsgLeave, row.wParam, 0);
  EXPECT_EQ(ui_->closing != FALSE, row.leaves);
  EXPECT_EQ(posted(WM_CLOSE), row.leaves);
  EXPECT_EQ(ui_->exitCode, -1) << "a normal end";
}

INSTANTIATE_TEST_SUITE_P(Rows, LeaveHandlerTest,
                         ::testing::Values(LeaveRow{"With1001", kMsgTakeForeground, true},
                                           LeaveRow{"WithAnotherWord", 5, false}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
