// A stand-in Snapcore.dll for the simulator's tests: its KELOCameraCapture
// prints the record it was given, plays a short visit on the phone's clock and
// hands back a result, so that launches can be checked without the camera.
//
// The caller's szFile chooses the visit:
//   "focus"  waits for the focus button's three events, in order, printing each;
//   anything else: waits 2000 ms, then (launch modes 1 and 2) writes the picture
//   "\My Documents\My Pictures\<default name or IMG001.jpg>" and returns it.
#include <windows.h>

#include <aygshell.h>

namespace {

constexpr const WCHAR* kPictures = u"\\My Documents\\My Pictures\\";

void focusVisit() {
  const WCHAR* names[] = {u"CameraAPFocusButtonTrigger", u"CameraAPFocusButtonReleased", u"CameraAPFocusDone"};
  HANDLE events[3];
  for (int i = 0; i < 3; ++i) events[i] = CreateEventW(nullptr, FALSE, FALSE, names[i]);
  NKDbgPrintfW(u"test-capture: waiting for the focus button\r\n");
  for (int i = 0; i < 3; ++i) {
    const DWORD status = WaitForSingleObject(events[i], 60000);
    NKDbgPrintfW(u"test-capture: %s %s\r\n", names[i], status == WAIT_OBJECT_0 ? u"signalled" : u"not signalled");
  }
  for (HANDLE event : events) CloseHandle(event);
}

}  // namespace

KELO_EXPORT HRESULT KELOCameraCapture(SHCAMERACAPTURE* record, int mode) {
  if (!record || mode < 0 || mode > 2) return E_INVALIDARG;
  NKDbgPrintfW(
      u"test-capture: mode=%d cbSize=%u file=%s dir=%s name=%s quality=%d types=%u size=%ux%u limit=%u capture=%d\r\n",
      mode, record->cbSize, record->szFile, record->pszInitialDir ? record->pszInitialDir : u"(null)",
      record->pszDefaultFileName ? record->pszDefaultFileName : u"(null)", record->StillQuality, record->VideoTypes,
      record->nResolutionWidth, record->nResolutionHeight, record->nVideoTimeLimit, record->Mode);

  if (wcscmp(record->szFile, u"focus") == 0) {
    focusVisit();
    record->szFile[0] = 0;
    return 5;
  }
  Sleep(2000);
  if (mode == 0) {
    wcscpy(record->szFile, kPictures);
    return S_OK;
  }
  wcscpy(record->szFile, kPictures);
  wcscat(record->szFile, record->pszDefaultFileName ? record->pszDefaultFileName : u"IMG001.jpg");
  HANDLE file = CreateFileW(record->szFile, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return E_FAIL;
  DWORD written = 0;
  WriteFile(file, "JPEG", 4, &written, nullptr);
  CloseHandle(file);
  return S_OK;
}
