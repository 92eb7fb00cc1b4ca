// The camera controls: what each setter sends to the driver, what it keeps, and
// what it refuses.
#include <gtest/gtest.h>

#include "cam_test_support.h"
#include "gps.h"

namespace kelo::test::cam {
namespace {

class ControlsTest : public CamTest {
 protected:
  // Mode 0 builds the still graph and mode 1 the video graph. The log is cleared last because
  // building writes to it as well; a test then sees its own calls. EXPECT is used since ASSERT
  // does not compile in a function that returns a value.
  CCam& built(UINT mode) {
    CCam& cam = init();
    EXPECT_EQ(cam.BuildGraph(mode, window_), S_OK);
    world_.clearLog();
    return cam;
  }
};

// Each row runs twice, first with its driver call refused and then accepted. The texts hold
// property, value and flag, where 1 is automatic and 2 manual. Several setters send their argument
// plus one but keep the argument: SetEffect(4) sends 5 and stores 4. White balance 6 is sent
// unchanged. The BOOL of macro and effect picks the still setting (TRUE) or the video setting
// (FALSE).
TEST_F(ControlsTest, DriverControlsSendTheirValuesAndKeepThemOnSuccess) {
  CCam& cam = built(0);
  const struct {
    const char* name;
    std::function<HRESULT()> call;
    const char* sent;
    int CCam::*setting;
    int stored;
  } rows[] = {
      {"macro still", [&] { return cam.SetMacro(0, TRUE); }, "Camera.Set(11,1,2)", &CCam::MacroCamera, 0},
      {"macro video", [&] { return cam.SetMacro(1, FALSE); }, "Camera.Set(11,2,2)", &CCam::MacroVideo, 1},
      {"effect", [&] { return cam.SetEffect(4, TRUE); }, "Camera.Set(12,5,2)", &CCam::EffectCamera, 4},
      {"effect video", [&] { return cam.SetEffect(2, FALSE); }, "Camera.Set(12,3,2)", &CCam::EffectVideo, 2},
      {"mains", [&] { return cam.SetAcFrequency(0); }, "Camera.Set(13,1,2)", &CCam::ACFrequence, 0},
      {"metering", [&] { return cam.SetMeteringMode(2); }, "Camera.Set(15,3,2)", &CCam::MeteringMode, 2},
      {"white balance auto", [&] { return cam.SetWhiteBalance(0); }, "ProcAmp.Set(7,0,1)", &CCam::WhiteBalance, 0},
      {"white balance 6", [&] { return cam.SetWhiteBalance(6); }, "ProcAmp.Set(7,6,2)", &CCam::WhiteBalance, 6},
      {"scene on the still graph", [&] { return cam.SetScene(2); }, "ProcAmp.Set(11,3,2)", &CCam::Scene, 2},
      {"zoom", [&] { return cam.SetZoom(4, FALSE, TRUE); }, "Camera.Set(3,250,2)", &CCam::ZoomVideo, 4},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // 99 is a value that no row stores, so both a wrongly kept and a missing assignment show.
    cam.*row.setting = 99;
    world_.clearLog();
    // The exact text is refused; a setter that sent another value would succeed and fail the
    // E_FAIL check below.
    world_.failures = {row.sent};
    phone_.phone().debug().clear();
    EXPECT_EQ(row.call(), E_FAIL) << "a driver refusal is returned";
    EXPECT_EQ(debugLines("Error in file '.\\cam' line "), 1u);
    EXPECT_EQ(cam.*row.setting, 99) << "and nothing is kept";
    world_.failures.clear();
    EXPECT_EQ(row.call(), S_OK);
    // The first seven characters are "Camera." or "ProcAmp", which selects the calls to that
    // interface; the last of them must be this row's.
    EXPECT_EQ(world_.lines(std::string(row.sent).substr(0, 7)).back(), row.sent);
    EXPECT_EQ(cam.*row.setting, row.stored);
  }
}

// Burst and self timer answer E_FAIL where the others answer E_INVALIDARG, so the table spells out
// the code for each row. Values on both sides of the range are tried for burst and zoom.
TEST_F(ControlsTest, OutOfRangeValuesAreRefusedBeforeTheDriver) {
  CCam& cam = built(0);
  const struct {
    const char* name;
    std::function<HRESULT()> call;
    HRESULT expected;
  } rows[] = {
      {"burst 3", [&] { return cam.SetBurst(3); }, E_FAIL},
      {"burst -1", [&] { return cam.SetBurst(-1); }, E_FAIL},
      {"self timer 3", [&] { return cam.SetSelfTimer(3); }, E_FAIL},
      {"quality 3", [&] { return cam.SetQuality(3); }, E_INVALIDARG},
      {"frame 6", [&] { return cam.SetFrame(6); }, E_INVALIDARG},
      {"save location 2", [&] { return cam.SetSaveLocation(2, TRUE); }, E_INVALIDARG},
      {"white balance 7", [&] { return cam.SetWhiteBalance(7); }, E_INVALIDARG},
      {"scene 3", [&] { return cam.SetScene(3); }, E_INVALIDARG},
      {"macro 2", [&] { return cam.SetMacro(2, TRUE); }, E_INVALIDARG},
      {"zoom 5", [&] { return cam.SetZoom(5, FALSE, TRUE); }, E_INVALIDARG},
      {"zoom -1", [&] { return cam.SetZoom(-1, FALSE, TRUE); }, E_INVALIDARG},
      {"effect 5", [&] { return cam.SetEffect(5, TRUE); }, E_INVALIDARG},
      {"mains 2", [&] { return cam.SetAcFrequency(2); }, E_INVALIDARG},
      {"metering 3", [&] { return cam.SetMeteringMode(3); }, E_INVALIDARG},
      {"adjustment 3", [&] { return cam.SetPictureAdjust(3, 0); }, E_INVALIDARG},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.call(), row.expected);
  }
  // Checked once after the loop: a single driver call by one of the rows would show here.
  EXPECT_TRUE(world_.log().empty());
}

// The highest step depends on the picture size: Rezolution 1 refuses step 1, 2 takes step 1 but
// not 3, 3 takes step 3 and 6 takes step 4. With Rezolution 0 the outcome turns on CMmsModeSize,
// where 1 refuses step 1 and 2 accepts it.
TEST_F(ControlsTest, ZoomLimitsPerPictureSize) {
  CCam& cam = built(0);
  const struct {
    int rezolution, mmsSize, step;
    HRESULT expected;
  } rows[] = {
      {1, 0, 0, S_OK}, {1, 0, 1, E_FAIL}, {2, 0, 1, S_OK}, {2, 0, 3, E_FAIL},
      {3, 0, 3, S_OK}, {0, 1, 1, E_FAIL}, {0, 2, 1, S_OK}, {6, 0, 4, S_OK},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.rezolution) + "/" + std::to_string(row.mmsSize) + " step " +
                 std::to_string(row.step));
    cam.Rezolution = row.rezolution;
    cam.CMmsModeSize = row.mmsSize;
    // 9 is no valid step, so a refused call must leave it in place.
    cam.ZoomCamera = 9;
    EXPECT_EQ(cam.SetZoom(row.step, TRUE, TRUE), row.expected);
    EXPECT_EQ(cam.ZoomCamera, row.expected == S_OK ? row.step : 9);
  }
  cam.Rezolution = 3;
  world_.clearLog();
  // Step 3 is expected as 200 at the driver, and step 2 below as 150.
  ASSERT_EQ(cam.SetZoom(3, TRUE, TRUE), S_OK);
  EXPECT_EQ(world_.log(), std::vector<std::string>{"Camera.Set(3,200,2)"});
  EXPECT_EQ(cam.ZoomCamera, 3);
  cam.ZoomVideo = 1;
  // The last argument FALSE sends the step without storing it, so ZoomVideo stays 1.
  ASSERT_EQ(cam.SetZoom(2, FALSE, FALSE), S_OK);
  EXPECT_EQ(world_.log().back(), "Camera.Set(3,150,2)");
  EXPECT_EQ(cam.ZoomVideo, 1) << "not remembered";
}

