// Shared pieces of the window-area tests: a phone with the test thread attached,
// a window class whose procedure records every message, tables of expected
// message sequences, and platform threads started from lambdas.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

#include "support/temp_phone.h"
#include "windows.h"

namespace kelo::test {

// One message a recording window procedure received.
struct Received {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD thread;
};

// A row of an expected sequence. `window` names a window by the letter the
// test gave it (0: any window); wParam and lParam are compared when given.
struct Expect {
  UINT message;
  char window = 0;
  std::optional<WPARAM> wParam = std::nullopt;
  std::optional<LPARAM> lParam = std::nullopt;
  bool optional = false;
};

inline Expect maybe(Expect e) {
  e.optional = true;
  return e;
}

std::string messageName(UINT message);

// Every message that windows of the recording class receive, from any thread.
class MessageLog {
 public:
  void add(const Received& r);
  std::vector<Received> take();  // and forget them
  void clear() { take(); }
  // Names windows for the expected tables.
  void name(char letter, HWND window);
  HWND window(char letter) const;

  // Compares what was received since the last take() with the table; optional
  // rows may be missing. Failures name the caller's line.
  void expect(const std::vector<Expect>& expected, std::source_location where = std::source_location::current());

  // Messages not in this set are ignored by expect() (and not kept).
  void ignore(UINT message);

 private:
  std::string describe(const Received& r) const;
  std::string describe(const Expect& e) const;
  mutable std::mutex mutex_;
  std::vector<Received> received_;
  std::map<char, HWND> names_;
  std::vector<UINT> ignored_;
};

// What the recording procedure does after recording: the handler's answer when
// it gives one, else DefWindowProcW's.
using Handler = std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)>;

class UserTest : public ::testing::Test {
 public:
  static constexpr const char16_t* kClass = u"KeloTestWindow";

 protected:
  UserTest();
  explicit UserTest(TempPhoneOptions options);
  ~UserTest() override;

  // A window of the recording class; its messages go to log_.
  HWND create(char letter, DWORD style = WS_POPUP | WS_VISIBLE, HWND parent = nullptr, RECT rect = {0, 0, 100, 80},
              DWORD exStyle = 0, const char16_t* title = u"");
  // Handles what is queued without waiting.
  void pumpPending();
  DWORD elapsed() const { return GetTickCount() - start_; }
  Kernel& kernel() { return phone_.kernel(); }
  Phone& phone() { return phone_.phone(); }

  // The handler of the recording procedure for the length of a test.
  void onMessage(Handler handler);

  TempPhone phone_;
  MessageLog log_;
  DWORD start_ = 0;
};

// The recording procedure (for tests that register classes of their own).
LRESULT CALLBACK recordingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Starts a platform thread (CreateThread) running body; null on failure.
HANDLE spawn(std::function<DWORD()> body);
// Waits on the phone's clock for a thread and closes its handle; its exit code.
DWORD join(HANDLE thread, std::source_location where = std::source_location::current());

// Runs GetMessageW/TranslateMessage/DispatchMessageW until WM_QUIT; its code.
int messageLoop();

}  // namespace kelo::test
