#include "camera_host.h"

#include <picturesapp.h>

#include <string>

namespace kelo::programs {

namespace {

// How long the Pictures window may take to answer each message.
constexpr UINT kPicturesAnswerMs = 5000;

// Command lines arrive as the shell passes them; blanks around them carry nothing.
std::u16string_view trimmed(std::u16string_view text) {
  while (!text.empty() && (text.front() == u' ' || text.front() == u'\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == u' ' || text.back() == u'\t')) text.remove_suffix(1);
  return text;
}

bool startsWith(std::u16string_view text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

// The window handle of "PICTURES:%u" and "PICKER:%u": decimal digits only.
bool parseWindow(std::u16string_view digits, HWND& window) {
  if (digits.empty() || digits.size() > 10) return false;
  uint64_t value = 0;
  for (char16_t c : digits) {
    if (c < u'0' || c > u'9') return false;
    value = value * 10 + static_cast<uint64_t>(c - u'0');
  }
  if (value > 0xFFFFFFFFu) return false;
  window = reinterpret_cast<HWND>(static_cast<uintptr_t>(value));
  return true;
}

// A visit for the Pictures application or its chooser; what it captured goes
// back to the Pictures window: WM_COPYDATA with the path, then message 200.
uint32_t servePictures(HWND pictures, bool chooser, const VisitListener& listener) {
  SHCAMERACAPTURE record = {};
  record.cbSize = sizeof(record);
  VisitResult visit;
  visit.result = callCameraCapture(record, chooser ? 2 : 0);
  record.szFile[MAX_PATH - 1] = 0;
  visit.file = record.szFile;
  if (listener) listener(visit);
  if (FAILED(visit.result) || visit.result == S_FALSE || visit.file.empty()) {
    NKDbgPrintfW(u"Camera host: nothing captured for the Pictures window %u\r\n",
                 static_cast<unsigned>(reinterpret_cast<uintptr_t>(pictures)));
    return static_cast<uint32_t>(visit.result);
  }
  if (!IsWindow(pictures)) {
    NKDbgPrintfW(u"Camera host: the Pictures window %u is gone; %s is not handed over\r\n",
                 static_cast<unsigned>(reinterpret_cast<uintptr_t>(pictures)), visit.file.c_str());
    return static_cast<uint32_t>(visit.result);
  }
  COPYDATASTRUCT data = {};
  data.cbData = static_cast<DWORD>((visit.file.size() + 1) * sizeof(WCHAR));
  data.lpData = visit.file.data();
  DWORD_PTR answer = 0;
  if (SendMessageTimeoutW(pictures, WM_COPYDATA, reinterpret_cast<WPARAM>(pictures), reinterpret_cast<LPARAM>(&data),
                          SMTO_NORMAL, kPicturesAnswerMs, &answer))
    SendMessageTimeoutW(pictures, PICTURES_CAPTURED, chooser ? 1 : 0, 0, SMTO_NORMAL, kPicturesAnswerMs, &answer);
  NKDbgPrintfW(u"Camera host: %s handed to the Pictures window %u\r\n", visit.file.c_str(),
               static_cast<unsigned>(reinterpret_cast<uintptr_t>(pictures)));
  return static_cast<uint32_t>(visit.result);
}

}  // namespace

HRESULT callCameraCapture(SHCAMERACAPTURE& record, int mode) {
  HMODULE snapcore = LoadLibraryW(kSnapcorePath);
  if (!snapcore) {
    // Read at once, because the debug print may itself change the thread's last error.
    const DWORD error = GetLastError();
    NKDbgPrintfW(u"Camera host: %s did not load, error %u\r\n", kSnapcorePath, error);
    return HRESULT_FROM_WIN32(error);
  }
  // Through void*: the export is looked up untyped and has the entry's type.
  auto entry =
      reinterpret_cast<CameraCaptureEntry>(reinterpret_cast<void*>(GetProcAddress(snapcore, kCaptureEntryName)));
  if (!entry) {
    const DWORD error = GetLastError();
    NKDbgPrintfW(u"Camera host: %s has no export KELOCameraCapture, error %u\r\n", kSnapcorePath, error);
    FreeLibrary(snapcore);
    return HRESULT_FROM_WIN32(error);
  }
  const HRESULT result = entry(&record, mode);
  // Only after the call has returned, since entry points into the library's code.
  FreeLibrary(snapcore);
  return result;
}

uint32_t cameraHostMain(std::u16string_view commandLine, const VisitListener& listener) {
  const std::u16string_view command = trimmed(commandLine);
  if (!command.empty()) {
    const std::u16string text(command);
    HWND pictures = nullptr;
    if (startsWith(command, u"PICTURES:") && parseWindow(command.substr(9), pictures))
      return servePictures(pictures, false, listener);
    if (startsWith(command, u"PICKER:") && parseWindow(command.substr(7), pictures))
      return servePictures(pictures, true, listener);
    NKDbgPrintfW(u"Camera host: unknown command line \"%s\"\r\n", text.c_str());
    return 1;
  }
  SHCAMERACAPTURE record = {};
  record.cbSize = sizeof(record);
  VisitResult visit;
  visit.result = callCameraCapture(record, 0);
  record.szFile[MAX_PATH - 1] = 0;  // the entry's output, read only up to the record's end
  visit.file = record.szFile;
  if (listener) listener(visit);
  return static_cast<uint32_t>(visit.result);
}

}  // namespace kelo::programs