// The driver gets scene 1 as 2, while the stored Scene, set to 0 before the call, must not move.
TEST_F(ControlsTest, SceneOnTheVideoGraphIsSentButNotKept) {
  CCam& cam = built(1);
  cam.Scene = 0;
  EXPECT_EQ(cam.SetScene(1), S_OK);
  EXPECT_EQ(world_.log(), std::vector<std::string>{"ProcAmp.Set(11,2,2)"});
  EXPECT_EQ(cam.Scene, 0);
}

TEST_F(ControlsTest, QualityOnlyOnTheStillGraph) {
  CCam& cam = built(1);
  EXPECT_EQ(cam.SetQuality(1), E_FAIL);
  ASSERT_EQ(cam.BuildGraph(0, window_), S_OK);
  // Makes the next call a change to the value already set, which has to succeed too.
  cam.Quality = 2;
  EXPECT_EQ(cam.SetQuality(2), S_OK);
  EXPECT_EQ(cam.SetQuality(0), S_OK);
  EXPECT_EQ(cam.Quality, 0);
}

// These settings are kept in CCam alone, hence the empty log. Frame 5 is set twice to show that
// repeating a value is no error.
TEST_F(ControlsTest, SettingsWithoutDriverCalls) {
  CCam& cam = built(0);
  EXPECT_EQ(cam.SetBurst(2), S_OK);
  EXPECT_EQ(cam.SetSelfTimer(1), S_OK);
  EXPECT_EQ(cam.SetFrame(5), S_OK);
  EXPECT_EQ(cam.SetFrame(5), S_OK);
  EXPECT_EQ(cam.Burst, 2);
  EXPECT_EQ(cam.SelfTimer, 1);
  EXPECT_EQ(cam.Frame, 5);
  EXPECT_TRUE(world_.log().empty());
}

