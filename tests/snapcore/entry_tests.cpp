// The entry's checks before a visit starts: device model, arguments, the record
// and the default file name of a caller.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <processthreadsapi.h>

#include "app.h"
#include "display/display.h"
#include "display/panel.h"
#include "globals.h"
#include "kernel/kernel.h"
#include "registry/registry.h"
#include "standard_programs.h"
#include "support/temp_phone.h"

namespace {

using kelo::test::TempPhone;
using kelo::test::TempPhoneOptions;

// The record is zeroed first and at most MAX_PATH - 1 characters are copied, because copy() writes
// no terminator: the zero left after the text is what ends szFile.
SHCAMERACAPTURE recordWithFile(const std::u16string& file) {
  SHCAMERACAPTURE record = {};
  record.cbSize = sizeof(record);
  file.copy(record.szFile, std::min<size_t>(file.size(), MAX_PATH - 1));
  return record;
}

// The expected codes prove the order of the checks. "Gannet " with a null record gives E_FAIL, not
// E_INVALIDARG, so the model is judged first; "gANNET" with a null record gets as far as the
// argument check, so letter case does not matter.
TEST(EntryTest, BadArgumentsAreRefusedAfterTheModelCheck) {
  const struct {
    const char* what;
    std::u16string model;
    bool record;
    int mode;
    HRESULT expected;
  } cases[] = {
      {"no record", u"Gannet", false, 0, E_INVALIDARG},
      {"mode 3", u"Gannet", true, 3, E_INVALIDARG},
      {"mode -1", u"Kelo Heron", true, -1, E_INVALIDARG},
      {"model in other case", u"gANNET", false, 0, E_INVALIDARG},
      {"model with an extra character", u"Gannet ", false, 0, E_FAIL},
      {"unknown model", u"Albatross", true, 0, E_FAIL},
  };
  for (const auto& c : cases) {
    TempPhone phone(TempPhoneOptions{.model = c.model});
    SHCAMERACAPTURE record = recordWithFile(u"keep");
    // A value no row passes as its mode, so a match below can only come from the entry having
    // written launchMode during this call.
    launchMode = 99;
    EXPECT_EQ(KELOCameraCapture(c.record ? &record : nullptr, c.mode), c.expected) << c.what;
    EXPECT_EQ(appInstance, nullptr) << c.what;
    // An argument refusal comes after the mode has been stored, even a bad one such as 3 or -1.
    // For a refused model the test makes no claim about launchMode.
    if (c.expected == E_INVALIDARG) {
      EXPECT_EQ(launchMode, c.mode) << c.what;
    }
    // A refused call must leave the caller's file name alone; a call that passes these checks
    // clears it even when start-up then fails.
    EXPECT_EQ(std::u16string(record.szFile), u"keep") << c.what << ": nothing touched";
  }
}

// A null record stops the entry just after the model check, so variant and layout can be read
// without starting a camera. E_INVALIDARG also shows that the model was recognised.
TEST(EntryTest, ModelsPickTheirVariantAndLayout) {
  const struct {
    std::u16string model;
    int variant;
    LayoutTable layout;
  } cases[] = {
      {u"Kelo Heron", 0, LayoutTable::A}, {u"KELO KITE", 1, LayoutTable::B}, {u"merlin 7", 1, LayoutTable::B},
      {u"Kelo Wren", 2, LayoutTable::A},  {u"Kelo Tern", 3, LayoutTable::A},  {u"Q9 Gannet", 1, LayoutTable::B},
  };
  for (const auto& c : cases) {
    TempPhone phone(TempPhoneOptions{.model = c.model});
    // The variant is a global that outlives each round. Without the reset, the 1 left by "KELO
    // KITE" would let "merlin 7" pass even if nothing were stored.
    deviceVariant = -1;
    EXPECT_EQ(KELOCameraCapture(nullptr, 0), E_INVALIDARG);
    EXPECT_EQ(deviceVariant, c.variant);
    EXPECT_EQ(layoutTable, c.layout);
  }
}

// A phone without the camera's libraries: start-up fails, but only after the
// entry has taken the caller's text and cleared the record's file.
TEST(EntryTest, TheCallersTextIsCutToThirtyCharacters) {
  TempPhone phone;
  // Forty characters go in and the first thirty are expected in launchText, so the cut falls after
  // the third "9".
  SHCAMERACAPTURE record = recordWithFile(u"0123456789012345678901234567890123456789");
  EXPECT_EQ(KELOCameraCapture(&record, 1), E_FAIL);
  EXPECT_EQ(std::u16string(launchText), u"012345678901234567890123456789");
  EXPECT_EQ(record.szFile[0], 0);

  // Plants a known text, so that a mode 0 start that copied szFile would show up as "ignored" in
  // place of "X".
  launchText[0] = u'X';
  launchText[1] = 0;
  SHCAMERACAPTURE standalone = recordWithFile(u"ignored");
  EXPECT_EQ(KELOCameraCapture(&standalone, 0), E_FAIL);
  EXPECT_EQ(std::u16string(launchText), u"X") << "mode 0 leaves the text alone";
  EXPECT_EQ(standalone.szFile[0], 0);
}

// The start fails, but launchRecord is a global that keeps the entry's copy, so the outcome is
// read there. A refused name becomes null and leaves the mode as passed. A kept picture name turns
// video into still; "clip.mp4" turns still into video with audio, while "clip.mpeg" leaves an
// existing video-only mode as it is.
TEST(EntryTest, ACallersDefaultNameIsCheckedAndMaySetTheMode) {
  const struct {
    const char16_t* name;
    CAMERACAPTURE_MODE mode;
    bool kept;
    CAMERACAPTURE_MODE expectedMode;
  } cases[] = {
      {u"a.jpg", CAMERACAPTURE_MODE_VIDEOONLY, true, CAMERACAPTURE_MODE_STILL},
      {u"clip.mpeg", CAMERACAPTURE_MODE_VIDEOONLY, true, CAMERACAPTURE_MODE_VIDEOONLY},
      {u"clip.mp4", CAMERACAPTURE_MODE_STILL, true, CAMERACAPTURE_MODE_VIDEOWITHAUDIO},
      {u"clip.3gp", CAMERACAPTURE_MODE_VIDEOWITHAUDIO, true, CAMERACAPTURE_MODE_VIDEOWITHAUDIO},
      {u"photo.jpeg", CAMERACAPTURE_MODE_VIDEOONLY, true, CAMERACAPTURE_MODE_STILL},
      {u"scan.bmp", CAMERACAPTURE_MODE_VIDEOONLY, true, CAMERACAPTURE_MODE_STILL},
      {u"PHOTO.JPG", CAMERACAPTURE_MODE_VIDEOONLY, false, CAMERACAPTURE_MODE_VIDEOONLY},
      {u"a/b.jpg", CAMERACAPTURE_MODE_STILL, false, CAMERACAPTURE_MODE_STILL},
      {u"b.jp", CAMERACAPTURE_MODE_STILL, false, CAMERACAPTURE_MODE_STILL},
      {u".jpeg", CAMERACAPTURE_MODE_VIDEOONLY, false, CAMERACAPTURE_MODE_VIDEOONLY},
      {u"noextension", CAMERACAPTURE_MODE_STILL, false, CAMERACAPTURE_MODE_STILL},
      {u"pic.png", CAMERACAPTURE_MODE_STILL, false, CAMERACAPTURE_MODE_STILL},
  };
  for (const auto& c : cases) {
    TempPhone phone;
    SHCAMERACAPTURE record = recordWithFile(u"");
    record.pszDefaultFileName = c.name;
    record.Mode = c.mode;
    EXPECT_EQ(KELOCameraCapture(&record, 2), E_FAIL);
    // Narrows the name one character at a time for the failure message, which is enough because
    // the names in the table are plain ASCII.
    const std::string name(c.name, c.name + std::char_traits<char16_t>::length(c.name));
    EXPECT_EQ(launchRecord.pszDefaultFileName != nullptr, c.kept) << name;
    EXPECT_EQ(launchRecord.Mode, c.expectedMode) << name;
  }
}

}  // namespace

