// The fixture of the user interface tests: the capture engine's phone (resource
// library, skin and frames in \Windows, stand-in capture components) with a CUI
// wired to the engine and the test window, on either layout.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cam_test_support.h"
#include "globals.h"
#include "helpers.h"
#include "ui.h"

namespace kelo::test::ui {

class UiTest : public cam::CamTest {
 protected:
  explicit UiTest(bool fakes = true) : CamTest(fakes) {
    screenWidth = 240;
    screenHeight = 320;
  }
  ~UiTest() override { ui_.reset(); }

  // An engine after Init and an interface holding it, the skin open, nothing
  // drawn (inactive) until a test asks for the screen. A second call replaces
  // both: the old interface goes before the engine it holds.
  CUI& make(LayoutTable layout) {
    ui_.reset();
    layoutTable = layout;
    deviceVariant = layout == LayoutTable::B ? 1 : 0;
    CCam& engine = init();
    ui_ = std::make_unique<CUI>();
    ui_->cam = &engine;
    ui_->hwnd = window_;
    ui_->module = resources_;
    ui_->resources = resources_;
    EXPECT_EQ(ui_->OpenSkinFile(), S_OK);
    ui_->SetVideoSizeList(engine.VideoExtension);
    return *ui_;
  }

  // The surfaces and the OSD layer of a capture page, active.
  void screen(CUI& ui) {
    ASSERT_EQ(ui.CreateSurfaces(320, 240, TRUE), S_OK);
    ASSERT_NE(ui.osdBuffer, nullptr);
    ui.active = TRUE;
  }

  // The OSD word shown at canvas pixel (x, y) of the current layout.
  DWORD osdAt(const CUI& ui, int x, int y) const {
    const int index = layoutTable == LayoutTable::A ? y + (319 - x) * 240 : x * 240 + (239 - y);
    return ui.osdBuffer[index];
  }

  std::u16string text(UINT id) {
    WCHAR buffer[kTextBufferLength];
    return LoadText(resources_, id, buffer);
  }

  std::unique_ptr<CUI> ui_;
};

}  // namespace kelo::test::ui
