// The on-screen notice: its painting from the skin, its keys and taps, and the
// preview restart and camera close that some kinds lead to.
#include <gtest/gtest.h>

#include <memory>

#include "cam.h"
#include "ui_keys_support.h"

namespace kelo::test::ui {
namespace {

class NoticeTest : public InputTest {
 protected:
  // A notice of `kind` over the photo page with its preview running, not drawn.
  CUI& raised(int kind, BYTE style = 2) {
    // Layout A is fixed here. A test that wants another table sets it afterwards.
    CUI& ui = input(LayoutTable::A);
    EXPECT_EQ(ui.cam->BuildGraph(0, keyWindow_), S_OK);
    EXPECT_EQ(ui.cam->RunGraph(), S_OK);
    // The fields are set directly once the graph runs, so a test picks kind and style freely.
    // Style 0 or 1 is the highlighted button of a question, and 2 goes with a single button.
    ui.notice = kind;
    ui.noticeStyle = style;
    return ui;
  }
};

// Left and Right toggle the highlight; Enter then answers No and returns to the
// review page's menu without the delete.
struct AnswerCase {
  int page;
  int menuAfterNo;
};

class QuestionTest : public NoticeTest, public ::testing::WithParamInterface<AnswerCase> {};

// The style goes 0, 1, 0, 1. The third arrow is needed because Right moved the highlight back to
// the first button, and Enter answers for the highlighted one.
TEST_P(QuestionTest, ToggleThenEnterAnswersNo) {
  CUI& ui = raised(1, 0);
  ui.page = GetParam().page;
  // Starting from 0 proves that the menu checked at the end was set by the answer.
  ui.menu = 0;
  ASSERT_EQ(ui.OnKey(VK_LEFT), S_OK);
  EXPECT_EQ(ui.noticeStyle, 1);
  ASSERT_EQ(ui.OnKey(VK_RIGHT), S_OK);
  EXPECT_EQ(ui.noticeStyle, 0);
  ASSERT_EQ(ui.OnKey(VK_LEFT), S_OK);
  ASSERT_EQ(ui.OnKey(VK_RETURN), S_OK);
  EXPECT_EQ(ui.notice, 0);
  EXPECT_EQ(ui.menu, GetParam().menuAfterNo);
}

// Unlike the arrows, one tap both moves the highlight to style 1 and answers, with no Enter after
// it.
TEST_P(QuestionTest, TapOnTheSecondButtonAnswersNoAtOnce) {
  CUI& ui = raised(1, 0);
  ui.page = GetParam().page;
  ui.menu = 0;
  ASSERT_EQ(ui.OnTap(MAKELPARAM(0, 0)), S_OK);
  EXPECT_EQ(ui.notice, 1) << "a tap beside the buttons is ignored";
  ASSERT_EQ(ui.OnTap(Centre(139)), S_OK);
  EXPECT_EQ(ui.notice, 0);
  EXPECT_EQ(ui.noticeStyle, 1);
  EXPECT_EQ(ui.menu, GetParam().menuAfterNo);
}

// The menu expected after No is 16 times the page: 2 * 16 = 32 and 3 * 16 = 48.
INSTANTIATE_TEST_SUITE_P(ReviewPages, QuestionTest, ::testing::Values(AnswerCase{2, 32}, AnswerCase{3, 48}));

TEST_F(NoticeTest, ArrowsDoNotToggleASingleButton) {
  CUI& ui = raised(2);
  ASSERT_EQ(ui.OnKey(VK_LEFT), S_OK);
  EXPECT_EQ(ui.noticeStyle, 2);
  EXPECT_EQ(ui.notice, 2);
}

// No key but Enter, Left and Right acts, and none reaches the page below.
TEST_F(NoticeTest, OtherKeysAreSwallowed) {
  CUI& ui = raised(2);
  // A known zoom value, so that a key leaking through to the page would show as a change.
  ui.cam->ZoomCamera = 1;
  for (UINT vk : {UINT{VK_UP}, UINT{VK_DOWN}, UINT{VK_F1}, UINT{VK_F2}, UINT{'A'}, UINT{VK_ESCAPE}}) {
    SCOPED_TRACE(vk);
    EXPECT_EQ(ui.OnKey(vk), S_OK);
    EXPECT_EQ(ui.notice, 2);
    EXPECT_EQ(ui.cam->ZoomCamera, 1) << "Up and Down do not zoom";
    EXPECT_EQ(ui.menu, 0) << "the right soft key opens no menu";
    EXPECT_FALSE(ui.closing) << "the left soft key does not leave";
  }
}

TEST_F(NoticeTest, EnterOrTheButtonRemovesAnInformation) {
  CUI& ui = raised(2);
  ASSERT_EQ(ui.OnKey(VK_RETURN), S_OK);
  EXPECT_EQ(ui.notice, 0);
  EXPECT_EQ(ui.page, 0);
  // Only the kind is raised again. The last check shows that the style is still 2 after both ways
  // of answering.
  ui.notice = 2;
  ASSERT_EQ(ui.OnTap(Centre(138)), S_OK);
  EXPECT_EQ(ui.notice, 2) << "the first button of a question is not a single button";
  ASSERT_EQ(ui.OnTap(Centre(140)), S_OK);
  EXPECT_EQ(ui.notice, 0);
  EXPECT_EQ(ui.noticeStyle, 2);
}

TEST_F(NoticeTest, TheSavingProgressTakesNoAnswer) {
  CUI& ui = raised(6);
  EXPECT_EQ(ui.OnKey(VK_RETURN), S_OK);
  EXPECT_EQ(ui.OnTap(Centre(140)), S_OK);
  EXPECT_EQ(ui.notice, 6);
}

TEST_F(NoticeTest, AnErrorWhileThePreviewRunsOnlyGoesAway) {
  CUI& ui = raised(3);
  // Kept to compare afterwards: the same pointer means that the answer left the running graph
  // alone.
  IGraphBuilder* graph = ui.cam->filterGraph;
  ASSERT_EQ(ui.OnKey(VK_RETURN), S_OK);
  EXPECT_EQ(ui.notice, 0);
  EXPECT_EQ(ui.cam->filterGraph, graph) << "the graph is not rebuilt";
  EXPECT_TRUE(ui.cam->running);
}

class RestartTest : public NoticeTest, public ::testing::WithParamInterface<int> {};

TEST_P(RestartTest, AnErrorWithThePreviewStoppedRestartsIt) {
  CUI& ui = raised(GetParam());
  // The stopped preview is all that separates this case from the one above, where the same answer
  // changes nothing in the graph.
  ASSERT_EQ(ui.cam->StopGraph(), S_OK);
  ASSERT_FALSE(ui.cam->running);
  ASSERT_EQ(ui.OnKey(VK_RETURN), S_OK);
  EXPECT_EQ(ui.notice, 0);
  EXPECT_TRUE(ui.cam->running);
  EXPECT_EQ(ui.cam->graphMode, 0);
  EXPECT_FALSE(ui.closing);
}

TEST_P(RestartTest, APreviewThatCannotBeBuiltClosesTheCamera) {
  CUI& ui = raised(GetParam());
  ASSERT_EQ(ui.cam->StopGraph(), S_OK);
  // With the old graph gone the preview needs a new one, and the failure set next stops that
  // build.
  ui.cam->ReleaseGraph();
  world_.failures = {"Create:renderer"};  // the camera's renderer cannot be made
  ASSERT_EQ(ui.OnKey(VK_RETURN), E_FAIL);
  EXPECT_TRUE(ui.closing);
  EXPECT_EQ(ui.exitCode, -1);
  EXPECT_TRUE(closePosted());
}

// Both kinds are raised over the photo page here, so both expect graph mode 0 after the restart.
INSTANTIATE_TEST_SUITE_P(Kinds, RestartTest, ::testing::Values(3, 4));

// Unlike kind 3, this kind closes even though the preview is running. Up comes first to show that
// only the answer closes, not just any key.
TEST_F(NoticeTest, TheMemoryErrorClosesTheCamera) {
  CUI& ui = raised(5);
  EXPECT_EQ(ui.OnKey(VK_UP), S_OK);
  EXPECT_FALSE(ui.closing);
  EXPECT_EQ(ui.OnKey(VK_RETURN), E_FAIL);
  EXPECT_TRUE(ui.closing);
  EXPECT_EQ(ui.exitCode, -1);
  EXPECT_EQ(debugLines("Memory error, file '.\\ui_msg' line 432."), 1u);
}

// --- Painting -------------------------------------------------------------------

class PaintTest : public NoticeTest, public ::testing::WithParamInterface<LayoutTable> {
 protected:
  WORD canvasAt(CUI& ui, int x, int y) {
    DDSURFACEDESC desc = {};
    // DirectDraw needs the structure's size filled in before Lock.
    desc.dwSize = sizeof desc;
    EXPECT_EQ(ui.canvas->Lock(nullptr, &desc, DDLOCK_WAITNOTBUSY, nullptr), S_OK);
    // The pitch is in bytes and a pixel takes two, so half the pitch is the step from one row to
    // the next.
    const WORD c = static_cast<const WORD*>(desc.lpSurface)[y * (desc.lPitch / 2) + x];
    ui.canvas->Unlock(nullptr);
    return c;
  }
  // Whether bitmap `bitmap` shows at the placement of entry `at`: every pixel
  // of its top row that is not key-coloured (the labels lie lower).
  bool shows(CUI& ui, int bitmap, int at) {
    int width = 0, height = 0;
    WORD* raw = nullptr;
    EXPECT_EQ(ui.LoadSkinBitmap(bitmap, &width, &height, &raw), S_OK);
    // Takes ownership of the array, so it is freed on the early return as well.
    std::unique_ptr<WORD[]> pixels(raw);
    const LayoutElement* e = CUI::Element(at);
    int compared = 0;
    for (int i = 0; i < width && height > 0; ++i) {
      const WORD c = pixels[static_cast<size_t>(i)];
      // Painting skips key-coloured pixels, so the canvas holds something else there.
      if (c == CUI::kKeyColour) continue;
      ++compared;
      if (canvasAt(ui, e->x() + i, e->y()) != c) return false;
    }
    // A bitmap that gave nothing to compare does not count as shown.
    return compared > 0;
  }
};

TEST_P(PaintTest, TheHighlightFollowsTheStyle) {
  CUI& ui = make(GetParam());
  screen(ui);
  ui.notice = 1;
  for (BYTE style : {BYTE{0}, BYTE{1}}) {
    SCOPED_TRACE(static_cast<int>(style));
    ui.noticeStyle = style;
    // Clears what the previous style painted, which could otherwise satisfy the checks.
    ASSERT_EQ(ui.FillCanvas(CUI::kKeyColour), S_OK);
    ASSERT_EQ(ui.DrawMessageBox(), S_OK);
    // Bitmap 90 is the highlighted button and 89 the plain one. Style 0 puts 90 at entry 129 and
    // 89 at 130; style 1 puts 90 at 131 and 89 at 128.
    EXPECT_TRUE(shows(ui, 90, style == 0 ? 129 : 131));
    EXPECT_TRUE(shows(ui, 89, style == 0 ? 130 : 128));
  }
}

// An information raised after a question is answered has the single button.
TEST_P(PaintTest, AnInformationAfterAQuestionHasOneButton) {
  CUI& ui = make(GetParam());
  screen(ui);
  ui.notice = 1;
  ui.noticeStyle = 1;
  ASSERT_EQ(ui.DrawMessageBox(), S_OK);
  ui.notice = 2;
  ui.noticeStyle = 2;
  // Wipes the question, so that what is found below comes from the second painting.
  ASSERT_EQ(ui.FillCanvas(CUI::kKeyColour), S_OK);
  ASSERT_EQ(ui.DrawMessageBox(), S_OK);
  EXPECT_TRUE(shows(ui, 88, 127));
  EXPECT_TRUE(shows(ui, 90, 132));
}

TEST_P(PaintTest, TheWholeRedrawPaintsTheNotice) {
  CUI& ui = raised(2);
  // raised() made the interface for layout A, so the parameter's table is put in place before the
  // screen is set up.
  layoutTable = GetParam();
  screen(ui);
  ASSERT_EQ(ui.Redraw(), S_OK);
  EXPECT_TRUE(shows(ui, 90, 132));
  EXPECT_FALSE(ui.closing);
}

INSTANTIATE_TEST_SUITE_P(Layouts, PaintTest, ::testing::Values(LayoutTable::A, LayoutTable::B));

TEST_F(NoticeTest, NoCanvasNoPainting) {
  // screen() is left out on purpose: without it there is no canvas to paint on.
  CUI& ui = make(LayoutTable::A);
  ui.notice = 2;
  EXPECT_EQ(ui.DrawMessageBox(), E_POINTER);
}

}  // namespace
}  // namespace kelo::test::ui
