// A phone with the test thread attached and a full-screen parent window that
// records the notifications its controls send (WM_COMMAND, WM_HSCROLL), with
// helpers to tap, press keys, type and read the panel.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "commctrl.h"
#include "support/temp_phone.h"
#include "windows.h"

namespace kelo::test {

inline constexpr uint16_t kBlack565 = 0x0000;
inline constexpr uint16_t kWhite565 = 0xFFFF;
inline constexpr uint16_t kBlue565 = 0x001F;

// One notification the parent received.
struct Note {
  UINT message;  // WM_COMMAND or WM_HSCROLL
  WORD code;     // HIWORD(wParam) of WM_COMMAND, LOWORD(wParam) of WM_HSCROLL
  WORD value;    // LOWORD(wParam) of WM_COMMAND (the id), HIWORD(wParam) of WM_HSCROLL
  HWND from;     // lParam
  bool operator==(const Note&) const = default;
};

// What the parent answers to a message before its default handling; nothing: go on.
using ParentHandler = std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)>;

class ControlsTest : public ::testing::Test {
 public:
  ControlsTest();
  ~ControlsTest() override;

  // A visible child control of the parent.
  HWND control(const char16_t* className, DWORD style, RECT rect, int id = 100, const char16_t* text = u"");
  void pumpPending();
  void tap(int x, int y);  // screen coordinates
  void stylus(int action, int x, int y);  // 0 down, 1 move, 2 up, then pumps
  void key(UINT vk);       // down and up
  void keyDown(UINT vk);
  void keyUp(UINT vk);
  void type(std::u16string_view text);  // WM_CHAR to the focus window
  uint16_t pixel(int x, int y);         // of the panel's frame buffer
  // The notifications since the last call, and forgets them.
  std::vector<Note> notes();
  // Only the codes of the WM_COMMAND notifications since the last call.
  std::vector<int> commands();
  void onParent(ParentHandler handler) { handler_ = std::move(handler); }
  Phone& phone() { return phone_.phone(); }

  TempPhone phone_;
  HWND parent_ = nullptr;
  std::vector<Note> notes_;
  ParentHandler handler_;

 private:
  static LRESULT CALLBACK parentProcedure(HWND, UINT, WPARAM, LPARAM);
};

}  // namespace kelo::test
