// The menu tables and the menu machine: bar orders, bar and list entries, keys
// on bars and lists, taps, and the settings a list applies.
#include <gtest/gtest.h>

#include <set>

#include "menu_tables.h"
#include "ui_test_support.h"

namespace kelo::test::ui {
namespace {

// The keys pass over menus that the layout lacks or the launch mode locks. Layout B goes from 5 to
// 8 because it has no 6 and 7; mode 1 goes from 9 to 11; mode 2 on layout A goes from 4 to 6 and
// from 14 round to 3. A locked menu can still be a starting point, as 17 to 18 shows. In the last
// row 15 is no menu and stays where it is.
TEST(MenuOrderTest, LeftAndRightByLayoutAndLaunchMode) {
  const struct {
    LayoutId layout;
    int launch, from;
    bool right;
    int to;
  } cases[] = {
      // Layout A has no menu 2: 1 and 3 are neighbours.
      {LayoutId::A, 0, 1, true, 3},   {LayoutId::A, 0, 3, false, 1},  {LayoutId::A, 0, 5, true, 6},
      {LayoutId::A, 0, 6, true, 7},   {LayoutId::A, 0, 7, true, 8},   {LayoutId::A, 0, 14, true, 1},
      {LayoutId::A, 0, 1, false, 14}, {LayoutId::A, 0, 19, true, 20}, {LayoutId::A, 0, 24, true, 17},
      {LayoutId::A, 0, 17, false, 24},
      {LayoutId::B, 0, 1, true, 2},   {LayoutId::B, 0, 2, false, 1},  {LayoutId::B, 0, 5, true, 8},
      {LayoutId::B, 0, 8, false, 5},  {LayoutId::B, 0, 19, true, 22}, {LayoutId::B, 0, 22, false, 19},
      {LayoutId::A, 1, 9, true, 11},  {LayoutId::A, 1, 11, false, 9}, {LayoutId::B, 1, 9, true, 11},
      {LayoutId::B, 1, 5, true, 8},
      {LayoutId::A, 2, 4, true, 6},   {LayoutId::B, 2, 4, true, 8},   {LayoutId::A, 2, 9, true, 11},
      {LayoutId::A, 2, 12, true, 14}, {LayoutId::A, 2, 14, true, 3},  {LayoutId::A, 2, 3, false, 14},
      {LayoutId::A, 2, 6, false, 4},  {LayoutId::A, 2, 11, false, 9}, {LayoutId::A, 2, 14, false, 12},
      {LayoutId::A, 2, 17, true, 18}, {LayoutId::A, 2, 18, false, 24}, {LayoutId::A, 2, 24, true, 18},
      {LayoutId::A, 2, 21, true, 23}, {LayoutId::A, 2, 23, false, 21}, {LayoutId::B, 2, 23, false, 19},
      {LayoutId::B, 0, 15, true, 15},
  };
  for (const auto& c : cases)
    EXPECT_EQ(NextBarMenu(c.from, c.right, c.layout, c.launch), c.to)
        << "layout " << static_cast<int>(c.layout) << " mode " << c.launch << " from " << c.from << (c.right ? " right" : " left");
}

// Walking a bar with the right key in launch mode 0 visits exactly the menus the
// bar shows, and the left key walks the same ring backwards.
TEST(MenuOrderTest, TheKeysVisitExactlyTheBar) {
  for (LayoutId layout : {LayoutId::A, LayoutId::B}) {
    for (bool video : {false, true}) {
      const MenuBar& bar = BarOf(video, layout);
      // The union of the bar's screens: the keys run through both screens as one ring.
      std::set<int> shown;
      for (int s = 0; s < bar.screenCount; ++s)
        shown.insert(bar.screens[s].menus, bar.screens[s].menus + bar.screens[s].count);
      std::set<int> visited;
      int menu = bar.screens[0].menus[0];
      // The walk ends when a menu comes up a second time. The limit of 30 steps is more than a bar
      // holds and is there to bound the loop.
      for (int step = 0; step < 30 && visited.insert(menu).second; ++step) {
        const int next = NextBarMenu(menu, true, layout, 0);
        // Checked at each step, so that the two directions cannot disagree at a screen change or
        // at the wrap.
        EXPECT_EQ(NextBarMenu(next, false, layout, 0), menu) << "left undoes right from " << menu;
        menu = next;
      }
      EXPECT_EQ(visited, shown) << "layout " << static_cast<int>(layout) << (video ? " video" : " photo");
    }
  }
}

// A screen has seven slots. Layout B's photo bar has menu 2 but not 6 and 7, so 9 still fits on
// its first screen, where layout A has to start the second. In the same way 24 moves up on layout
// B because 20 and 21 are missing.
TEST(MenuOrderTest, BarScreensHoldTheCurrentMenu) {
  EXPECT_EQ(BarOf(false, LayoutId::A).ScreenOf(8), 0);
  EXPECT_EQ(BarOf(false, LayoutId::A).ScreenOf(9), 1);
  EXPECT_EQ(BarOf(false, LayoutId::B).ScreenOf(9), 0);
  EXPECT_EQ(BarOf(false, LayoutId::B).ScreenOf(10), 1);
  EXPECT_EQ(BarOf(true, LayoutId::A).ScreenOf(23), 0);
  EXPECT_EQ(BarOf(true, LayoutId::A).ScreenOf(24), 1);
  EXPECT_EQ(BarOf(true, LayoutId::B).ScreenOf(24), 0);
  EXPECT_FALSE(MenuOnBar(2, LayoutId::A));
  EXPECT_TRUE(MenuOnBar(2, LayoutId::B));
  for (int menu : {6, 7, 20, 21}) EXPECT_FALSE(MenuOnBar(menu, LayoutId::B)) << menu;
}

class MenuMachineTest : public UiTest {};

// The entries of the bar: background, one per slot (the current one selected),
// and the arrows to the other screen.
TEST_F(MenuMachineTest, VideoBarOfLayoutAHasTwoScreens) {
  CUI& ui = make(LayoutTable::A);
  ui.page = 1;
  ui.menu = 17;
  ui.BuildMenuBarItems();
  // The background, menus 17 to 23 in seven slots, and one arrow make nine entries.
  ASSERT_EQ(ui.items.size(), 9u);
  EXPECT_EQ(ui.items[0].bitmap, 74);
  EXPECT_EQ(ui.items[1].bitmap, 45) << "menu 17 selected";
  // The selected menu takes the second placement of its slot: 39 here, where a plain slot 0 uses
  // 38.
  EXPECT_EQ(ui.items[1].x, CUI::Element(39)->x());
  EXPECT_EQ(ui.items[7].bitmap, 64) << "menu 23 in slot 6";
  EXPECT_EQ(ui.items[8].bitmap, 78) << "right arrow";

  // The list is emptied first, so the count of 3 below is of the second screen alone.
  ui.items.clear();
  ui.menu = 24;
  ui.BuildMenuBarItems();
  ASSERT_EQ(ui.items.size(), 3u);
  EXPECT_EQ(ui.items[1].bitmap, 69) << "menu 24 alone, selected";
  EXPECT_EQ(ui.items[2].bitmap, 77) << "left arrow";
}

TEST_F(MenuMachineTest, LaunchModeTwoDisablesIconsAndNeverSelectsThem) {
  CUI& ui = make(LayoutTable::B);
  // launchMode is process-wide and is set back to 0 at the end. Menu 1 is the current menu, yet as
  // a locked one it gets its disabled icon in the plain placement.
  launchMode = 2;
  ui.page = 0;
  ui.menu = 1;
  ui.BuildMenuBarItems();
  EXPECT_EQ(ui.items[1].bitmap, 80);
  EXPECT_EQ(ui.items[1].x, CUI::Element(38)->x()) << "not the selected placement";
  EXPECT_EQ(ui.items[2].bitmap, 109) << "GPS keeps its icon";
  // Entry 0 is the background, so entry n belongs to slot n - 1: entry 5 is slot 4, which holds
  // menu 5.
  EXPECT_EQ(ui.items[5].bitmap, 82) << "quality";
  launchMode = 0;
}

TEST_F(MenuMachineTest, ListRowsCountFromTheBottom) {
  CUI& ui = make(LayoutTable::B);
  CCam& engine = *ui.cam;
  engine.graphMode = 1;
  engine.VideoExtension = 1;
  engine.VMmsModeSize = 1;
  ui.SetVideoSizeList(TRUE);
  ui.page = 1;
  ui.menu = 19;
  ui.listValue = 1;
  ui.listCursor = 2;
  // Three rows make six entries, two for each row: the row's background at 2r and its icon at 2r +
  // 1. Row r counts from the bottom and shows value 2 - r, so value 0 is at the top, in entries 4
  // and 5.
  ui.BuildListItems(3);
  ASSERT_EQ(ui.items.size(), 6u);
  // Row 0 (bottom) shows value 2: the cursor, not in force.
  EXPECT_EQ(ui.items[0].bitmap, 71);
  EXPECT_EQ(ui.items[1].bitmap, 93);
  EXPECT_EQ(ui.items[2].bitmap, 72) << "value 1 in force";
  EXPECT_EQ(ui.items[5].bitmap, 105) << "3gp value 0 is the message-size icon 104 + VMmsModeSize";
  EXPECT_EQ(ui.items[5].x, CUI::Element(97)->x()) << "wide icon of row 2";
}

TEST_F(MenuMachineTest, NumbersThatAreNoMenuTakeNoKey) {
  CUI& ui = make(LayoutTable::A);
  // 15 lies between the photo menus, which end at 14, and the video menus, which start at 17; 40
  // lies past both.
  for (int menu : {15, 40}) {
    for (UINT vk : {VK_RETURN, VK_F1, VK_F2, VK_LEFT, VK_RIGHT, VK_UP, VK_DOWN}) {
      ui.page = menu >= 16 ? 1 : 0;
      ui.menu = menu;
      ui.listOpen = FALSE;
      // 7 is a marker: loading a menu's value would overwrite it.
      ui.listCursor = 7;
      EXPECT_EQ(ui.OnKey(vk), S_OK);
      EXPECT_EQ(ui.menu, menu) << menu << "/" << vk;
      EXPECT_FALSE(ui.listOpen) << menu << "/" << vk;
      EXPECT_EQ(ui.listCursor, 7) << "no value loaded";
    }
  }
}

// Layout A's flash and macro entries take the keys as the other entries do; a
// flash has nothing to set and is refused, a macro choice reaches the driver.
TEST_F(MenuMachineTest, FlashAndMacroTakeTheKeysOfTheOtherEntries) {
  CUI& ui = make(LayoutTable::A);
  CCam& engine = *ui.cam;
  // The graph has to exist for the macro choice at the end to be seen in the driver's log.
  ASSERT_EQ(engine.BuildGraph(0, window_), S_OK);
  ui.menu = 6;
  EXPECT_EQ(ui.OnKey(VK_RIGHT), S_OK);
  EXPECT_EQ(ui.menu, 7);
  EXPECT_EQ(ui.OnKey(VK_LEFT), S_OK);
  EXPECT_EQ(ui.OnKey(VK_LEFT), S_OK);
  EXPECT_EQ(ui.menu, 5);
  ui.menu = 20;
  ui.page = 1;
  EXPECT_EQ(ui.OnKey(VK_F2), S_OK);
  // 16 is the closed state of the video page, as 0 is that of the photo page.
  EXPECT_EQ(ui.menu, 16) << "Close leaves the bar";

  ui.page = 0;
  ui.menu = 6;
  ui.OnKey(VK_RETURN);
  ASSERT_TRUE(ui.listOpen);
  ui.OnKey(VK_DOWN);
  // The log is cleared after the list has opened, so the count below covers just the Enter that
  // applies the choice.
  world_.clearLog();
  ui.OnKey(VK_RETURN);
  EXPECT_FALSE(ui.listOpen);
  EXPECT_EQ(ui.menu, 6);
  EXPECT_EQ(world_.count("Camera.Set"), 0u);

  engine.MacroCamera = 1;
  ui.menu = 7;
  ui.OnKey(VK_RETURN);
  ASSERT_TRUE(ui.listOpen);
  // Opening the list puts the cursor on the value in force, so a single Up then reaches 0.
  EXPECT_EQ(ui.listCursor, 1);
  ui.OnKey(VK_UP);
  ui.OnKey(VK_RETURN);
  EXPECT_EQ(engine.MacroCamera, 0);
  EXPECT_TRUE(world_.logged("Camera.Set(11,1,2)")) << "macro off reaches the driver";
}

TEST_F(MenuMachineTest, ArrowsUpAndDownNeedAnOpenList) {
  CUI& ui = make(LayoutTable::B);
  ui.menu = 3;
  // Scene is set to a value other than 0, so loading it into the cursor can be seen.
  ui.cam->Scene = 1;
  EXPECT_EQ(ui.OnKey(VK_UP), S_OK);
  EXPECT_EQ(ui.menu, 3);
  EXPECT_FALSE(ui.listOpen);
  EXPECT_EQ(ui.listCursor, 1) << "the value is loaded, the cursor does not move";
  EXPECT_EQ(ui.OnKey(VK_RETURN), S_OK);
  EXPECT_TRUE(ui.listOpen);
  EXPECT_EQ(ui.OnKey(VK_UP), S_OK);
  EXPECT_EQ(ui.listCursor, 0);
  // The cursor goes from 1 to 0 and then to 2, the last of three rows.
  EXPECT_EQ(ui.OnKey(VK_UP), S_OK);
  EXPECT_EQ(ui.listCursor, 2) << "wraps to the last row";
  EXPECT_EQ(ui.OnKey(VK_F2), S_OK);
  EXPECT_FALSE(ui.listOpen);
  EXPECT_EQ(ui.cam->Scene, 1) << "cancel applies nothing";
  // Cancel works in two stages: the first F2 closed the list and kept the menu, this one closes
  // the bar.
  EXPECT_EQ(ui.OnKey(VK_F2), S_OK);
  EXPECT_EQ(ui.menu, 0) << "the bar closes";
}

TEST_F(MenuMachineTest, ZoomListAtTheLargeStillSizes) {
  CUI& ui = make(LayoutTable::B);
  CCam& engine = *ui.cam;
  ui.menu = 8;
  // Opened directly and not by a key, so the test chooses the cursor itself.
  ui.listOpen = TRUE;
  engine.Rezolution = 1;
  ui.listCursor = 0;
  // With zoom 0 as the sole choice, Down wraps from 0 back to 0.
  EXPECT_EQ(ui.OnKey(VK_DOWN), S_OK);
  EXPECT_EQ(ui.listCursor, 0) << "size 1 allows no zoom";
  for (int value = 1; value < 5; ++value) EXPECT_TRUE(ui.RowDisabled(8, value)) << value;
  EXPECT_FALSE(ui.RowDisabled(8, 0));

  engine.Rezolution = 2;
  ui.listCursor = 0;
  EXPECT_EQ(ui.OnKey(VK_DOWN), S_OK);
  EXPECT_EQ(ui.listCursor, 1);
  EXPECT_EQ(ui.OnKey(VK_DOWN), S_OK);
  EXPECT_EQ(ui.listCursor, 0) << "size 2 wraps within zoom 0 and 1";
  EXPECT_FALSE(ui.RowDisabled(8, 1));
  EXPECT_TRUE(ui.RowDisabled(8, 2));

  // Size 0 is no size of its own: the limit comes from CMmsModeSize, here 1, so zoom 1 is disabled
  // as it was for size 1.
  engine.Rezolution = 0;
  engine.CMmsModeSize = 1;
  EXPECT_TRUE(ui.RowDisabled(8, 1)) << "size 0 stands for CMmsModeSize";
  engine.Rezolution = 3;
  EXPECT_FALSE(ui.RowDisabled(8, 4));
}

TEST_F(MenuMachineTest, FrameListNeedsPicturesOf320By240) {
  CUI& ui = make(LayoutTable::B);
  // Size 3 is refused and the notice explains why; the next test opens the same list at size 4.
  ui.cam->Rezolution = 3;
  ui.menu = 11;
  EXPECT_EQ(ui.OnKey(VK_RETURN), S_OK);
  EXPECT_FALSE(ui.listOpen);
  EXPECT_EQ(ui.notice, 2);
  EXPECT_EQ(ui.noticeStyle, 2);
  EXPECT_EQ(std::u16string(noticeText), text(2131));
}

TEST_F(MenuMachineTest, FrameListWrapsAndCancelRestoresTheFrameInForce) {
  CUI& ui = make(LayoutTable::B);
  CCam& engine = *ui.cam;
  // The list opens at this size, and the cursor starts at the frame in force, 2.
  engine.Rezolution = 4;
  engine.Frame = 2;
  ui.menu = 11;
  ASSERT_EQ(ui.OnKey(VK_RETURN), S_OK);
  ASSERT_TRUE(ui.listOpen);
  EXPECT_EQ(ui.listCursor, 2);
  // The frames form a ring of six, 0 to 5, where 0 means no frame: 2, 1, 0 and then 5.
  ui.OnKey(VK_LEFT);
  ui.OnKey(VK_LEFT);
  EXPECT_EQ(ui.listCursor, 0);
  ui.OnKey(VK_LEFT);
  EXPECT_EQ(ui.listCursor, 5) << "left from no frame goes to frame 5";
  ui.OnKey(VK_RIGHT);
  EXPECT_EQ(ui.listCursor, 0) << "right from frame 5 goes to no frame";
  // Back to frame 5, so its mask and not the one of frame 2 is loaded when the list is cancelled.
  ui.OnKey(VK_LEFT);
  // Moving the cursor loads the mask for the preview at once. It is copied here because cancel
  // changes the mask.
  std::vector<BYTE> shown(ui.frameMask.get(), ui.frameMask.get() + CUI::kFrameMaskBytes);
  EXPECT_EQ(ui.OnKey(VK_UP), S_OK);
  EXPECT_EQ(ui.listCursor, 5) << "up and down do nothing in the frame list";

  ASSERT_EQ(ui.OnKey(VK_F2), S_OK);
  EXPECT_FALSE(ui.listOpen);
  EXPECT_EQ(engine.Frame, 2);
  std::vector<BYTE> restored(ui.frameMask.get(), ui.frameMask.get() + CUI::kFrameMaskBytes);
  // Loads frame 2 afresh as the reference. The mask left by cancel was copied just before, or it
  // would be compared with itself.
  ASSERT_EQ(ui.LoadPhotoFrame(2), S_OK);
  EXPECT_EQ(restored, std::vector<BYTE>(ui.frameMask.get(), ui.frameMask.get() + CUI::kFrameMaskBytes));
  // Guards the check above: if frames 2 and 5 had equal masks, it would pass without a restore.
  EXPECT_NE(restored, shown) << "frame 5 was on the preview before";
}

TEST_F(MenuMachineTest, EnterAppliesTheCursor) {
  CUI& ui = make(LayoutTable::B);
  CCam& engine = *ui.cam;
  ui.menu = 9;
  engine.SelfTimer = 0;
  ui.OnKey(VK_RETURN);
  ui.OnKey(VK_DOWN);
  ui.OnKey(VK_DOWN);
  // F1 applies the cursor just as Enter does: 0 moved down twice is 2.
  EXPECT_EQ(ui.OnKey(VK_F1), S_OK);
  EXPECT_EQ(engine.SelfTimer, 2);
  EXPECT_EQ(ui.listValue, 2);
  EXPECT_FALSE(ui.listOpen);

  // From here the engine counts as busy. Up moves the cursor from 2 to 1, but Enter must leave the
  // timer at 2.
  engine.stillBusy = TRUE;
  ui.OnKey(VK_RETURN);
  ui.OnKey(VK_UP);
  ui.OnKey(VK_RETURN);
  EXPECT_EQ(engine.SelfTimer, 2) << "refused during a shot";
  EXPECT_FALSE(ui.listOpen) << "a refused change still closes the list";
  engine.stillBusy = FALSE;
}

// A picture size the camera driver refuses is refused: the size in force runs
// again and the visit goes on.
TEST_F(MenuMachineTest, ASizeTheDriverRefusesKeepsThePreviousOne) {
  CUI& ui = make(LayoutTable::B);
  CCam& engine = *ui.cam;
  // The size in force must be known and running first, because it is what the engine goes back to.
  engine.Rezolution = 1;
  ASSERT_EQ(engine.BuildGraph(0, window_), S_OK);
  ASSERT_EQ(engine.RunGraph(), S_OK);
  ui.menu = 4;
  ui.OnKey(VK_RETURN);
  ASSERT_TRUE(ui.listOpen);
  ui.OnKey(VK_DOWN);
  ui.OnKey(VK_DOWN);
  // The list opened at 1 and moved down twice.
  ASSERT_EQ(ui.listCursor, 3);
  // Just this one format fails, so going back to the previous size can succeed.
  world_.failures = {"SetFormat:still:640x480"};
  ui.OnKey(VK_RETURN);
  world_.failures.clear();
  EXPECT_EQ(engine.Rezolution, 1);
  EXPECT_TRUE(engine.running) << "the previous size runs again";
  EXPECT_EQ(engine.graphMode, 0);
  EXPECT_FALSE(ui.closing) << "the visit goes on";
  EXPECT_FALSE(ui.listOpen);
}

TEST_F(MenuMachineTest, StorageListRefusalShowsANotice) {
  CUI& ui = make(LayoutTable::B);
  // The cursor opens on 1, so one Up selects 0, the choice that needs a card.
  ui.cam->SaveToCamera = 1;
  ui.menu = 13;
  ui.OnKey(VK_RETURN);
  ui.OnKey(VK_UP);
  ASSERT_EQ(ui.listCursor, 0);
  ui.OnKey(VK_RETURN);
  EXPECT_EQ(ui.cam->SaveToCamera, 1) << "no card in the phone";
  EXPECT_EQ(ui.notice, 2);
  EXPECT_EQ(std::u16string(noticeText), text(2095));
}

// Taps are screen points; on layout B a tap on a list row applies that row.
TEST_F(MenuMachineTest, TapsOnBarSlotsAndRows) {
  CUI& ui = make(LayoutTable::B);
  CCam& engine = *ui.cam;
  ui.page = 0;
  ui.menu = 1;
  // Packs x and y as a mouse message does. The tap elements are already screen rectangles, so the
  // point needs no turning.
  const auto centre = [](int element) {
    const LayoutElement* e = CUI::Element(element);
    return MAKELPARAM((e->left() + e->right()) / 2, (e->top() + e->bottom()) / 2);
  };
  // Element 70 + k is the tap target of slot k, so 76 is slot 6. One tap both selects the menu and
  // opens its list.
  ASSERT_EQ(ui.OnTap(centre(76)), S_OK);
  EXPECT_EQ(ui.menu, 9) << "slot 6 of layout B's first screen";
  EXPECT_TRUE(ui.listOpen);
  // Tap targets 78 and up are the list rows from the bottom. A row tap applies its value at once,
  // without Enter.
  ASSERT_EQ(ui.OnTap(centre(78)), S_OK);
  EXPECT_EQ(engine.SelfTimer, 2) << "the bottom row of three is value 2";
  EXPECT_FALSE(ui.listOpen);

  ASSERT_EQ(ui.OnTap(centre(77)), S_OK);
  EXPECT_EQ(ui.menu, 10) << "the arrow to the second screen";
  launchMode = 1;
  ui.menu = 11;
  // Slot 0 of the second screen is menu 10. Menu 11 was made current beforehand, so that an
  // accepted tap would show as a change.
  ui.OnTap(centre(70));
  EXPECT_EQ(ui.menu, 11) << "burst (slot 0 of the second screen) is refused in launch mode 1";
  launchMode = 0;
}

TEST_F(MenuMachineTest, IndicatorTapsOpenTheirMenuOnLayoutB) {
  CUI& ui = make(LayoutTable::B);
  // Indicator targets start at 150, so this one is indicator 2.
  const LayoutElement* quality = CUI::Element(152);
  ui.cam->Quality = 1;
  ui.menu = 3;
  // A point one pixel inside the top left corner, so the target is hit near its edge and not just
  // at its centre.
  ASSERT_EQ(ui.OnTap(MAKELPARAM(quality->left() + 1, quality->top() + 1)), S_OK);
  EXPECT_EQ(ui.menu, 5);
  EXPECT_TRUE(ui.listOpen);
  EXPECT_EQ(ui.listValue, 1);
  launchMode = 2;
  ui.menu = 3;
  ui.listOpen = FALSE;
  // TapIndicator is called directly here to see its own result for a locked menu.
  EXPECT_EQ(ui.TapIndicator(quality->left() + 1, quality->top() + 1), E_FAIL) << "quality is locked in mode 2";
  launchMode = 0;
}

}  // namespace
}  // namespace kelo::test::ui
