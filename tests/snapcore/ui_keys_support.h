// Shared pieces of the notice and capture-key tests: a window that hands its
// keys to the interface under test, as the application window does, and tap
// points at the centre of a layout entry.
#pragma once

#include "layout_table.h"
#include "ui_test_support.h"

namespace kelo::test::ui {

class InputTest : public UiTest {
 protected:
  explicit InputTest(bool fakes = true) : UiTest(fakes) {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = KeyWindowProc;
    windowClass.lpszClassName = u"UiInputTestWindow";
    RegisterClassW(&windowClass);
    keyWindow_ = CreateWindowExW(0, u"UiInputTestWindow", u"", WS_POPUP, 0, 0, 240, 320, nullptr, nullptr, nullptr,
                                 nullptr);
  }
  ~InputTest() override {
    target() = nullptr;
    DestroyWindow(keyWindow_);
    exitRequested = 0;
    launchMode = 0;
  }

  // The interface of `layout` whose window delivers WM_KEYDOWN to OnKey.
  CUI& input(LayoutTable layout) {
    CUI& ui = make(layout);
    ui.hwnd = keyWindow_;
    target() = &ui;
    return ui;
  }

  // Whether a WM_CLOSE waits in the key window's queue (RequestExit posts it).
  bool closePosted() {
    MSG message;
    bool found = false;
    while (PeekMessageW(&message, keyWindow_, 0, 0, PM_REMOVE)) found = found || message.message == WM_CLOSE;
    return found;
  }

  static LPARAM Centre(int element) {
    const LayoutElement* e = CUI::Element(element);
    return MAKELPARAM((e->left() + e->right()) / 2, (e->top() + e->bottom()) / 2);
  }

  HWND keyWindow_ = nullptr;

 private:
  static CUI*& target() {
    static CUI* ui = nullptr;
    return ui;
  }
  static LRESULT CALLBACK KeyWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_KEYDOWN && target()) return target()->OnKey(static_cast<UINT>(wParam));
    return DefWindowProcW(window, message, wParam, lParam);
  }
};

}  // namespace kelo::test::ui
