// Pieces of the dialog tests: DLGTEMPLATE bytes built in the test, a control
// class of the tests' own (its WM_GETDLGCODE answer is its GWL_USERDATA), and a
// dialog procedure that runs the test's handler.
#pragma once

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "user_fixture.h"

namespace kelo::test {

inline constexpr const char16_t* kTestControl = u"KeloTestControl";

class TemplateBuilder {
 public:
  TemplateBuilder(DWORD style, short x, short y, short cx, short cy, std::u16string title = u"", WORD points = 0,
                  std::u16string face = u"") {
    DLGTEMPLATE header{style | (points ? DWORD{DS_SETFONT} : 0), 0, 0, x, y, cx, cy};
    append(&header, sizeof header);
    word(0);  // no menu
    word(0);  // the default class
    text(title);
    if (points) {
      word(points);
      text(face);
    }
  }

  TemplateBuilder& control(std::u16string className, WORD id, std::u16string title, short x, short y, short cx,
                           short cy, DWORD style, DWORD exStyle = 0) {
    while (bytes_.size() % 4) bytes_.push_back(0);
    DLGITEMTEMPLATE item{static_cast<DWORD>(style | WS_CHILD | WS_VISIBLE), exStyle, x, y, cx, cy, id};
    append(&item, sizeof item);
    text(className);
    text(title);
    word(0);  // no creation data
    ++count_;
    std::memcpy(bytes_.data() + offsetof(DLGTEMPLATE, cdit), &count_, sizeof count_);
    return *this;
  }

  // The template, in storage aligned as the platform's templates are.
  const DLGTEMPLATE* get() {
    storage_.assign((bytes_.size() + 3) / 4, 0);
    std::memcpy(storage_.data(), bytes_.data(), bytes_.size());
    return reinterpret_cast<const DLGTEMPLATE*>(storage_.data());
  }

 private:
  void append(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + size);
  }
  void word(WORD value) { append(&value, sizeof value); }
  void text(const std::u16string& value) { append(value.c_str(), (value.size() + 1) * sizeof(char16_t)); }

  std::vector<uint8_t> bytes_;
  std::vector<uint32_t> storage_;
  WORD count_ = 0;
};

// What the dialog procedure does: the handler's answer, FALSE without one.
using DialogHandler = std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)>;

class DialogTest : public UserTest {
 protected:
  DialogTest();
  ~DialogTest() override;

  static INT_PTR CALLBACK dialogProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
  void onDialog(DialogHandler handler) { dialogHandler() = std::move(handler); }
  static DialogHandler& dialogHandler();

  // A control of the tests' class in a dialog, with its WM_GETDLGCODE answer.
  static void setDialogCode(HWND control, LRESULT code) { SetWindowLongW(control, GWL_USERDATA, code); }
  // The keys (WM_KEYDOWN) the test controls received, and forgets them.
  static std::vector<std::pair<HWND, WPARAM>> takeControlKeys();

  // A key pressed and released on the phone, the messages then pumped.
  void press(UINT vk);
  bool logged(const std::string& part);

  HWND parent_ = nullptr;  // a visible top-level window, 240 x 320
};

}  // namespace kelo::test
