// FindWindowW sees the top-level windows of every process of a phone, and of no
// other phone.
#include <thread>

#include "kernel/thread.h"
#include "user_fixture.h"

namespace kelo::test {
namespace {

using FindWindowTest = UserTest;

LRESULT CALLBACK picturesProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcW(window, message, wParam, lParam);
}

// Registers the class and creates a titled window on the calling thread.
HWND createPicturesWindow(const char16_t* title) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = picturesProcedure;
  wc.lpszClassName = u"PICTURESAPP";
  RegisterClassW(&wc);
  return CreateWindowExW(0, u"PICTURESAPP", title, WS_POPUP, 0, 0, 240, 320, nullptr, nullptr, nullptr, nullptr);
}

TEST_F(FindWindowTest, WindowsOfAnotherProcessOfThePhoneAreFound) {
  const auto process = kernel().createProcess(u"\\Windows\\pimg.exe", u"");
  HANDLE ready = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HWND pictures = nullptr;
  Kernel::ThreadStart start;
  start.processId = process.id;
  start.body = [&] {
    pictures = createPicturesWindow(u"Pictures");
    SetEvent(ready);
    return static_cast<uint32_t>(messageLoop());
  };
  uint32_t error = 0;
  auto thread = kernel().startThread(std::move(start), error);
  ASSERT_TRUE(thread);
  WaitForSingleObject(ready, INFINITE);

  EXPECT_EQ(FindWindowW(u"PICTURESAPP", nullptr), pictures);
  EXPECT_EQ(FindWindowW(u"picturesapp", u"PICTURES"), pictures);
  EXPECT_EQ(FindWindowW(nullptr, u"Pictures"), pictures);
  EXPECT_EQ(FindWindowW(u"PICTURESAPP", u"Camera"), nullptr);
  DWORD processId = 0;
  EXPECT_EQ(GetWindowThreadProcessId(pictures, &processId), thread->id());
  EXPECT_EQ(processId, process.id);
  // The class belongs to the other process: this one cannot make a window of it.
  EXPECT_EQ(CreateWindowExW(0, u"PICTURESAPP", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_CANNOT_FIND_WND_CLASS});
  // Messages cross the processes.
  WCHAR text[16];
  EXPECT_EQ(GetWindowTextW(pictures, text, 16), 8);
  EXPECT_TRUE(DestroyWindow(pictures));
  EXPECT_EQ(FindWindowW(u"PICTURESAPP", nullptr), nullptr);
  join(kernel().handles().insert(thread));
  CloseHandle(process.handle);
  CloseHandle(ready);
}

TEST_F(FindWindowTest, AnotherPhonesWindowsAreNeverFound) {
  HWND here = createPicturesWindow(u"Here");
  ASSERT_NE(here, nullptr);
  HWND there = nullptr;
  bool foundHereFromThere = true;
  bool foundThereFromThere = false;
  // The second phone lives on a host thread of its own, which it attaches.
  std::thread other([&] {
    TempPhone second;
    foundHereFromThere = FindWindowW(u"PICTURESAPP", nullptr) != nullptr;
    there = createPicturesWindow(u"There");
    foundThereFromThere = FindWindowW(u"PICTURESAPP", u"There") == there;
    // A handle of this phone means nothing there, whatever its value.
    foundHereFromThere = foundHereFromThere || (here != there && IsWindow(here));
  });
  other.join();
  EXPECT_FALSE(foundHereFromThere);
  EXPECT_TRUE(foundThereFromThere);
  EXPECT_EQ(FindWindowW(u"PICTURESAPP", nullptr), here);
  EXPECT_EQ(FindWindowW(nullptr, u"There"), nullptr);
}

}  // namespace
}  // namespace kelo::test
