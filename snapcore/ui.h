// CUI, the user interface object: pages, menus, the on-screen display and the
// dispatch of keys and taps.
//
// The screen is one landscape canvas of 320 x 240 RGB565 pixels, rebuilt by
// Redraw from the layout table and the menu tables and copied a quarter turn onto
// the panel: into the display driver's OSD layer on the capture pages, onto the
// DirectDraw primary surface on the review pages.
//
// Threads: everything runs on the application window's thread, except Redraw,
// which the focus-button thread calls too; drawLock serialises every drawing of
// the canvas and the skin reads it makes.
#pragma once

#include <windows.h>
#include <ddraw.h>

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include "menu_tables.h"

class CCam;
struct LayoutElement;
struct IImagingFactory;
struct IImage;

// The text of the notice being shown (300 characters), filled before `notice`
// is set.
inline constexpr int kNoticeTextLength = 300;
extern WCHAR noticeText[kNoticeTextLength];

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

  // --- Pages and settings (ui.cpp) -------------------------------------------

  // Moves the graph between photo (0) and video (1); the caller sets page and
  // menu. E_INVALIDARG for another value.
  HRESULT SwitchCaptureMode(int video);
  // Still size 0..6 on the still graph; video size 0..2 on the video graph.
  // A size the camera cannot use is refused (E_INVALIDARG, or the failure of
  // its graph) and the previous size runs again.
  HRESULT SetResolution(UINT n);
  HRESULT SetVideoSize(UINT n);
  // The still or video graph at the current size, built and started with the
  // page's controls; fails when it cannot be built or run. For video,
  // `metering` gets the metering mode's result.
  HRESULT RunStillSize();
  HRESULT RunVideoSize(HRESULT* metering);
  // White balance, picture adjustments and AC frequency (with `all`), then the
  // page's zoom. Always S_OK.
  HRESULT ApplyCameraSettings(BOOL video, BOOL resetZoom, BOOL all);
  // Zoom, effect and (layout A) macro of the page. Always S_OK.
  HRESULT ApplyPageControls(BOOL video);
  // The caller's request of launch mode 2 into the engine's settings.
  void ApplyLaunchRequest();
  // The memory notice of a start-up that fails for lack of memory: shown, and
  // held until the user answers it, the camera is asked to leave or a minute
  // has passed, before the failed start-up closes the camera.
  void HoldMemoryNotice();

  // --- Menus and input (ui_menu.cpp) -----------------------------------------

  // Rewrites menu 19's rows for the container (mp4 or 3gp).
  void SetVideoSizeList(BOOL threeGp);
  // listValue and listCursor from the setting of `menu`.
  void LoadMenuValue();
  // Rows of `menu`'s list (menu 19 after SetVideoSizeList), 0 for none.
  int RowCount(int menuNumber) const;
  const MenuRow* Rows(int menuNumber) const;
  HRESULT MenuKeyEvent(UINT vk);
  HRESULT ApplyListCursor();
  HRESULT OpenSettingsSheet();
  HRESULT TapIndicator(int x, int y);
  BOOL HitMenuPanel(int x, int y);
  BOOL HitReviewPanel(int x, int y);
  // Whether a list row is greyed in the current launch (DrawTexts) and refused
  // (keys and taps).
  bool RowDisabled(int menuNumber, int value) const;
  bool FromMessageComposer() const;
  bool MmsSizeLimited() const;  // OutgoingMessageSize 30 with the 3gp container
  int StillSize() const;        // Rezolution, or CMmsModeSize when it is 0

  // --- Screen (ui_draw.cpp) ------------------------------------------------

  HRESULT CreateSurfaces(int canvasWidth, int canvasHeight, BOOL osd);
  HRESULT CreatePrimarySurface();
  HRESULT RecreateSurfaces();
  HRESULT ReleaseSurfaces(BOOL clear, BOOL osdOff);
  HRESULT ClearOsd(BOOL osdOff);
  HRESULT BlackenWindow();
  HRESULT Present();
  HRESULT PresentRect(const RECT& rect);
  HRESULT FillCanvas(WORD colour);
  HRESULT FillCanvasRect(const RECT& rect, WORD colour);
  HRESULT DrawGpsStatus();
  HRESULT DrawFrameOverlay();
  HRESULT DrawFrameOverlayRect(const RECT& rect);
  HRESULT DrawGpsText();
  HRESULT DrawRemaining();
  HRESULT DrawDateStamp();
  HRESULT DrawTexts();
  // The soft-key label texts of the state (0 for none); callerText asks for the
  // caller's file-name text in place of the right label when it fits.
  void SoftKeyLabels(UINT* left, UINT* right, bool* callerText) const;
  HRESULT DrawSoftKeyTabs(HDC dc, const WCHAR* left, const WCHAR* right);
  HRESULT DrawBusyIcon();
  // Redraw's steps, run under drawLock: ComposeLocked paints the whole screen
  // into the canvas, RedrawLocked presents it as well. A partial refresh
  // composes the whole canvas too and presents only its own rectangles, so
  // that whatever lies over them (a list, a notice, another element) stays.
  HRESULT ComposeLocked();
  HRESULT RedrawLocked();
  // The partial refresh: the whole screen composed on scratchCanvas, then
  // `overDraw` (when given) drawing on it, then only `rects` copied onto the
  // canvas and presented; elsewhere the canvas keeps what the layer shows.
  HRESULT RefreshRectsLocked(std::initializer_list<RECT> rects, const std::function<HRESULT()>& overDraw = {});
  void BuildDisplayList();
  HRESULT DrawGpsStatusLocked();

  // One entry of the display list: where (a placement element) and what.
  struct DisplayItem {
    int x = 0, y = 0, width = 0, height = 0;
    int bitmap = -1;
    int storedWidth = 0, storedHeight = 0;  // the bitmap's own size
    std::unique_ptr<WORD[]> pixels;
  };
  // The bitmap numbers of the 15 indicator entries (element, bitmap pairs).
  void BuildIndicatorItems();
  void BuildMenuBarItems();
  void BuildListItems(int rows);
  void AddItem(int element, int bitmap);
  HRESULT LoadItems();
  HRESULT DrawItems();
  // The GPS icon of indicator slot 1, -1 for none.
  int GpsIconBitmap() const;
  // Canvas rectangle of element `number`: a placement's box or a rectangle.
  static RECT ElementRect(int number);
  // Whether the Frame setting applies: a frame chosen and 320 x 240 pictures.
  bool FrameApplies() const;
  bool FrameListOpen() const { return menu == 11 && listOpen; }
  bool RestrictedLaunch() const;

  // --- The settings sheet (ui_settings.cpp) ---------------------------------
  // Runs the five-page sheet from page startPage (0 pictures, 1 video) and gives
  // PropertySheetW's result; E_FAIL when the sheet could not run.
  int ShowSettings(int startPage);
  // The pages' dialog procedure; pageIndex 0..4.
  INT_PTR SettingsPageProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam, int pageIndex);
  // Range and position of the trackbar from picture adjustment `which`.
  void InitAdjustSlider(HWND trackbar, int which);
  // Today's date, disabled, for the date prefix; else the stored prefix, enabled.
  void ShowNamePrefix(HWND edit, BOOL datePrefix, BOOL video);
  // S_OK, or E_FAIL after removing the first character a file name cannot hold
  // (with an error box), the caret left where it was.
  HRESULT CheckNamePrefix(HWND dlg, WPARAM wParam);
  // Every setting back to its default, then the open pages filled again.
  void ResetSettings(HWND dlg);
  BOOL InitSettingsPage(HWND dlg, int pageIndex);
  void ApplySettingsPage(HWND dlg, int pageIndex);
  // After Apply or Cancel: idle reset, the page's menu bar gone, listOpen cleared.
  void EndSettingsPage(int pageIndex);
  void SettingsCommand(HWND dlg, WPARAM wParam);
  // The adjustment page's live preview (graph mode 2 in control 1015).
  void StartAdjustPreview(HWND dlg, BOOL applyAdjustments);
  void StopAdjustPreview();
  void ScrollSettingsPage(HWND dlg, UINT msg, WPARAM wParam, int pageIndex);

  // --- Skin and photo frames (ui_skin.cpp) ----------------------------------
  // The skin is read whole when it is opened (skinBytes); bitmaps are read out
  // of memory through skinFile, whose position each read moves: callers hold
  // drawLock (or run where no redraw can).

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
  // Whether screen point (x, y) falls inside tap target `number`.
  static bool InElement(int number, int x, int y);
  // Whether screen point (x, y) falls on a review page's delete button: its
  // tap target or the label drawn beside it.
  static bool InDeleteButton(int x, int y);

  struct SkinFileCloser {
    void operator()(FILE* file) const { fclose(file); }
  };
  // The whole skin file, read when it is opened; skinFile reads it from memory
  // (declared first, so that it outlives the stream over it).
  std::vector<unsigned char> skinBytes;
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

  // Screen objects (Part of the screen code, ui_draw.cpp).
  IDirectDraw* ddraw = nullptr;
  IDirectDrawSurface* primary = nullptr;
  IDirectDrawSurface* canvas = nullptr;
  // The canvas a partial refresh composes the whole screen on (made when first
  // needed, released with the canvas).
  IDirectDrawSurface* scratchCanvas = nullptr;
  BYTE osdInfo[64] = {};
  DWORD* osdBuffer = nullptr;  // 240 x 320 words, the display driver's
  BOOL surfacesReady = FALSE;
  std::vector<DisplayItem> items;
  int itemCount = 0;
  // Menu 19's rows for the container in use.
  MenuRow videoSizeRows[3] = {};

  static constexpr WORD kKeyColour = 0xF81F;
  static constexpr DWORD kOsdTransparent = 0x40000;
  static constexpr int kCanvasWidth = 320;
  static constexpr int kCanvasHeight = 240;
  // Locks `surface` whole; a lost surface is restored once and locked again.
  static HRESULT LockRestoring(IDirectDrawSurface* surface, DDSURFACEDESC* desc);

  // --- Review pages (ui_review_image.cpp, ui_review_video.cpp) ---------------
  // Page 2 shows the pictures of the last shot (cam->burstFiles[0..reviewCount)),
  // page 3 the first frame of the clip just recorded ("\temp.bmp").

  HRESULT ShowImagePage();
  // Puts the loaded review picture on the screen in place of the preview, the
  // OSD cleared and the graph released, then redraws the page.
  HRESULT PaintReviewPage();
  // Deletes the shown picture's file and shows the next one (the notice's Yes).
  HRESULT DeleteImage();
  HRESULT CloseImagePage();
  // 0: the current entry's file exists; 1: missing entries were dropped and the
  // new current one exists; -1: no listed file exists (one entry is kept).
  int SkipMissingImages();
  // E_FAIL, changing nothing, when the current entry is the only one.
  HRESULT RemoveImageEntry();
  // Decodes `path` into reviewImage: 320 x 240 when wider than 320, else its own
  // size. E_POINTER for a null path, E_FAIL for any failed step.
  HRESULT LoadImage(const WCHAR* path);
  // Lets go of reviewImage and the imaging factory.
  void ReleaseReviewImage();
  // reviewImage into the canvas: filling it, or centred when narrower than 320.
  // Its pixels of the key colour are drawn one blue step darker, so that the
  // present shows them.
  HRESULT DrawImage();
  HRESULT ShowVideoPage();
  // Deletes the clip; a media player holding it is closed once and the delete
  // retried.
  HRESULT DeleteVideo();
  HRESULT CloseVideoPage();
  HRESULT DrawVideoFrame();
  // Keys and taps of the two pages (x, y in screen coordinates).
  HRESULT ImageKeyEvent(UINT vk);
  HRESULT ImageTapEvent(int x, int y);
  HRESULT VideoKeyEvent(UINT vk);
  HRESULT VideoTapEvent(int x, int y);
  // The finalising progress into the canvas: E_POINTER without the canvas or the
  // engine, E_FAIL for a missing or wrongly sized skin bitmap 107 or 108.
  HRESULT DrawProgressBox();
  // Option-list activation and browsing of the review pages.
  HRESULT ActivateImageItem();
  HRESULT BrowseImages(int step);
  HRESULT ActivateVideoItem();

  // --- Notices and capture keys (ui_notice.cpp, ui_keys.cpp) ----------------
  // A notice is raised by filling noticeText and setting notice and noticeStyle,
  // then redrawing; while it is up it takes every key and tap.

  // Paints the notice of `notice` (kinds 1..5) over the canvas. E_POINTER without
  // a canvas or surface memory, E_FAIL for a missing or wrongly sized bitmap.
  HRESULT DrawMessageBox();
  // Enter, Left and Right while a notice is up; every other key is swallowed.
  HRESULT MessageKeyEvent(UINT vk);
  // Taps while a notice is up (screen coordinates).
  HRESULT MessageTapEvent(int x, int y);
  // Builds the graph of graphMode again (of the capture page's mode when no
  // graph is held), applies its settings and runs it, with
  // initEvent set from the build on; a failed step closes the camera. strict
  // (after an error notice): the settings must apply and a failure writes the
  // error line.
  enum class PreviewRestart { Running, BuildFailed, RunFailed };
  PreviewRestart RunPreviewAgain(BOOL strict);
  // After RunPreviewAgain: the page's controls, scene and metering mode, then
  // initEvent reset; gives the metering mode's result.
  HRESULT SettlePreview();
  // Text `text` into noticeText as a notice of `kind` in `style` (2: one button).
  void RaiseNotice(int kind, UINT text, BYTE style = 2);
  // The capture pages' keys (Enter, arrows, soft keys) and taps.
  HRESULT MainKeyEvent(UINT vk);
  HRESULT MainTapEvent(int x, int y);
  HRESULT PhotoShutter();
  // Stops a recording, or checks the space and starts one.
  HRESULT VideoShutter();
  HRESULT LeftSoftKey();
  // One zoom level up (+1) or down (-1) on the current page.
  HRESULT Zoom(int step);
  // Left (to photo) or Right (to video).
  HRESULT SwitchKey(UINT vk);

 private:
  bool locksReady_ = false;
};

// The GPS texts: the fix's local time of day with its AM/PM prefix, and one
// coordinate (reference letter, degrees, minutes, seconds).
void FormatGpsTime(const SYSTEMTIME& local, WCHAR (&out)[24]);
void FormatGpsCoordinate(char reference, const uint32_t (&parts)[6], WCHAR (&out)[48]);

// The 18-bit OSD word of an RGB565 colour.
constexpr DWORD OsdWord(WORD c) { return static_cast<DWORD>((c & 0xF800u) << 2 | (c & 0x07FFu) << 1); }