// Location 0 is the card and fails without one; location 1 works either way. The BOOL chooses
// between SaveToCamera and SaveToVideo.
TEST_F(ControlsTest, SaveLocationNeedsACard) {
  CCam& cam = built(0);
  cam.SaveToCamera = 1;
  EXPECT_EQ(cam.SetSaveLocation(0, TRUE), E_FAIL);
  EXPECT_EQ(cam.SaveToCamera, 1);
  EXPECT_EQ(cam.SetSaveLocation(1, FALSE), S_OK);

  TempDir card;
  ASSERT_EQ(files().mountCard(card.path()), 0u);
  EXPECT_EQ(cam.SetSaveLocation(0, FALSE), S_OK);
  EXPECT_EQ(cam.SaveToVideo, 0);
  EXPECT_EQ(std::u16string(cam.cardFolder), files().cardName());
  // Done before the temporary directory behind the card is removed at the end of the test.
  files().unmountCard();
}

TEST_F(ControlsTest, PictureAdjustments) {
  CCam& cam = built(0);
  // A copy, so its limits stay as they were read while the calls below change the live entry.
  const CCam::PictureAdjust brightness = cam.pictureAdjust[CCam::kBrightness];
  EXPECT_EQ(cam.SetPictureAdjust(CCam::kBrightness, brightness.maximum + 1), E_INVALIDARG);
  EXPECT_EQ(cam.SetPictureAdjust(CCam::kBrightness, brightness.minimum - 1), E_INVALIDARG);
  EXPECT_TRUE(world_.log().empty());

  ASSERT_EQ(cam.SetPictureAdjust(CCam::kBrightness, 3), S_OK);
  EXPECT_EQ(world_.log(), std::vector<std::string>{"ProcAmp.Set(0,3,2)"});
  EXPECT_EQ(cam.Brightness, 3);
  ASSERT_EQ(cam.SetPictureAdjust(CCam::kSharpness, 7), S_OK);
  ASSERT_EQ(cam.SetPictureAdjust(CCam::kContrast, 1), S_OK);
  EXPECT_EQ(world_.lines("ProcAmp.Set"),
            (std::vector<std::string>{"ProcAmp.Set(0,3,2)", "ProcAmp.Set(4,7,2)", "ProcAmp.Set(1,1,2)"}));

  // -2 lies inside the fake's brightness range of -5 to 5, so the refusal comes from the driver
  // and not from the range check.
  world_.failures = {"ProcAmp.Set(0,-2,2)"};
  EXPECT_EQ(cam.SetPictureAdjust(CCam::kBrightness, -2), E_FAIL);
  EXPECT_EQ(cam.Brightness, 3) << "the value the driver last accepted";
  EXPECT_EQ(cam.pictureAdjust[CCam::kBrightness].value, 3);
}

