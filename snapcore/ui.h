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

#include <cstdio>
#include <memory>

class CCam;
struct LayoutElement;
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

  // --- Skin and photo frames (ui_skin.cpp) ----------------------------------
  // Bitmaps are read afresh on every use through the one open skinFile, whose
  // position each read moves: callers hold drawLock (or run where no redraw can).

  // Opens "CameraUI.cui" of the module's folder into skinFile and reads its
  // version word into skinVersion. E_FAIL when the file is missing, its magic is
  // not "CameraUI" or the version word is missing; then skinFile stays closed.
  HRESULT OpenSkinFile();
  // Bitmap `number`: *pixels receives a new buffer of width x height RGB565
  // words (caller frees it with delete[]; no words for an empty bitmap), width and
  // height its stored size. E_FAIL for a failed seek or short read,
  // E_OUTOFMEMORY for a failed allocation; *pixels is null after any failure.
  HRESULT LoadSkinBitmap(int number, int* width, int* height, WORD** pixels);
  // The first n pixels of every row of bitmap `number`: height rows of n words.
  // width and height receive the stored size. E_FAIL for n <= 0 or a failed read,
  // E_OUTOFMEMORY when the stored width is smaller than n or allocation fails.
  HRESULT LoadSkinBitmapPart(int number, int* width, int* height, int n, WORD** pixels);
  // Reads frame n (1..) of "CameraFrame.cfr" into frameMask and framePixels,
  // allocating them on first use. E_FAIL for a missing file, a wrong magic, a
  // missing word or a short read; E_OUTOFMEMORY when allocation fails. A failed
  // load leaves the buffers as they were.
  HRESULT LoadPhotoFrame(int n);
  // On the photo page, hands the engine the frame of the Frame setting when
  // pictures are 320 x 240, or no frame otherwise. Other pages: S_OK, nothing.
  HRESULT ApplyPhotoFrame();

  // Element `number` of the layout this process uses (layoutTable); null
  // outside 0..170.
  static const LayoutElement* Element(int number);

  struct SkinFileCloser {
    void operator()(FILE* file) const { fclose(file); }
  };
  std::unique_ptr<FILE, SkinFileCloser> skinFile;
  WORD skinVersion = 0;
  // The frame in use: a 1-bit mask, 40 bytes a row, bit 7 the leftmost pixel of
  // each byte (kFrameMaskBytes), and 320 x 240 RGB565 pixels (kFramePixelCount).
  std::unique_ptr<BYTE[]> frameMask;
  std::unique_ptr<WORD[]> framePixels;
  static constexpr int kFrameWidth = 320;
  static constexpr int kFrameHeight = 240;
  static constexpr int kFrameMaskBytes = kFrameWidth * kFrameHeight / 8;
  static constexpr int kFramePixelCount = kFrameWidth * kFrameHeight;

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
