// Where a click on the window lands, whichever way the phone is turned: the
// panel pixel shown under the mouse (the stylus), or the button drawn there.
#include <gtest/gtest.h>

#include "phone_frame.h"

namespace kelo::sim {
namespace {

TEST(PhoneFrame, AClickLandsOnThePanelPixelOrTheButtonShownUnderIt) {
  for (const int turns : {0, 1, 2, 3}) {
    SCOPED_TRACE(turns);
    const PhoneFrame frame(turns);
    for (const FramePoint panel : {FramePoint{0, 0}, FramePoint{239, 0}, FramePoint{17, 301}, FramePoint{239, 319}}) {
      const FrameRect shown = frame.panelToWindow(panel);
      EXPECT_EQ(shown.width(), PhoneFrame::kScale);
      for (const FramePoint click :
           {FramePoint{shown.left, shown.top}, FramePoint{shown.right - 1, shown.bottom - 1}}) {
        const FrameHit hit = frame.hit(click);
        ASSERT_EQ(hit.kind, FrameHit::Kind::Panel);
        EXPECT_EQ(hit.panel, panel);
      }
    }
    for (const PhoneButton button : PhoneFrame::buttons()) {
      const FrameRect r = frame.windowButton(button);
      const FrameHit hit = frame.hit({r.left + r.width() / 2, r.top + r.height() / 2});
      ASSERT_EQ(hit.kind, FrameHit::Kind::Button) << PhoneFrame::buttonName(button);
      EXPECT_EQ(hit.button, button) << PhoneFrame::buttonName(button);
    }
    EXPECT_EQ(frame.hit({1, 1}).kind, FrameHit::Kind::Nothing) << "the desk around the phone";
    EXPECT_EQ(frame.hit({frame.windowWidth(), 5}).kind, FrameHit::Kind::Nothing);
  }
}

}  // namespace
}  // namespace kelo::sim
