// The two layout tables: their size, elements as designed, and the promise that
// each tap target is the turned image of the canvas element it serves.
#include <gtest/gtest.h>

#include "layout_table.h"

#include "globals.h"
#include "ui.h"

namespace {

// Numbers 0 to 170 make 171 entries. A number on either side of that range gives null, so callers
// with a computed number must check the pointer.
TEST(LayoutTableTest, BothLayoutsHoldElements0To170) {
  for (LayoutId layout : {LayoutId::A, LayoutId::B}) {
    EXPECT_EQ(LayoutTableOf(layout).size(), 171u);
    EXPECT_NE(FindLayoutElement(layout, 0), nullptr);
    EXPECT_NE(FindLayoutElement(layout, 170), nullptr);
    EXPECT_EQ(FindLayoutElement(layout, 171), nullptr);
    EXPECT_EQ(FindLayoutElement(layout, -1), nullptr);
  }
  // 162 of layout A's 171 entries count as designed, which leaves nine outside that count.
  EXPECT_EQ(kLayoutADesignedCount, 162);
}

TEST(LayoutTableTest, TheInterfaceReadsTheProcessLayout) {
  // layoutTable is process-wide, and CUI::Element follows it at once: element 10 moves from x 3 to
  // x 300 when it changes. The value found here is put back at the end for the tests that follow.
  const LayoutTable saved = layoutTable;
  layoutTable = LayoutTable::B;
  ASSERT_NE(CUI::Element(10), nullptr);
  EXPECT_EQ(CUI::Element(10)->x(), 3);
  layoutTable = LayoutTable::A;
  EXPECT_EQ(CUI::Element(10)->x(), 300);
  EXPECT_EQ(CUI::Element(171), nullptr);
  layoutTable = saved;
}

// The four numbers of an element mean different things by kind. A placement holds x, y, width and
// height: element 163, {59, 109, 200, 16}, is 200 wide and 16 high. A rectangle holds left, top,
// right and bottom: element 60 of layout A, {80, 200, 240, 216}, is 160 wide and 16 high.
TEST(LayoutTableTest, ElementsAsDesigned) {
  const struct {
    int number;
    LayoutElement a, b;
  } cases[] = {
      {0, {{87, 6, 18, 18}}, {{25, 6, 18, 18}}},
      {8, {{247, 6, 18, 18}}, {{185, 6, 18, 18}}},
      {9, {{267, 6, 27, 18}}, {{205, 6, 27, 18}}},
      {10, {{300, 5, 17, 15}}, {{3, 5, 17, 15}}},
      {14, {{300, 50, 18, 141}}, {{2, 50, 18, 141}}},
      {16, {{0, 216, 240, 234}}, {{79, 216, 319, 234}}},
      {25, {{40, 37, 240, 24}}, {{40, 37, 240, 24}}},
      {31, {{40, 7, 240, 27}}, {{40, 7, 240, 27}}},
      {36, {{40, 34, 240, 3}}, {{40, 34, 240, 3}}},
      {51, {{240, 186, 31, 24}}, {{240, 186, 31, 24}}},
      {60, {{80, 200, 240, 216}}, {{110, 200, 210, 218}}},
      {76, {{187, 51, 208, 77}}, {{32, 243, 53, 270}}},
      {83, {{38, 53, 59, 267}}, {{181, 53, 202, 267}}},
      {91, {{95, 53, 116, 267}}, {{124, 53, 145, 267}}},
      {103, {{225, 40, 27, 18}}, {{225, 40, 27, 18}}},
      {109, {{95, 42, 240, 57}}, {{95, 42, 240, 57}}},
      {115, {{60, 13, 240, 28}}, {{48, 13, 240, 28}}},
      {117, {{110, 30, 240, 47}}, {{68, 30, 200, 48}}},
      {122, {{95, 97, 280, 112}}, {{95, 97, 280, 112}}},
      {132, {{127, 163, 60, 23}}, {{127, 163, 60, 23}}},
      {139, {{164, 98, 184, 154}}, {{56, 66, 76, 223}}},
      {146, {{188, 3, 232, 41}}, {{3, 8, 41, 52}}},
      {158, {{6, 107, 24, 125}}, {{216, 185, 234, 203}}},
      {159, {{6, 87, 24, 114}}, {{216, 205, 234, 232}}},
      {161, {{48, 56, 220, 70}}, {{48, 56, 220, 72}}},
      {163, {{59, 109, 200, 16}}, {{59, 109, 200, 16}}},
      {168, {{170, 119, 300, 137}}, {{22, 119, 152, 137}}},
      {170, {{107, 6, 125, 24}}, {{45, 6, 63, 24}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(*FindLayoutElement(LayoutId::A, c.number), c.a) << "layout A element " << c.number;
    EXPECT_EQ(*FindLayoutElement(LayoutId::B, c.number), c.b) << "layout B element " << c.number;
  }
}

// The kind is looked up by number without a layout, so an element must have the same kind in both
// tables. Number 171, past the end of the tables, gives Unused.
TEST(LayoutTableTest, KindsByNumber) {
  const struct {
    int number;
    ElementKind kind;
  } cases[] = {
      {0, ElementKind::Placement},   {12, ElementKind::Unused},      {15, ElementKind::CanvasRect},
      {19, ElementKind::Placement},  {57, ElementKind::Placement},   {60, ElementKind::CanvasRect},
      {61, ElementKind::Unused},     {62, ElementKind::Placement},   {63, ElementKind::ScreenRect},
      {91, ElementKind::ScreenRect}, {93, ElementKind::Placement},   {104, ElementKind::CanvasRect},
      {124, ElementKind::CanvasRect}, {125, ElementKind::Placement}, {126, ElementKind::Unused},
      {127, ElementKind::Placement}, {133, ElementKind::CanvasRect}, {140, ElementKind::ScreenRect},
      {143, ElementKind::CanvasRect}, {146, ElementKind::ScreenRect}, {149, ElementKind::Placement},
      {159, ElementKind::ScreenRect}, {160, ElementKind::Placement}, {162, ElementKind::CanvasRect},
      {163, ElementKind::Placement}, {170, ElementKind::CanvasRect}, {171, ElementKind::Unused},
  };
  for (const auto& c : cases) EXPECT_EQ(LayoutElementKind(c.number), c.kind) << c.number;
}

// Canvas point to screen point, as the layout turns the canvas onto the panel.
struct Point {
  int x, y;
};
// The canvas is 320 by 240 and the panel 240 by 320. The canvas corner (0, 0) lands at (0, 319)
// for layout A and at (239, 0) for layout B, so the two turn in opposite directions.
Point ToScreen(LayoutId layout, int x, int y) {
  return layout == LayoutId::A ? Point{y, 319 - x} : Point{239 - y, x};
}

// The kind decides how the four numbers are read: a placement needs half its size added to its
// origin, a rectangle the mean of its edges. The wrong kind would give a point somewhere else
// entirely.
Point Centre(const LayoutElement& e, ElementKind kind) {
  if (kind == ElementKind::Placement) return {e.x() + e.width() / 2, e.y() + e.height() / 2};
  return {(e.left() + e.right()) / 2, (e.top() + e.bottom()) / 2};
}

TEST(LayoutTableTest, EveryTapTargetCoversTheElementItServes) {
  struct Pair {
    int tap, element;
  };
  std::vector<Pair> pairs = {{63, 10}, {69, 37}, {77, 52}, {138, 128}, {139, 130}, {140, 132}, {146, 144}};
  // The canvas number steps by two because a bar slot has two placements; the menu tests use 38
  // for slot 0 when plain and 39 when selected. Tap 76 thus belongs to element 50.
  for (int k = 0; k < 7; ++k) pairs.push_back({70 + k, 38 + 2 * k});
  for (int k = 0; k < 6; ++k) pairs.push_back({78 + k, 20 + k});
  for (int k = 0; k < 5; ++k) pairs.push_back({87 + k, 53 + k});
  // Taps on the indicators open menus on layout B only.
  std::vector<Pair> indicatorPairs = pairs;
  // Tap 150 + k serves indicator k. On layout B indicator 8 is {185, 6, 18, 18} with its centre at
  // (194, 15). That turns to the screen point (224, 194), inside tap 158, {216, 185, 234, 203}.
  for (int k = 0; k < 10; ++k) indicatorPairs.push_back({150 + k, k});
  for (LayoutId layout : {LayoutId::A, LayoutId::B}) {
    for (const Pair& p : layout == LayoutId::B ? indicatorPairs : pairs) {
      const Point c = Centre(*FindLayoutElement(layout, p.element), LayoutElementKind(p.element));
      const Point s = ToScreen(layout, c.x, c.y);
      EXPECT_TRUE(FindLayoutElement(layout, p.tap)->contains(s.x, s.y))
          << "layout " << (layout == LayoutId::A ? 'A' : 'B') << ": tap " << p.tap << " misses element "
          << p.element;
    }
    // The browse arrows: the left half is "previous" (84), the right half "next" (85).
    const LayoutElement& arrows = *FindLayoutElement(layout, 62);
    // Element 62 holds both arrows, so the two points are taken 10 and 30 pixels from its left
    // edge. Going right on the canvas goes up the panel on layout A and down on layout B, which
    // puts targets 84 and 85 in opposite order.
    const Point previous = ToScreen(layout, arrows.x() + 10, arrows.y() + 9);
    const Point next = ToScreen(layout, arrows.x() + 30, arrows.y() + 9);
    EXPECT_TRUE(FindLayoutElement(layout, 84)->contains(previous.x, previous.y));
    EXPECT_TRUE(FindLayoutElement(layout, 85)->contains(next.x, next.y));
  }
}

// Shared edges count as inside. Both arguments must be edge rectangles, so placements go through
// AsRect first.
bool Inside(const LayoutElement& inner, const LayoutElement& outer) {
  return outer.left() <= inner.left() && inner.right() <= outer.right() && outer.top() <= inner.top() &&
         inner.bottom() <= outer.bottom();
}

// Turns origin and size into edges: {59, 109, 200, 16} becomes {59, 109, 259, 125}.
LayoutElement AsRect(const LayoutElement& placement) {
  return {{placement.x(), placement.y(), placement.x() + placement.width(), placement.y() + placement.height()}};
}

// Layout A's own saving-progress and GPS elements keep the relations layout B's
// have: the bar and texts inside the regions that are cleared and re-presented,
// the GPS icon region on indicator slot 1, everything on the canvas.
TEST(LayoutTableTest, LayoutAExtensionKeepsLayoutBsRelations) {
  const LayoutElement canvas{{0, 0, 320, 240}};
  for (LayoutId layout : {LayoutId::A, LayoutId::B}) {
    // Elements 160 and 163 are placements and are converted before comparing; 162, 164 and 170 are
    // compared as they stand.
    const auto& t = LayoutTableOf(layout);
    EXPECT_TRUE(Inside(AsRect(t[160]), t[164]));
    EXPECT_TRUE(Inside(AsRect(t[163]), AsRect(t[160])));
    EXPECT_TRUE(Inside(t[162], t[164]));
    EXPECT_TRUE(Inside(t[164], canvas));
    for (int k = 165; k <= 168; ++k) EXPECT_TRUE(Inside(t[k], t[169])) << k;
    EXPECT_TRUE(Inside(t[169], canvas));
    // On layout A, {107, 6, 125, 24} means slot 1 sits at (107, 6) and is 18 by 18. Moving that
    // indicator means changing element 170 with it.
    EXPECT_EQ(t[170], AsRect(t[1]));
    // The GPS texts stay clear of the menu tab, the exit button and the zoom bar.
    for (int k : {10, 14, 17}) {
      const LayoutElement r = AsRect(t[k]);
      // Two rectangles are apart when one ends at or before the start of the other in at least one
      // direction; touching edges are allowed.
      const bool apart = r.right() <= t[169].left() || t[169].right() <= r.left() ||
                         r.bottom() <= t[169].top() || t[169].bottom() <= r.top();
      EXPECT_TRUE(apart) << k;
    }
  }
  EXPECT_EQ(FindLayoutElement(LayoutId::A, 163)->width(), FindLayoutElement(LayoutId::B, 163)->width())
      << "one progress bar bitmap serves both layouts";
}

}  // namespace
