// Classes, window data, subclassing and properties.
#include <string>
#include <vector>

#include "kernel/thread.h"
#include "user_fixture.h"

namespace kelo::test {
namespace {

using WindowDataTest = UserTest;

// Calls the platform's window functions from the test thread, on windows that either record their
// messages through the fixture or go straight to DefWindowProcW, and checks results, last-error
// codes and, where order matters, the recorded traffic. Window procedures and enumeration
// callbacks are plain function pointers and cannot capture, so they reach a test's locals through
// file-level pointers. A test sets such a pointer before anything can run the callback and clears
// it at the end. A handler passed to onMessage runs inside the recording procedure and may answer
// in place of DefWindowProcW.
std::vector<std::string>* chain = nullptr;
// Where firstSubclass forwards to. It is filled from the return value of the SetWindowLongW call
// that installs firstSubclass, and the test sends nothing until it is set.
WNDPROC firstPrevious = nullptr;
WNDPROC secondPrevious = nullptr;

// Adds 10 to the inner answer for WM_USER, so the final sum shows which layers ran. Other messages
// pass through unchanged and never touch chain, which may then be null.
LRESULT CALLBACK firstSubclass(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER) chain->push_back("first");
  return CallWindowProcW(firstPrevious, window, message, wParam, lParam) + (message == WM_USER ? 10 : 0);
}

// The outer layer. It logs before it forwards, so its entry lands ahead of those of the procedures
// it wraps.
LRESULT CALLBACK secondSubclass(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER) chain->push_back("second");
  return CallWindowProcW(secondPrevious, window, message, wParam, lParam) + (message == WM_USER ? 100 : 0);
}

TEST_F(WindowDataTest, SubclassesChainThroughCallWindowProc) {
  std::vector<std::string> calls;
  chain = &calls;
  HWND a = create('A', WS_POPUP);
  onMessage([&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message == WM_USER) {
      calls.push_back("class");
      return 1;
    }
    return std::nullopt;
  });
  // SetWindowLongW hands back the procedure it replaces, and that value is the only link a
  // subclass has to the one below it.
  firstPrevious = reinterpret_cast<WNDPROC>(SetWindowLongW(a, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(firstSubclass)));
  EXPECT_EQ(firstPrevious, recordingProcedure);
  secondPrevious =
      reinterpret_cast<WNDPROC>(SetWindowLongW(a, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(secondSubclass)));
  EXPECT_EQ(secondPrevious, firstSubclass);
  EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongW(a, GWL_WNDPROC)), secondSubclass);

  // The class handler answers 1, firstSubclass adds 10 and secondSubclass adds 100, giving 111. A
  // skipped or repeated layer would change its own digit.
  EXPECT_EQ(SendMessageW(a, WM_USER, 0, 0), 111);
  EXPECT_EQ(calls, (std::vector<std::string>{"second", "first", "class"}));
  // Posted messages reach the newest procedure too.
  calls.clear();
  PostMessageW(a, WM_USER, 0, 0);
  pumpPending();
  EXPECT_EQ(calls, (std::vector<std::string>{"second", "first", "class"}));

  // Taking the subclasses off in turn.
  SetWindowLongW(a, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(secondPrevious));
  // The order is the reverse of installation. Restoring firstPrevious before secondPrevious would
  // leave firstSubclass on the window, because secondPrevious is firstSubclass.
  SetWindowLongW(a, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(firstPrevious));
  calls.clear();
  EXPECT_EQ(SendMessageW(a, WM_USER, 0, 0), 1);
  EXPECT_EQ(calls, (std::vector<std::string>{"class"}));
  // calls is a local, so the pointer to it must not stay behind when the test returns.
  chain = nullptr;
}

