// The capture engine's life and the operations the application window calls.
#include "cam.h"

CCam::CCam() {
  powerButtonEvent = CreateEventW(nullptr, TRUE, FALSE, u"CameraDisablesPowerButton");
  for (PictureAdjust& adjust : pictureAdjust) adjust = PictureAdjust{};
}

CCam::~CCam() {
  ReleaseGraph();
  if (powerButtonEvent) CloseHandle(powerButtonEvent);
}

HRESULT CCam::Init(HINSTANCE moduleInstance, HINSTANCE resourceLibrary, HWND window) {
  module = moduleInstance;
  resources = resourceLibrary;
  appWindow = window;
  if (!module || !resources || !appWindow) return E_FAIL;
  return LoadSettings();
}

HRESULT CCam::StopGraph() {
  running = FALSE;
  return S_OK;
}

void CCam::ReleaseGraph() {
  running = FALSE;
  graphMode = 3;
  if (powerButtonEvent) ResetEvent(powerButtonEvent);
}

void CCam::GpsOnActivate(WPARAM) {}

int CCam::GpsTick() { return 0; }

HRESULT CCam::StartAutoFocus() { return E_NOTIMPL; }

HRESULT CCam::CancelAutoFocus() { return S_OK; }

HRESULT CCam::PlayCue(int) { return E_NOTIMPL; }
