/*
 * Runs one camera visit by loading a library, finding its entry by name and calling it on the
 * current thread. A command line that is not blank is turned away before anything loads. Otherwise
 * a fresh record goes through the entry, and its result and file name reach the listener before
 * the result becomes the exit code.
 */
#include "camera_host.h"

#include <string>

namespace kelo::programs {

namespace {

// Command lines arrive as the shell passes them; blanks around them carry nothing.
std::u16string_view trimmed(std::u16string_view text) {
  while (!text.empty() && (text.front() == u' ' || text.front() == u'\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == u' ' || text.back() == u'\t')) text.remove_suffix(1);
  return text;
}

bool startsWith(std::u16string_view text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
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
    // The %s format needs a terminated string, which a string_view does not promise.
    const std::u16string text(command);
    if (startsWith(command, u"PICTURES:") || startsWith(command, u"PICKER:"))
      NKDbgPrintfW(u"Camera host: the command line \"%s\" is not served yet\r\n", text.c_str());
    else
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
  // A failure keeps its bits: loader error 2, as HRESULT 0x80070002, becomes exit code 2147942402.
  return static_cast<uint32_t>(visit.result);
}

}  // namespace kelo::programs
