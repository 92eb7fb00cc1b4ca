// The capture pages' keys and taps: the shutter on both pages with the space
// check before a recording, the left soft key during a recording, zoom, the
// photo/video switch and the taps of both device variants.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "cam.h"
#include "files/file_system.h"
#include "ui_keys_support.h"

namespace kelo::test::ui {
namespace {

// Hands `fakes` on to the base fixture, so that a derived fixture can run the same steps without
// them.
class KeysTest : public InputTest {
 protected:
  explicit KeysTest(bool fakes = true) : InputTest(fakes) {}

  // The interface on the capture page of `mode` (0 photo, 1 video) with its
  // preview running.
  CUI& capturePage(int mode, LayoutTable layout = LayoutTable::A) {
    CUI& ui = input(layout);
    CCam& c = *ui.cam;
    // With SaveToVideo at 1 the free bytes set on VolumeId::Main decide the space check; with 0
    // the card folder is used, as UnreadableSpaceSkipsTheCheck shows.
    c.VideoMmsMode = 0;
    c.SaveToVideo = 1;
    // EXPECT is used because the ASSERT macros return without a value and so do not compile in a
    // function that returns a reference.
    EXPECT_EQ(c.BuildGraph(static_cast<UINT>(mode), keyWindow_), S_OK);
    EXPECT_EQ(c.RunGraph(), S_OK);
    ui.page = mode;
    // 0 and 16 are the menu values of the photo and video pages with the bar closed; opening it
    // moves on to 1 or 17.
    ui.menu = mode == 1 ? 16 : 0;
    c.remaining = 10;
    return ui;
  }
  // Waits for the thread that takes the picture, so the file can be checked afterwards. A failed
  // ASSERT in here leaves only this helper, not the test that called it.
  void waitForShot() {
    ASSERT_NE(cam_->stillThread, nullptr);
    ASSERT_EQ(WaitForSingleObject(cam_->stillThread, INFINITE), WAIT_OBJECT_0);
  }
};

// --- The left soft key during a recording ---------------------------------------

class LeftSoftKeyTest : public KeysTest, public ::testing::WithParamInterface<bool> {};

// The Enter it sends stops the recording; the camera closes only once the user
// asked to leave.
TEST_P(LeftSoftKeyTest, StopsTheRecordingAndLeavesOnlyWhenAsked) {
  CUI& ui = capturePage(1);
  ASSERT_EQ(ui.OnKey(VK_RETURN), S_OK);
  ASSERT_TRUE(ui.cam->recording);
  exitRequested = GetParam() ? 1 : 0;
  // The first press must be swallowed by the notice. Only after the notice is cleared does the
  // same key reach the recording.
  ui.notice = 2;
  ui.OnKey(VK_F1);
  ASSERT_EQ(ui.notice, 2) << "a notice up takes the key";
  ui.notice = 0;
  ui.OnKey(VK_F1);
  EXPECT_FALSE(ui.cam->recording) << "the short clip was stopped at once";
  EXPECT_EQ(ui.closing, GetParam() ? TRUE : FALSE);
  // closePosted empties the window's queue while it looks, so a second call would no longer find
  // the message.
  EXPECT_EQ(closePosted(), GetParam());
}

// Bool() runs the test with false and true: the first expects the recording to stop with the
// camera still open, the second also expects `closing` and a posted WM_CLOSE.
INSTANTIATE_TEST_SUITE_P(ExitRequested, LeftSoftKeyTest, ::testing::Bool());

TEST_F(KeysTest, LeftSoftKeyCancelsABurstAndStays) {
  CUI& ui = capturePage(0);
  ui.cam->Burst = 2;
  ASSERT_EQ(ui.OnKey(VK_RETURN), S_OK);
  ASSERT_TRUE(ui.cam->stillBusy);
  ui.OnKey(VK_F1);
  // A timeout of 0 does not wait, so the thread must have ended by the time OnKey returned.
  EXPECT_EQ(WaitForSingleObject(ui.cam->stillThread, 0), WAIT_OBJECT_0) << "the burst was cancelled";
  // Only the ninth picture is checked, since earlier ones of the burst may have been saved before
  // the cancel.
  EXPECT_FALSE(exists(u"\\My Documents\\My Pictures\\IMG009.jpg"));
  EXPECT_FALSE(ui.closing);
}

TEST_F(KeysTest, LeftSoftKeyWithNothingRunningLeavesWithoutAFile) {
  CUI& ui = capturePage(0);
  launchMode = 2;
  // The name is filled in beforehand so that the check at the end can see it being cleared.
  StringCchCopyW(ui.cam->fileName, MAX_PATH, u"\\My Documents\\My Pictures\\IMG001.jpg");
  ui.focusState = 1;
  // The key returns S_OK both when it is ignored and when it leaves, so `closing` is what tells
  // the two apart.
  EXPECT_EQ(ui.OnKey(VK_F1), S_OK);
  EXPECT_FALSE(ui.closing) << "not while the focus runs";
  ui.focusState = 0;
  EXPECT_EQ(ui.OnKey(VK_F1), S_OK);
  EXPECT_TRUE(ui.closing);
  EXPECT_EQ(ui.cam->fileName[0], 0) << "nothing handed back to the caller";
  ui.cam->stopping = TRUE;
}

// --- Storage before a recording ------------------------------------------------

TEST_F(KeysTest, TooLittleSpaceShowsANoticeAndRecordsNothing) {
  CUI& ui = capturePage(1);
  const ULONGLONG reserve = ui.cam->memoryReserve;
  // The three values sit at and below the limit. Free space equal to the reserve is still too
  // little, so a recording needs more than the reserve.
  for (ULONGLONG free : {ULONGLONG{0}, reserve - 1, reserve}) {
    SCOPED_TRACE(free);
    files().setFreeBytes(VolumeId::Main, free);
    // Cleared in each round, or the notice left by the round before would satisfy the check below.
    ui.notice = 0;
    EXPECT_EQ(ui.OnKey(VK_RETURN), S_OK);
    EXPECT_FALSE(ui.cam->recording);
    EXPECT_EQ(ui.notice, 2);
    EXPECT_EQ(ui.noticeStyle, 2);
    EXPECT_EQ(std::u16string(noticeText), text(2212));
  }
  // Fifty times the reserve leaves 49 reserves for video, enough for the same key to start
  // recording without a notice.
  files().setFreeBytes(VolumeId::Main, reserve * 50);
  ui.notice = 0;
  EXPECT_EQ(ui.OnKey(VK_RETURN), S_OK);
  EXPECT_TRUE(ui.cam->recording);
  EXPECT_EQ(ui.notice, 0);
  EXPECT_GT(ui.cam->remaining, 0u);
  EXPECT_EQ(ui.OnKey(VK_RETURN), S_OK);
  // `recording` may still be set while the stop is under way, so the check fails only if no stop
  // has begun either.
  EXPECT_FALSE(ui.cam->recording && !ui.cam->stopping);
}

// Space beyond the reserve that holds less than one unit of video is too little.
TEST_F(KeysTest, LessThanOneUnitOfVideoIsNotEnough) {
  CUI& ui = capturePage(1);
  CCam& c = *ui.cam;
  c.VideoSound = 1;
  // One unit costs four reserves. The free space of 4 * reserve - 1 is well above the reserve, so
  // the plain reserve limit does not refuse it; it holds 0 whole units, and that does.
  const ULONGLONG perUnit = 4ull * c.memoryReserve;
  c.videoSizes[c.Mp4Size].bytesPerSecond[1] = perUnit;
  files().setFreeBytes(VolumeId::Main, perUnit - 1);
  EXPECT_EQ(ui.OnKey(VK_RETURN), S_OK);
  EXPECT_EQ(c.remaining, 0u);
  EXPECT_FALSE(c.recording);
  EXPECT_EQ(ui.notice, 2);
}

// A card folder whose space cannot be read skips the check; the recording then
// fails for the folder and says so.
TEST_F(KeysTest, UnreadableSpaceSkipsTheCheck) {
  CUI& ui = capturePage(1);
  ui.cam->SaveToVideo = 0;
  StringCchCopyW(ui.cam->cardFolder, MAX_PATH, u"\\No Such Card");
  // Starts at a nonzero value so that the reset to 0 after the failure can be seen.
  ui.focusState = 3;
  // Here the error code comes back to the caller, while a refusal for lack of space returns S_OK.
  // The text also differs: 2095 here, 2212 there.
  EXPECT_EQ(ui.OnKey(VK_RETURN), STG_E_PATHNOTFOUND);
  EXPECT_FALSE(ui.cam->recording);
  EXPECT_EQ(ui.notice, 2);
  EXPECT_EQ(std::u16string(noticeText), text(2095));
  EXPECT_EQ(ui.focusState, 0);
}

// --- Pictures ----------------------------------------------------------------------

TEST_F(KeysTest, TenSecondSelfTimerFromTheShutterKey) {
  CUI& ui = capturePage(0);
  ui.cam->SelfTimer = 2;
  // Taken before the key press, so the span measured below covers the whole countdown. The
  // unsigned subtraction stays right even if the tick counter wraps in between.
  const DWORD start = GetTickCount();
  ASSERT_EQ(ui.OnKey(VK_RETURN), S_OK);
  EXPECT_TRUE(ui.cam->stillBusy);
  EXPECT_EQ(ui.idleMode, 2) << "the system is kept awake";
  waitForShot();
  EXPECT_GE(GetTickCount() - start, 10000u);
  EXPECT_TRUE(exists(u"\\My Documents\\My Pictures\\IMG001.jpg"));
}

TEST_F(KeysTest, EnterDuringTheSelfTimerCancelsIt) {
  CUI& ui = capturePage(0);
  ui.cam->SelfTimer = 2;
  ASSERT_EQ(ui.OnKey(VK_RETURN), S_OK);
  // Two seconds is well inside the ten of the countdown, so the second Enter meets a timer that is
  // still running.
  Sleep(2000);
  EXPECT_EQ(ui.OnKey(VK_RETURN), S_OK);
  EXPECT_EQ(WaitForSingleObject(ui.cam->stillThread, 0), WAIT_OBJECT_0);
  // Back to 1 after the cancel; the test above sees 2 while the timer runs.
  EXPECT_EQ(ui.idleMode, 1);
  EXPECT_FALSE(exists(u"\\My Documents\\My Pictures\\IMG001.jpg"));
}

class RealShutterTest : public KeysTest {
 protected:
  RealShutterTest() : KeysTest(false) {}
};

TEST_F(RealShutterTest, TheShutterKeyMakesAJpegFile) {
  CUI& ui = input(LayoutTable::B);
  CCam& c = *ui.cam;
  // Set before BuildGraph. capturePage would build the graph first, so this test does the steps
  // itself.
  c.Rezolution = 4;
  ASSERT_EQ(c.BuildGraph(0, keyWindow_), S_OK);
  ASSERT_EQ(c.RunGraph(), S_OK);
  Sleep(200);  // a few preview frames
  c.remaining = 10;
  ASSERT_EQ(ui.OnKey(VK_RETURN), S_OK);
  waitForShot();
  std::ifstream in(phone_.root() / "My Documents/My Pictures/IMG001.jpg", std::ios::binary);
  const std::vector<unsigned char> jpeg{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // Stops the test here if the file is missing or too short, before the bytes are indexed.
  ASSERT_GT(jpeg.size(), 2u);
  // FF D8 is the start-of-image marker that opens a JPEG file.
  EXPECT_EQ(jpeg[0], 0xFF);
  EXPECT_EQ(jpeg[1], 0xD8);
  EXPECT_EQ(c.StopGraph(), S_OK);
}

// --- Zoom, switch, menu bar ------------------------------------------------------

struct ZoomCase {
  int page;
  UINT vk;
  int before;
  int after;
};

class ZoomTest : public KeysTest, public ::testing::WithParamInterface<ZoomCase> {};

TEST_P(ZoomTest, OneLevelWithinZeroToFour) {
  const ZoomCase z = GetParam();
  CUI& ui = capturePage(z.page);
  ui.cam->Rezolution = 4;  // pictures small enough to zoom into
  // A reference, because each page has its own zoom level and the check after the key must read
  // the live field.
  int& level = z.page == 0 ? ui.cam->ZoomCamera : ui.cam->ZoomVideo;
  level = z.before;
  EXPECT_EQ(ui.OnKey(z.vk), S_OK);
  EXPECT_EQ(level, z.after);
}

// The ends hold: Up at 4 stays 4 and Down at 0 stays 0, while 2 goes to 3 or 1. The key does not
// wrap round as the cursor of the zoom list does.
INSTANTIATE_TEST_SUITE_P(Levels, ZoomTest,
                         ::testing::Values(ZoomCase{0, VK_UP, 4, 4}, ZoomCase{0, VK_DOWN, 0, 0}, ZoomCase{0, VK_UP, 2, 3},
                                           ZoomCase{0, VK_DOWN, 2, 1}, ZoomCase{1, VK_UP, 0, 1},
                                           ZoomCase{1, VK_DOWN, 4, 3}));

TEST_F(KeysTest, NoZoomWhileAShotRunsOrWithoutPreview) {
  CUI& ui = capturePage(0);
  // Level 1 leaves room to zoom in, so an unchanged level cannot come from the upper limit.
  ui.cam->ZoomCamera = 1;
  ui.focusState = 1;
  EXPECT_EQ(ui.OnKey(VK_UP), S_OK);
  EXPECT_EQ(ui.cam->ZoomCamera, 1) << "while focusing";
  ui.focusState = 0;
  ASSERT_EQ(ui.cam->StopGraph(), S_OK);
  EXPECT_EQ(ui.OnKey(VK_UP), S_OK);
  EXPECT_EQ(ui.cam->ZoomCamera, 1) << "without a preview";
}

TEST_F(KeysTest, RightAndLeftSwitchThePages) {
  CUI& ui = capturePage(0);
  EXPECT_EQ(ui.OnKey(VK_LEFT), S_OK);
  EXPECT_EQ(ui.page, 0) << "Left on the photo page does nothing";
  ASSERT_EQ(ui.OnKey(VK_RIGHT), S_OK);
  EXPECT_EQ(ui.page, 1);
  EXPECT_EQ(ui.menu, 16);
  EXPECT_EQ(ui.cam->graphMode, 1);
  // The way back uses the button instead of the Left key, so both routes are covered. graphMode
  // must follow the page each time, or the preview would run in the wrong mode.
  ASSERT_EQ(ui.OnTap(Centre(86)), S_OK);
  EXPECT_EQ(ui.page, 0) << "the switch button";
  EXPECT_EQ(ui.menu, 0);
  EXPECT_EQ(ui.cam->graphMode, 0);
  EXPECT_FALSE(ui.closing);
}

// In launch mode 2 the keys and the button only play the refusal sound.
TEST_F(KeysTest, TheSwitchIsRefusedInLaunchModeTwo) {
  // Written first so that there is a sound to play. The two plays counted at the end are one for
  // the key and one for the tap.
  writeWave(u"\\Windows\\disable.wav");
  CUI& ui = capturePage(0);
  launchMode = 2;
  EXPECT_EQ(ui.OnKey(VK_RIGHT), S_OK);
  EXPECT_EQ(ui.OnTap(Centre(86)), S_OK);
  EXPECT_EQ(ui.page, 0);
  EXPECT_EQ(ui.cam->graphMode, 0);
  EXPECT_EQ(plays(u"\\Windows\\disable.wav").size(), 2u);
}

TEST_F(KeysTest, TheRightSoftKeyOpensTheBar) {
  CUI& ui = capturePage(1);
  launchMode = 2;
  EXPECT_EQ(ui.OnKey(VK_F2), S_OK);
  EXPECT_EQ(ui.menu, 18) << "launch mode 2 skips the switch entry";
  // Closes the bar by hand, so the next press starts from the capture page again.
  ui.menu = 16;
  launchMode = 0;
  ui.cam->stillBusy = TRUE;
  EXPECT_EQ(ui.OnKey(VK_F2), S_OK);
  EXPECT_EQ(ui.menu, 16) << "not during a shot";
  ui.cam->stillBusy = FALSE;
  EXPECT_EQ(ui.OnKey(VK_F2), S_OK);
  EXPECT_EQ(ui.menu, 17);
}

// Entry 67 is the right soft key on variant 1 and the left one elsewhere.
TEST_F(KeysTest, SoftKeyTapsFollowTheVariant) {
  CUI& b = capturePage(0, LayoutTable::B);
  // The meaning of entries 67 and 68 hangs on the variant, so the test stops if the layout did not
  // select it.
  ASSERT_EQ(deviceVariant, 1);
  EXPECT_EQ(b.OnTap(Centre(67)), S_OK);
  EXPECT_EQ(b.menu, 1) << "the menu bar opened";
  EXPECT_FALSE(b.closing);
  // With the bar still open the next tap would go to the menu instead of the capture page.
  b.menu = 0;
  EXPECT_EQ(b.OnTap(Centre(68)), S_OK);
  EXPECT_TRUE(b.closing);
}

// The mirror image of the test above: on variant 0, entry 68 opens the bar and entry 67 leaves.
TEST_F(KeysTest, SoftKeyTapsOfOtherVariants) {
  CUI& a = capturePage(0, LayoutTable::A);
  ASSERT_EQ(deviceVariant, 0);
  EXPECT_EQ(a.OnTap(Centre(68)), S_OK);
  EXPECT_EQ(a.menu, 1);
  a.menu = 0;
  EXPECT_EQ(a.OnTap(Centre(67)), S_OK);
  EXPECT_TRUE(a.closing);
}

}  // namespace
}  // namespace kelo::test::ui
