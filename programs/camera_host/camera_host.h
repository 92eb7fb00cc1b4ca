// "\Windows\Camera.exe", the host program of the camera: it loads the installed
// Snapcore.dll and runs one visit of the camera through its entry
// KELOCameraCapture on its own thread. The same load-and-call serves the
// simulator's stand-in callers.
#pragma once

#include <windows.h>

#include <aygshell.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kelo::programs {

inline constexpr char16_t kCameraHostPath[] = u"\\Windows\\Camera.exe";
inline constexpr char16_t kSnapcorePath[] = u"\\Windows\\Snapcore.dll";
inline constexpr char kCaptureEntryName[] = "KELOCameraCapture";

using CameraCaptureEntry = HRESULT (*)(SHCAMERACAPTURE* record, int mode);

// What one call of the entry gave back: its result and the record's szFile.
struct VisitResult {
  HRESULT result = S_OK;
  std::u16string file;
};

// Loads \Windows\Snapcore.dll, calls KELOCameraCapture(&record, mode) on the
// calling thread (a platform thread; the call returns when the visit is over) and
// frees the library. When the library or its export cannot be had, the failure
// is written to the debug output and the result is HRESULT_FROM_WIN32 of the
// loader's error, with the record untouched.
HRESULT callCameraCapture(SHCAMERACAPTURE& record, int mode);

// Told on the host's thread when a visit's entry call has returned.
using VisitListener = std::function<void(const VisitResult&)>;

// The body of Camera.exe's first thread; the return value is the process's exit
// code. Without a command line it runs a stand-alone visit (launch mode 0) with a
// zeroed record and returns the entry's result. "PICTURES:%u" and "PICKER:%u"
// (the Pictures application's and its chooser's starts, %u the decimal handle
// of their main window) run a visit in launch mode 0 or 2 and hand what it
// captured back to that window (see docs/programs.md). Every other command
// line is logged and refused with exit code 1.
uint32_t cameraHostMain(std::u16string_view commandLine, const VisitListener& listener = {});

}  // namespace kelo::programs
