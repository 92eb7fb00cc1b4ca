// GDI from several threads at once: drawing on the frame buffer while the panel
// is composed, text from the shared font engine, and blits in opposite
// directions between two DCs. Run under the thread sanitizer, these catch races
// and lock-order faults; they never depend on timing.
#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#include "display/panel.h"
#include "gdi/device_context.h"
#include "gdi_fixture.h"

namespace kelo::test {
namespace {

using ConcurrencyTest = GdiTest;

TEST_F(ConcurrencyTest, DrawingWhileThePanelIsComposed) {
  Panel panel;
  Phone& phone = phone_.phone();
  constexpr int kRounds = 100;
  const uint64_t start = panel.changeCount();
  std::vector<std::thread> painters;
  for (int t = 0; t < 2; ++t) {
    painters.push_back(onPhone(phone, [&panel, t] {
      HDC dc = gdi::createDC(panel.frameBuffer(), POINT{t * 120, 0}, RECT{t * 120, 0, t * 120 + 120, 320});
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, RGB(255, 255, 255));
      for (int i = 0; i < kRounds; ++i) {
        const RECT box{0, i % 300, 120, i % 300 + 20};
        FillRect(dc, &box, static_cast<HBRUSH>(GetStockObject(i % 2 ? BLACK_BRUSH : GRAY_BRUSH)));
        RECT text = box;
        DrawTextW(dc, u"Recording 00:00:01", -1, &text, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
      }
      DeleteDC(dc);
    }));
  }
  uint64_t seen = panel.changeCount();
  int compositions = 0;
  for (int i = 0; i < kRounds; ++i) {
    const uint64_t now = panel.changeCount();
    EXPECT_GE(now, seen);
    seen = now;
    compositions += panel.compose().size() == static_cast<size_t>(kPanelWidth) * kPanelHeight;
  }
  for (auto& painter : painters) painter.join();
  EXPECT_EQ(compositions, kRounds);
  EXPECT_GE(panel.changeCount(), start + 2 * 2 * kRounds) << "every fill and every text counts";
}

TEST_F(ConcurrencyTest, OppositeBlitsBetweenTwoDCsDoNotDeadlock) {
  Canvas left(64, 64, 0x001F);
  Canvas right(64, 64, 0xF800);
  Phone& phone = phone_.phone();
  constexpr int kRounds = 300;
  std::thread forth = onPhone(phone, [&] {
    for (int i = 0; i < kRounds; ++i) BitBlt(right.dc(), 0, 0, 32, 32, left.dc(), 32, 32, SRCCOPY);
  });
  std::thread back = onPhone(phone, [&] {
    for (int i = 0; i < kRounds; ++i) BitBlt(left.dc(), 32, 32, 32, 32, right.dc(), 32, 32, SRCCOPY);
  });
  forth.join();
  back.join();
  // The right canvas's corner was never written, so it is what the left one got;
  // what the right one got depends on the order, but it is one of the two.
  EXPECT_EQ(left.at(32, 32), 0xF800);
  EXPECT_TRUE(right.at(0, 0) == 0x001F || right.at(0, 0) == 0xF800);
  EXPECT_EQ(right.at(40, 40), 0xF800);
}

}  // namespace
}  // namespace kelo::test