// A thread inside a second process creates the window and then parks, which keeps the window alive
// while this thread probes it. Replacing its procedure must fail and leave the old one in force,
// while its user data stays writable.
TEST_F(WindowDataTest, AWindowOfAnotherProcessCannotBeSubclassed) {
  const auto process = kernel().createProcess(u"\\Windows\\pimg.exe", u"");
  HWND foreign = nullptr;
  // Both events are auto-reset and start unset. ready says that foreign has been written, and
  // leave holds the other thread until the probing is done.
  HANDLE ready = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE leave = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  Kernel::ThreadStart start;
  start.processId = process.id;
  // The body captures locals by reference, so the thread has to be joined before this test
  // returns.
  start.body = [&] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"Foreign";
    RegisterClassW(&wc);
    foreign = CreateWindowExW(0, u"Foreign", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    SetEvent(ready);
    WaitForSingleObject(leave, INFINITE);
    return 0u;
  };
  uint32_t error = 0;
  auto thread = kernel().startThread(std::move(start), error);
  ASSERT_TRUE(thread);
  WaitForSingleObject(ready, INFINITE);
  EXPECT_EQ(SetWindowLongW(foreign, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(firstSubclass)), 0);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_ACCESS_DENIED});
  EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongW(foreign, GWL_WNDPROC)), DefWindowProcW);
  // Other data may be set from anywhere.
  SetWindowLongW(foreign, GWL_USERDATA, 5);
  EXPECT_EQ(GetWindowLongW(foreign, GWL_USERDATA), 5);
  SetEvent(leave);
  // startThread yields a thread object, but join waits on a handle and closes it, so the object
  // first goes into the handle table.
  HANDLE handle = kernel().handles().insert(thread);
  join(handle);
  CloseHandle(process.handle);
  CloseHandle(ready);
  CloseHandle(leave);
}

TEST_F(WindowDataTest, WindowLongsAndExtraBytes) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"WithExtra";
  // Room for the dialog slots plus one 32-bit value, which makes DLGWINDOWEXTRA the last offset
  // where four bytes still fit.
  wc.cbWndExtra = DLGWINDOWEXTRA + 4;
  ASSERT_NE(RegisterClassW(&wc), 0);
  HWND parent = create('P', WS_POPUP);
  // For a WS_CHILD window the menu argument carries the control id, here 42, which the id lookups
  // below must all find.
  HWND w = CreateWindowExW(WS_EX_TOPMOST, u"WithExtra", u"", WS_CHILD | WS_BORDER, 0, 0, 10, 10, parent,
                           reinterpret_cast<HMENU>(42), nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(GetWindowLongW(w, GWL_ID), 42);
  EXPECT_EQ(GetDlgCtrlID(w), 42);
  EXPECT_EQ(GetDlgItem(parent, 42), w);
  // The style reads back exactly as it was asked for, with no bits added by creation.
  EXPECT_EQ(GetWindowLongW(w, GWL_STYLE), static_cast<LONG>(WS_CHILD | WS_BORDER));
  EXPECT_EQ(GetWindowLongW(w, GWL_HWNDPARENT), reinterpret_cast<LONG_PTR>(parent));

  // Pointer-sized values keep every bit in the dialog slots.
  const auto pointer = reinterpret_cast<LONG_PTR>(&wc);
  EXPECT_EQ(SetWindowLongW(w, DWL_USER, pointer), 0);
  EXPECT_EQ(GetWindowLongW(w, DWL_USER), pointer);
  // The last four bytes hold a 32-bit value.
  SetWindowLongW(w, DLGWINDOWEXTRA, -3);
  EXPECT_EQ(GetWindowLongW(w, DLGWINDOWEXTRA), -3);
  // Zero is a legal stored value as well as the failure result, so the last error is cleared to
  // tell the two apart.
  SetLastError(0);
  // Four bytes from DLGWINDOWEXTRA + 2 would end at DLGWINDOWEXTRA + 6, two past the extra area,
  // so the read is refused rather than cut short.
  EXPECT_EQ(GetWindowLongW(w, DLGWINDOWEXTRA + 2), 0);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_INDEX});
  EXPECT_EQ(SetWindowLongW(w, -100, 1), 0);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_INDEX});
}

