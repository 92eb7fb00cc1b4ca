// CUI, the user interface object: pages, menus, the on-screen display and the
// dispatch of keys and taps.
//
// This is the part the application window needs: the members it reads and
// writes, activation, leaving, and the left soft key that ends a visit. The
// screens themselves (skin, canvas, overlay, menus, notices, review pages) are not
// here yet: Redraw draws nothing, and keys other than the left soft key change
// nothing.
#pragma once

#include <windows.h>

class CCam;
struct IImagingFactory;
struct IImage;

class CUI {
 public:
  CUI();
  ~CUI();
  CUI(const CUI&) = delete;
  CUI& operator=(const CUI&) = delete;

  HRESULT Init(CCam* engine, HINSTANCE moduleInstance, HINSTANCE resourceLibrary, HWND window);
  HRESULT Activate(WORD state);
  HRESULT OnKey(UINT vk);
  HRESULT OnTap(LPARAM xy);
  // Ends the visit: posts WM_CLOSE once, whatever the number of calls.
  void RequestExit(int code);
  void ResetIdle(int mode);
  // The capture pages' keys (centre, arrows, soft keys).
  HRESULT MainKeyEvent(UINT vk);
  HRESULT Redraw();
  HRESULT StopOverlay(BOOL show);
  HRESULT EnableOsd(BOOL on);
  HRESULT OnPicturesSaved(WPARAM count, LPARAM result);
  HRESULT OnVideoSaved(LPARAM result);
  HRESULT OnStorageRemoved(BOOL removed);
  void CheckRecordLimits();
  HRESULT DrawRecordTime();
  HRESULT UpdateSavingProgress();
  HRESULT DrawSavingProgress();
  HRESULT OnGpsStatus();

  int exitCode = -1;
  UINT idleCount = 0;
  int idleMode = 0;
  DWORD recordStartTick = 0;
  BOOL storageFull = FALSE;
  BOOL busy = FALSE;
  CRITICAL_SECTION focusLock;
  CRITICAL_SECTION drawLock;
  HANDLE initEvent = nullptr;
  BOOL shotInterrupted = FALSE;
  BOOL inShotDone = FALSE;
  DWORD savedOemLevel = 3;
  DWORD savedOemState = 2;
  CCam* cam = nullptr;
  HWND hwnd = nullptr;
  HINSTANCE module = nullptr;
  int reviewIndex = 0;
  int reviewCount = 0;
  IImagingFactory* imagingFactory = nullptr;
  IImage* reviewImage = nullptr;
  BOOL active = FALSE;
  int focusState = 0;
  int page = 0;
  int menu = 0;
  int listValue = 0;
  int listCursor = 0;
  BOOL listOpen = FALSE;
  BOOL closing = FALSE;
  int notice = 0;
  BYTE noticeStyle = 0;
  HINSTANCE resources = nullptr;
  HANDLE captureStartEvent = nullptr;
  HANDLE focusDoneEvent = nullptr;

 private:
  bool locksReady_ = false;
};