namespace {

// Swallowing WM_COMMAND keeps the window alive when the new instance sends its OK; other messages
// get the default handling, so the window otherwise behaves normally.
LRESULT CALLBACK DeafProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND) return 0;  // an older camera that ignores OK
  return DefWindowProcW(window, message, wParam, lParam);
}

// An older instance that does not leave on OK makes the new one give up after
// ten checks half a second apart, and the older one keeps its window.
TEST(EntryTest, AnOlderInstanceThatIgnoresOkKeepsTheCamera) {
  TempPhone phone(TempPhoneOptions{.installImage = true});
  kelo::programs::registerStandardPrograms(phone.phone());
  // Both events are manual-reset and start unsignalled, so a signal stays set until the waiting
  // side gets to it.
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // The window has to belong to another process to count as an older instance, so the thread below
  // is started under this process's id.
  auto older = phone.phone().kernel().createProcess(u"\\Windows\\Camera.exe", u"");
  uint32_t error = 0;
  auto thread = phone.phone().kernel().startThread(
      {[&] {
         WNDCLASSW windowClass = {};
         windowClass.lpfnWndProc = DeafProc;
         windowClass.lpszClassName = u"ClsKeloCamera";
         RegisterClassW(&windowClass);
         HWND window = CreateWindowExW(0, u"ClsKeloCamera", u"Kelo Camera", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320,
                                       nullptr, nullptr, nullptr, nullptr);
         // Signalled only once the window exists; otherwise the launch under test could look for
         // it too early and find no older instance.
         SetEvent(ready);
         // WAIT_OBJECT_0 means `done` was set and ends the loop; WAIT_OBJECT_0 + 1 means input has
         // arrived. The inner loop empties the queue, since the wait wakes only for new input and
         // would sleep on messages already seen.
         while (MsgWaitForMultipleObjects(1, &done, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
           MSG message;
           while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
         }
         // A window can be destroyed only by the thread that created it, so the test signals
         // `done` and leaves this to the thread.
         DestroyWindow(window);
         return uint32_t{0};
       },
       older.id, false},
      error);
  ASSERT_NE(thread, nullptr);
  WaitForSingleObject(ready, INFINITE);

  const DWORD start = GetTickCount();
  SHCAMERACAPTURE record = recordWithFile(u"");
  EXPECT_EQ(KELOCameraCapture(&record, 0), E_FAIL);
  // Ten checks have nine gaps between them, 9 x 500 = 4500 ms, so the bound holds whether or not a
  // pause follows the last check.
  EXPECT_GE(GetTickCount() - start, 4500u) << "ten checks, 500 ms apart";
  EXPECT_NE(FindWindowW(u"ClsKeloCamera", nullptr), nullptr);
  EXPECT_EQ(appInstance, nullptr);

  // The signal must come before the wait, or the older process would never end. The wait must come
  // before the handles are closed and the function returns, because the thread's lambda uses these
  // locals by reference.
  SetEvent(done);
  WaitForSingleObject(older.handle, INFINITE);
  CloseHandle(older.handle);
  CloseHandle(ready);
  CloseHandle(done);
}

// A start refused because another program is in front leaves the display as it
// was: a phone turned landscape before the launch is turned back.
TEST(EntryTest, ARefusedStartTurnsTheDisplayBack) {
  const struct {
    const char16_t* program;
    const char16_t* windowClass;
  } cases[] = {{kelo::programs::kWelcomePath, u"WELCOME"}, {kelo::programs::kStartScreenPath, u"static"}};
  for (const auto& c : cases) {
    TempPhone phone(TempPhoneOptions{.installImage = true});
    kelo::programs::registerStandardPrograms(phone.phone());
    auto& registry = phone.phone().registry();
    // The angle in the registry and the panel's orientation are set together, in their own units
    // (90 degrees and DMDO_90), so the phone is consistently landscape before the launch.
    ASSERT_TRUE(registry.setDword(kelo::RegistryRoot::LocalMachine, u"System\\GDI\\Rotation", u"Angle", 90));
    kelo::Panel& panel = kelo::Display::of(&phone.phone())->panel();
    panel.setOrientation(DMDO_90);
    PROCESS_INFORMATION info{};
    // CreateProcessW takes a writable command line, hence a string's own buffer and not a literal.
    std::u16string commandLine;
    ASSERT_TRUE(CreateProcessW(c.program, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr,
                               &info));
    CloseHandle(info.hThread);
    // The program creates its window in its own time, so this looks up to 100 times, 50 ms apart,
    // about five seconds. The assertion after it tells a program that never appeared from a
    // refusal that failed.
    for (int i = 0; i < 100 && !FindWindowW(c.windowClass, nullptr); ++i) Sleep(50);
    ASSERT_NE(FindWindowW(c.windowClass, nullptr), nullptr);

    SHCAMERACAPTURE record = recordWithFile(u"");
    EXPECT_EQ(KELOCameraCapture(&record, 0), E_FAIL);
    EXPECT_EQ(panel.orientation(), static_cast<uint32_t>(DMDO_90)) << "the display is turned back";
    EXPECT_EQ(registry.getDword(kelo::RegistryRoot::LocalMachine, u"System\\GDI\\Rotation", u"Angle"),
              std::optional<uint32_t>(90))
        << "and so is its angle";

    // Closes the program in front and gives it up to five seconds to exit before this round's
    // phone is destroyed.
    PostMessageW(FindWindowW(c.windowClass, nullptr), WM_CLOSE, 0, 0);
    WaitForSingleObject(info.hProcess, 5000);
    CloseHandle(info.hProcess);
  }
}

}  // namespace