TEST_F(WindowDataTest, StyleChangesAreAnnouncedAndMayBeChangedOnTheWay) {
  HWND w = create('A', WS_POPUP);
  struct Seen {
    UINT message;
    WPARAM index;
    DWORD oldStyle;
    DWORD newStyle;
  };
  std::vector<Seen> seen;
  // lParam points at a structure that is read again after WM_STYLECHANGING, so an edit to styleNew
  // decides what gets stored. WM_STYLECHANGED then reports the outcome.
  onMessage([&](HWND, UINT message, WPARAM wParam, LPARAM lParam) -> std::optional<LRESULT> {
    if (message != WM_STYLECHANGING && message != WM_STYLECHANGED) return std::nullopt;
    auto* change = reinterpret_cast<STYLESTRUCT*>(lParam);
    // Recorded before the edit below, so the entry for WM_STYLECHANGING still shows WS_BORDER as
    // it was requested.
    seen.push_back({message, wParam, change->styleOld, change->styleNew});
    // The window keeps WS_BORDER out of its style whatever it is asked.
    if (message == WM_STYLECHANGING && wParam == static_cast<WPARAM>(GWL_STYLE)) change->styleNew &= ~WS_BORDER;
    return 0;
  });
  // The call returns the old style, WS_POPUP. Of the requested WS_POPUP | WS_BORDER | 0x2 the
  // handler strips WS_BORDER, so WS_POPUP | 0x2 is stored.
  EXPECT_EQ(SetWindowLongW(w, GWL_STYLE, WS_POPUP | WS_BORDER | 0x2), static_cast<LONG>(WS_POPUP));
  EXPECT_EQ(GetWindowLongW(w, GWL_STYLE), static_cast<LONG>(WS_POPUP | 0x2));
  // The handler filters GWL_STYLE only, so the extended style goes through as asked and both of
  // its messages carry the same new value.
  EXPECT_EQ(SetWindowLongW(w, GWL_EXSTYLE, WS_EX_TOOLWINDOW), 0);
  const DWORD popup = WS_POPUP;
  const std::vector<Seen> expected = {
      {WM_STYLECHANGING, static_cast<WPARAM>(GWL_STYLE), popup, popup | WS_BORDER | 0x2},
      {WM_STYLECHANGED, static_cast<WPARAM>(GWL_STYLE), popup, popup | 0x2},
      {WM_STYLECHANGING, static_cast<WPARAM>(GWL_EXSTYLE), 0, WS_EX_TOOLWINDOW},
      {WM_STYLECHANGED, static_cast<WPARAM>(GWL_EXSTYLE), 0, WS_EX_TOOLWINDOW},
  };
  // A fatal check, because the loop indexes both vectors by the length of seen.
  ASSERT_EQ(seen.size(), expected.size());
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].message, expected[i].message) << i;
    EXPECT_EQ(seen[i].index, expected[i].index) << i;
    EXPECT_EQ(seen[i].oldStyle, expected[i].oldStyle) << i;
    EXPECT_EQ(seen[i].newStyle, expected[i].newStyle) << i;
  }
}

// A property key is either a string, matched without regard to case, or an atom passed in place of
// the string pointer. The addresses of two locals serve as values, and only the pointers are
// compared.
TEST_F(WindowDataTest, PropertiesByNameAndByAtom) {
  HWND a = create('A', WS_POPUP);
  int devices = 0, counts = 0;
  EXPECT_TRUE(SetPropW(a, u"CAMERA_DEVICES", &devices));
  EXPECT_TRUE(SetPropW(a, MAKEINTATOM(0xC123), &counts));
  EXPECT_EQ(GetPropW(a, u"camera_devices"), &devices);
  EXPECT_EQ(GetPropW(a, MAKEINTATOM(0xC123)), &counts);
  EXPECT_EQ(GetPropW(a, u"CAMERA_COUNTS"), nullptr);
  // Setting again replaces.
  EXPECT_TRUE(SetPropW(a, u"CAMERA_DEVICES", &counts));
  EXPECT_EQ(GetPropW(a, u"CAMERA_DEVICES"), &counts);
  // Removal returns the value that was stored, which is &counts since the replacement above. A
  // second removal finds nothing and returns null.
  EXPECT_EQ(RemovePropW(a, u"Camera_Devices"), &counts);
  EXPECT_EQ(GetPropW(a, u"CAMERA_DEVICES"), nullptr);
  EXPECT_EQ(RemovePropW(a, u"CAMERA_DEVICES"), nullptr);
  // The property under the atom is still set here, so the last lookup shows that properties go
  // with their window.
  DestroyWindow(a);
  EXPECT_FALSE(SetPropW(a, u"X", &devices));
  EXPECT_EQ(GetPropW(a, MAKEINTATOM(0xC123)), nullptr);
}

