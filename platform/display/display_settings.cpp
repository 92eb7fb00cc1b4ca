// ChangeDisplaySettingsEx: the one display mode (240 x 320, 16 bits) and its
// orientation, which the panel records.
#include <cstring>

#include "display/display.h"
#include "gdi/gdi_log.h"
#include "kernel/thread_context.h"

namespace kelo {

namespace {

constexpr DWORD kKnownFlags = CDS_UPDATEREGISTRY | CDS_TEST | CDS_VIDEOPARAMETERS | CDS_RESET;
constexpr DWORD kSupportedOrientations = DMDO_0 | DMDO_90 | DMDO_180 | DMDO_270;

bool validOrientation(DWORD orientation) {
  return orientation == DMDO_0 || orientation == DMDO_90 || orientation == DMDO_180 || orientation == DMDO_270;
}

}  // namespace

LONG Display::changeSettings(DEVMODEW* mode, DWORD flags, void* parameter) {
  (void)parameter;
  if (flags & ~kKnownFlags) return DISP_CHANGE_BADFLAGS;
  if (flags & CDS_VIDEOPARAMETERS) {
    // Video parameters drive a television output, which the phone does not have.
    gdi::logMessage("ChangeDisplaySettingsEx: CDS_VIDEOPARAMETERS is not supported");
    return DISP_CHANGE_FAILED;
  }
  const bool test = (flags & CDS_TEST) != 0;
  if (!mode) {
    // Back to the default mode.
    if (!test) panel_.setOrientation(DMDO_0);
    return DISP_CHANGE_SUCCESSFUL;
  }
  if (mode->dmSize < sizeof(DEVMODEW)) return DISP_CHANGE_BADPARAM;

  const DWORD fields = mode->dmFields;
  if (fields & DM_DISPLAYQUERYORIENTATION) {
    mode->dmDisplayOrientation = kSupportedOrientations;
    return DISP_CHANGE_SUCCESSFUL;
  }
  if ((fields & DM_BITSPERPEL) && mode->dmBitsPerPel != 16) return DISP_CHANGE_BADMODE;
  if ((fields & DM_PELSWIDTH) && mode->dmPelsWidth != static_cast<DWORD>(kPanelWidth)) return DISP_CHANGE_BADMODE;
  if ((fields & DM_PELSHEIGHT) && mode->dmPelsHeight != static_cast<DWORD>(kPanelHeight)) return DISP_CHANGE_BADMODE;
  if (fields & DM_DISPLAYORIENTATION) {
    if (test) {
      // A test of the orientation field answers the current orientation.
      mode->dmDisplayOrientation = panel_.orientation();
      return DISP_CHANGE_SUCCESSFUL;
    }
    if (!validOrientation(mode->dmDisplayOrientation)) return DISP_CHANGE_BADMODE;
    panel_.setOrientation(mode->dmDisplayOrientation);
  }
  return DISP_CHANGE_SUCCESSFUL;
}

}  // namespace kelo

LONG WINAPI ChangeDisplaySettingsExW(LPCWSTR device, LPDEVMODEW mode, HWND window, DWORD flags, LPVOID parameter) {
  // The phone has one display, reached without a name.
  if ((device && device[0]) || window) return DISP_CHANGE_BADPARAM;
  kelo::Display* display = kelo::Display::of(kelo::currentPhone());
  if (!display) return DISP_CHANGE_FAILED;
  return display->changeSettings(mode, flags, parameter);
}