// After ReleaseGraph the control interfaces are gone. The setters then answer E_POINTER and keep
// their old value; the scene is the exception and returns S_OK.
TEST_F(ControlsTest, WithoutControlInterfaces) {
  CCam& cam = built(0);
  cam.ReleaseGraph();
  // Releasing the graph is logged too, and the final check wants an empty log.
  world_.clearLog();
  cam.WhiteBalance = 3;
  EXPECT_EQ(cam.SetWhiteBalance(1), E_POINTER);
  EXPECT_EQ(cam.WhiteBalance, 3);
  EXPECT_EQ(cam.SetScene(1), S_OK) << "a scene without a driver is no error";
  EXPECT_EQ(cam.SetMacro(1, TRUE), E_POINTER);
  EXPECT_EQ(cam.SetZoom(0, TRUE, TRUE), E_POINTER);
  EXPECT_EQ(cam.SetEffect(0, TRUE), E_POINTER);
  EXPECT_EQ(cam.SetAcFrequency(0), E_POINTER);
  EXPECT_EQ(cam.SetMeteringMode(0), E_POINTER);
  EXPECT_EQ(cam.StartAutoFocus(), E_POINTER);
  EXPECT_EQ(cam.CancelAutoFocus(), E_POINTER);
  EXPECT_EQ(cam.ApplyPictureAdjust(0), E_POINTER);
  EXPECT_TRUE(world_.log().empty());
}

// Starting sends the focus property with the automatic flag 1; cancelling sends it with the manual
// flag 2.
TEST_F(ControlsTest, Focus) {
  CCam& cam = built(0);
  EXPECT_EQ(cam.StartAutoFocus(), S_OK);
  EXPECT_EQ(cam.CancelAutoFocus(), S_OK);
  EXPECT_EQ(world_.log(), (std::vector<std::string>{"Camera.Set(6,0,1)", "Camera.Set(6,1,2)"}));
}

TEST_F(ControlsTest, GpsFollowsPagesAndActivation) {
  CCam& cam = init();
  ASSERT_NE(cam.gps, nullptr);
  // The receiver is off: suspending keeps it off, resuming reads the setting.
  EXPECT_EQ(cam.SuspendGps(TRUE), S_OK);
  EXPECT_EQ(cam.GpsOnActivate(WA_INACTIVE), S_OK);
  EXPECT_EQ(cam.gps->gpsEnabled, 0);
  // The low word of the parameter is the activation state and the high word the minimized flag, so
  // this is an activation of a minimized window.
  EXPECT_EQ(cam.GpsOnActivate(MAKEWPARAM(WA_ACTIVE, 1)), S_OK);
  EXPECT_EQ(cam.gps->gpsEnabled, 0);

  delete cam.gps;
  // Cleared after the delete so that CCam sees no receiver instead of a dangling pointer.
  // Suspending then fails, while activation without a receiver is no error.
  cam.gps = nullptr;
  EXPECT_EQ(cam.SuspendGps(TRUE), E_FAIL);
  EXPECT_EQ(cam.GpsOnActivate(WA_ACTIVE), S_OK);
}

}  // namespace
}  // namespace kelo::test::cam