TEST_F(WindowDataTest, ClassesAreFoundWithoutRegardToCaseAndUnregisteredOnlyWhenUnused) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"ClsKeloCamera";
  const ATOM atom = RegisterClassW(&wc);
  ASSERT_NE(atom, 0);
  EXPECT_EQ(RegisterClassW(&wc), 0);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_CLASS_ALREADY_EXISTS});
  // A spelling that differs only in case names the same class, so this registration is refused
  // too.
  wc.lpszClassName = u"CLSKELOCAMERA";
  EXPECT_EQ(RegisterClassW(&wc), 0);

  HWND w = CreateWindowExW(0, u"clskelocamera", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  // A second window, made through the atom. Both windows have to go before the class can be
  // unregistered.
  HWND byAtom = CreateWindowExW(0, MAKEINTATOM(atom), u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  EXPECT_NE(byAtom, nullptr);
  WCHAR name[64];
  // The name comes back as registered, not as spelled in CreateWindowExW. The result counts its 13
  // characters without the terminator.
  EXPECT_EQ(GetClassNameW(w, name, 64), 13);
  EXPECT_EQ(std::u16string(name), u"ClsKeloCamera");
  // A buffer of 4 holds three characters and the terminator, so the name is cut to "Cls" and the
  // result is 3.
  EXPECT_EQ(GetClassNameW(w, name, 4), 3);
  EXPECT_EQ(std::u16string(name), u"Cls");

  EXPECT_FALSE(UnregisterClassW(u"ClsKeloCamera", nullptr));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_CLASS_HAS_WINDOWS});
  DestroyWindow(w);
  DestroyWindow(byAtom);
  EXPECT_TRUE(UnregisterClassW(u"CLSKELOCAMERA", nullptr));
  EXPECT_FALSE(UnregisterClassW(u"ClsKeloCamera", nullptr));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_CLASS_DOES_NOT_EXIST});
  EXPECT_EQ(CreateWindowExW(0, u"ClsKeloCamera", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
            nullptr);
}

// Each row spoils one field of an otherwise usable class, so a refusal can be laid to that field
// alone.
TEST_F(WindowDataTest, BadClassesAreRefused) {
  const struct {
    WNDPROC proc;
    const char16_t* name;
    int extra;
  } rows[] = {
      {nullptr, u"NoProcedure", 0},
      {DefWindowProcW, nullptr, 0},
      {DefWindowProcW, u"", 0},
      {DefWindowProcW, u"NegativeExtra", -1},
  };
  for (const auto& row : rows) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = row.proc;
    wc.lpszClassName = row.name;
    wc.cbWndExtra = row.extra;
    EXPECT_EQ(RegisterClassW(&wc), 0);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_PARAMETER});
  }
  EXPECT_EQ(RegisterClassW(nullptr), 0);
}

TEST_F(WindowDataTest, TextGoesThroughTheProcedureOnItsOwnThread) {
  HWND a = create('A', WS_POPUP, nullptr, {0, 0, 10, 10}, 0, u"Kelo Camera");
  // Drops the creation messages so that the table at the end holds only the text calls.
  log_.clear();
  WCHAR text[32];
  EXPECT_EQ(GetWindowTextW(a, text, 32), 11);
  EXPECT_EQ(std::u16string(text), u"Kelo Camera");
  EXPECT_EQ(GetWindowTextLengthW(a), 11);
  EXPECT_TRUE(SetWindowTextW(a, u"Other"));
  // Room for 3 includes the terminator, so two characters of "Other" are copied.
  EXPECT_EQ(GetWindowTextW(a, text, 3), 2);
  EXPECT_EQ(std::u16string(text), u"Ot");
  // wParam of WM_GETTEXT is the caller's buffer size, 32 and then 3. That each call shows up here
  // proves the text is fetched through the procedure and not read behind its back.
  log_.expect({{WM_GETTEXT, 'A', 32}, {WM_GETTEXTLENGTH, 'A'}, {WM_SETTEXT, 'A'}, {WM_GETTEXT, 'A', 3}});
}

// Three nested windows with known offsets. A's client area starts at screen (11, 37), B's corner
// is at (16, 43) and C's at (19, 46); the expectations below follow from these.
TEST_F(WindowDataTest, RelativesAndCoordinates) {
  HWND a = create('A', WS_POPUP | WS_VISIBLE | WS_CAPTION, nullptr, {10, 10, 110, 110});
  HWND b = create('B', WS_CHILD | WS_VISIBLE | WS_BORDER, a, {5, 6, 25, 26});
  HWND c = create('C', WS_CHILD | WS_VISIBLE, b, {2, 2, 8, 8});
  EXPECT_TRUE(IsChild(a, c));
  EXPECT_FALSE(IsChild(c, a));
  EXPECT_EQ(GetAncestor(c, GA_ROOT), a);
  EXPECT_EQ(GetAncestor(c, GA_PARENT), b);
  EXPECT_EQ(GetWindow(a, GW_CHILD), b);
  RECT r;
  GetWindowRect(b, &r);  // a's client area starts 1 pixel in and below a 26-pixel caption
  EXPECT_EQ(r.left, 10 + 1 + 5);
  EXPECT_EQ(r.top, 10 + 27 + 6);
  GetClientRect(b, &r);
  // B is 20 pixels wide and high, and its border takes one pixel on each side, leaving 18.
  EXPECT_EQ(r.right, 18);
  EXPECT_EQ(r.bottom, 18);
  POINT p{0, 0};
  ClientToScreen(c, &p);
  EXPECT_EQ(p.x, 16 + 1 + 2);
  EXPECT_EQ(p.y, 43 + 1 + 2);
  ScreenToClient(c, &p);
  EXPECT_EQ(p.x, 0);
  // C covers screen x 19 to 24 and y 46 to 51, so (20, 47) hits it. (12, 12) lies in A's caption
  // and (200, 200) outside every window.
  EXPECT_EQ(WindowFromPoint(POINT{20, 47}), c);
  EXPECT_EQ(WindowFromPoint(POINT{12, 12}), a);
  EXPECT_EQ(WindowFromPoint(POINT{200, 200}), nullptr);
  // These points are in A's client coordinates. B spans x 5 to 24 and y 6 to 25 there; a point in
  // the client area but on no child gives A itself, and one outside A gives null.
  EXPECT_EQ(ChildWindowFromPoint(a, POINT{6, 7}), b);
  EXPECT_EQ(ChildWindowFromPoint(a, POINT{90, 60}), a);
  EXPECT_EQ(ChildWindowFromPoint(a, POINT{500, 5}), nullptr);
  ShowWindow(c, SW_HIDE);
  // With C hidden, the same point falls through to the window beneath it.
  EXPECT_EQ(WindowFromPoint(POINT{20, 47}), b);
  EXPECT_FALSE(IsWindowVisible(c));
  ShowWindow(c, SW_SHOWNA);
  ShowWindow(a, SW_HIDE);
  // C was shown again, but a window counts as visible only while all its ancestors are.
  EXPECT_FALSE(IsWindowVisible(c));
}

std::vector<HWND>* enumerated = nullptr;

// Records the window first and then decides whether to go on, so stopAfter is the exact number
// collected: with 2, the first call returns TRUE (1 < 2) and the second FALSE.
BOOL CALLBACK collect(HWND window, LPARAM stopAfter) {
  enumerated->push_back(window);
  return static_cast<LPARAM>(enumerated->size()) < stopAfter;
}

TEST_F(WindowDataTest, EnumerationVisitsTopLevelWindowsOrDescendantsAndStopsWhenAsked) {
  HWND a = create('A', WS_POPUP);
  HWND b = create('B', WS_CHILD, a);
  HWND c = create('C', WS_CHILD, b);
  HWND d = create('D', WS_CHILD, a);
  HWND e = create('E', WS_POPUP);
  std::vector<HWND> seen;
  enumerated = &seen;
  // The limit of 100 is far above the number of windows, so collect never stops this walk.
  EXPECT_TRUE(EnumWindows(collect, 100));
  EXPECT_EQ(seen, (std::vector<HWND>{e, a}));
  seen.clear();
  EXPECT_TRUE(EnumChildWindows(a, collect, 100));
  // The newest sibling comes first, and each child is followed by its own descendants: D, then B,
  // then C below B.
  EXPECT_EQ(seen, (std::vector<HWND>{d, b, c}));
  seen.clear();
  EnumChildWindows(a, collect, 2);
  EXPECT_EQ(seen, (std::vector<HWND>{d, b}));
  enumerated = nullptr;
}

}  // namespace
}  // namespace kelo::test
