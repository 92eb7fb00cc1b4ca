// CCam, the capture engine: the persisted settings, the capture graphs (still
// pictures, video recording, the settings preview), still capture with self
// timer and bursts, video recording and its finalising, and the camera controls.
//
// Everything runs on the application thread except StillCaptureThread (still
// pin, still filter, IMediaEvent) and StopCaptureVideoThread (the long recording
// stop). The flags those threads share with the application thread are atomic.
#pragma once

#include <windows.h>
#include <dshow.h>
#include <capturefilters.h>

#include <atomic>

class CGps;

class CCam {
 public:
  CCam();
  ~CCam();
  CCam(const CCam&) = delete;
  CCam& operator=(const CCam&) = delete;

  // --- Life and graphs (application thread) ---------------------------------

  // Stores the module, the resource library and the window (none may be null),
  // creates the GPS receiver, probes the graph components, reads the driver's
  // picture-adjustment ranges and loads the settings. E_FAIL when a component is
  // missing; then no graph object is held.
  HRESULT Init(HINSTANCE moduleInstance, HINSTANCE resourceLibrary, HWND window);
  // Builds graph `mode` (0 still, 1 video, 2 settings preview) drawing into
  // `videoWindow`, stopping and taking apart the current one first. The graph is
  // left stopped. E_FAIL for a mode above 2, during a shot or a recording, or when
  // a step fails (then no graph object is held and graphMode is 3).
  HRESULT BuildGraph(UINT mode, HWND videoWindow);
  // Starts the preview; S_OK at once when running already.
  HRESULT RunGraph();
  // Stops the preview; S_OK at once when nothing runs, and while a recording is
  // being stopped (that stop ends the graph when the clip is finalised).
  HRESULT StopGraph();
  // Takes the current graph apart and drops every graph object; graphMode
  // becomes 3. A shot or a long recording stop still running on its thread is
  // ended first (asked to stop, then waited for), so that no thread is left
  // using a released object.
  void ReleaseGraph();

  // --- Still pictures -------------------------------------------------------

  // Starts StillCaptureThread for one shot (self timer, one picture or a burst).
  // S_OK without effect when not running or while a shot is busy. The thread
  // posts 1040 (0,0) and (1,1) around each picture and 1133 (count, result) at
  // its end while notifyDone is set.
  HRESULT TakePicture();
  // Asks a running shot to stop and waits up to 15 s for its thread; E_FAIL when
  // it did not end in time.
  HRESULT CancelPicture();
  // The frame burnt into pictures (RGB565 320x240 and its 1-bit mask, or two
  // nulls) and the date stamp setting. E_POINTER without a still filter.
  HRESULT SetPhotoFrame(const WORD* pixels, const BYTE* mask);
  // Plays a sound cue of the module's folder asynchronously: 0 "disable.wav",
  // 1 "timer.wav", 2 "RecEnd.wav"; other numbers play nothing. A cue that cannot
  // be played is skipped: S_OK whatever happens.
  HRESULT PlayCue(int cue);
  // The next output name into fileName: kind 0 picture, 1 video. Advances
  // Number Camera or Number Video past the number used. STG_E_PATHNOTFOUND when
  // the storage card folder is missing (both save locations then switch to main
  // memory), E_FAIL when no folder can be made or every number up to 999 is used.
  HRESULT MakeFileName(int kind);
  // One picture (still-capture thread only): free-space test, name, trigger and
  // the wait for the still filter's event.
  HRESULT CaptureStill();

  // --- Video recording ------------------------------------------------------

  // Names the clip, hands it to the multiplexer and lets the capture stream
  // through. S_OK without effect when not running or already recording; E_FAIL
  // on any graph but the video graph.
  HRESULT StartCapture();
  // Stops the recording: synchronously for a working file of at most 102400
  // bytes, else on StopCaptureVideoThread with finalising progress. Either way
  // 1135 (0, result) is posted when notifyDone is set.
  HRESULT StopRecording();
  HRESULT StopCapture();
  HRESULT StopCaptureVideo();

  // --- Camera controls (application thread) ---------------------------------

  HRESULT SetBurst(int n);
  HRESULT SetSelfTimer(int n);
  HRESULT SetQuality(int n);
  HRESULT SetFrame(int n);
  HRESULT SetSaveLocation(int n, BOOL still);
  HRESULT SetWhiteBalance(int n);
  HRESULT SetScene(int n);
  HRESULT SetMacro(int n, BOOL still);
  HRESULT SetZoom(int step, BOOL still, BOOL remember);
  HRESULT SetEffect(int n, BOOL still);
  HRESULT SetAcFrequency(int n);
  HRESULT SetMeteringMode(int n);
  // Stores the value, sends it to the driver and puts the old value back when
  // the driver refuses it.
  HRESULT SetPictureAdjust(int which, int value);
  HRESULT ApplyPictureAdjust(int which);
  HRESULT StartAutoFocus();
  HRESULT CancelAutoFocus();
  // Stops (non-zero) or restarts (zero) the GPS receiver, keeping its setting.
  HRESULT SuspendGps(BOOL suspend);
  // The GPS receiver follows the window's activation (low word of WM_ACTIVATE).
  HRESULT GpsOnActivate(WPARAM activation);
  // The GPS search tick of timer 4; non-zero when the search timed out.
  int GpsTick();

  // Reads the settings once at the end of Init. E_FAIL when a settings key can be
  // neither opened nor created; the members then keep their initial values.
  HRESULT LoadSettings();
  // Writes the settings back at exit. E_FAIL when the camera key cannot be opened.
  HRESULT SaveSettings();

  // One picture adjustment of the driver (brightness, sharpness, contrast).
  struct PictureAdjust {
    LONG minimum = 0;
    LONG maximum = 0;
    LONG value = 0;
    LONG defaultValue = 0;
    LONG flags = 0;
    LONG step = 0;
  };
  enum { kBrightness = 0, kSharpness = 1, kContrast = 2 };

  // A row of estimated bytes per second of video, without and with sound.
  struct VideoSizeRow {
    ULONGLONG bytesPerSecond[2];
    WCHAR extension[4];
  };

  // Private messages to the application window.
  static constexpr UINT kMsgShot = WM_USER + 16;           // 1040
  static constexpr UINT kMsgPicturesDone = WM_USER + 109;  // 1133
  static constexpr UINT kMsgVideoDone = WM_USER + 111;     // 1135
  static constexpr UINT kMsgSaving = WM_USER + 122;        // 1146
  static constexpr UINT_PTR kTimerRecordClock = 2;
  static constexpr UINT_PTR kTimerSaving = 3;
  // Stream cookies of the recording stop.
  static constexpr WORD kVideoCookie = 10;
  static constexpr WORD kAudioCookie = 11;
  // A working file up to this size is stopped without a progress display.
  static constexpr DWORD kShortClipBytes = 102400;

  // Settings, named after their registry values.
  int Rotation = 0;
  int Mode = 0;  // mode of the last graph built
  int Scene = 0;
  int Rezolution = 0;  // picture size 1..6, 0 = CMmsModeSize
  int Quality = 0;
  int MacroCamera = 0;
  int ZoomCamera = 0;
  int SelfTimer = 0;
  int Burst = 0;
  int Frame = 0;
  int EffectCamera = 0;
  int SaveToCamera = 0;  // 0 storage card, 1 main memory
  int ZoomVideo = 0;
  int Mp4Size = 0;
  int Size3Gp = 0;  // "3Gp Size"
  int MacroVideo = 0;
  int SaveToVideo = 0;
  int EffectVideo = 0;
  int PrefixExtensionCamera = 0;
  int NumberCamera = 0;
  int DataAndTimerStamp = 0;
  int ShutterSound = 0;
  WCHAR PrefixCamera[16] = {};
  int VideoExtension = 0;  // 0 mp4, 1 3gp
  int PrefixFormatVideo = 0;
  int NumberVideo = 0;
  int VideoSound = 0;
  WCHAR PrefixVideo[16] = {};
  int WhiteBalance = 0;
  // The current values of the three picture adjustments; pictureAdjust[i].value
  // mirrors them.
  int Brightness = 0;
  int Sharpness = 0;
  int Contrast = 0;
  int ACFrequence = 0;
  int MeteringMode = 0;
  int SavePowerMode = 1;
  int SavePowerOption = 2;
  int CameraMmsMode = 0;
  int VideoMmsMode = 0;
  int CMmsModeSize = 0;
  int VMmsModeSize = 0;
  int bPreview = 0;
  DWORD RCMode = 0;
  DWORD BitRate320 = 400000;
  DWORD BitRate160 = 100000;
  DWORD BitRate80 = 25000;
  DWORD OutgoingMessageSize = 100;  // kilobytes; the messaging client's limit

  // Derived at load.
  BOOL fromMms = FALSE;  // started by the message composer
  WCHAR cardFolder[MAX_PATH] = {};
  DWORD memoryReserve = 0x100000;  // bytes kept free on a volume
  ULONGLONG pictureSizes[7][3] = {};
  VideoSizeRow videoSizes[6] = {};

  // Engine state. The flags are polled across threads.
  HANDLE powerButtonEvent = nullptr;  // "CameraDisablesPowerButton", set during a shot
  std::atomic<LONG> running{FALSE};
  std::atomic<LONG> recording{FALSE};
  std::atomic<LONG> stillBusy{FALSE};
  std::atomic<LONG> notifyDone{FALSE};
  std::atomic<LONG> abortStill{FALSE};
  BOOL shotStarted = FALSE;
  BOOL shotSaved = FALSE;
  BOOL burstShown = FALSE;
  std::atomic<LONG> stopping{FALSE};
  std::atomic<ULONGLONG> remaining{0};
  BYTE recHours = 0;
  BYTE recMinutes = 0;
  BYTE recSeconds = 0;
  WCHAR fileName[MAX_PATH] = {};
  // The last clip was kept in the phone's memory, not where fileName first said.
  BOOL clipKeptInPhone = FALSE;
  WCHAR burstFiles[9][MAX_PATH] = {};
  // Finalising progress, written by the stop thread and read by the timers.
  std::atomic<ULONGLONG> m_llFreeSpace{~0ull};
  std::atomic<DWORD> tempFileSize{0};
  std::atomic<int> m_nProgress{-1};
  int graphMode = 3;  // 0 still, 1 video, 2 settings preview, 3 none
  PictureAdjust pictureAdjust[3];
  CGps* gps = nullptr;
  HINSTANCE module = nullptr;
  HINSTANCE resources = nullptr;
  HWND appWindow = nullptr;
  HANDLE stillThread = nullptr;
  HANDLE stopThread = nullptr;
  // Set before each worker thread starts; the thread clears it as its very last
  // access to the engine.
  std::atomic<LONG> stillThreadActive{FALSE};
  std::atomic<LONG> stopThreadActive{FALSE};
  // The clip's storage folder, fixed by StopRecording before the stop thread
  // starts, so that the thread does not read settings the window may change.
  WCHAR stopFolder[MAX_PATH] = {};
  // Set when the caller's initial folder could not be created: it is ignored
  // for the rest of the visit.
  BOOL ignoreInitialDir = FALSE;

  // Graph objects, each holding one reference.
  ICaptureGraphBuilder2* captureBuilder = nullptr;
  IGraphBuilder* filterGraph = nullptr;
  IBaseFilter* videoCapture = nullptr;
  IBaseFilter* audioCapture = nullptr;
  IBaseFilter* smartTee = nullptr;
  IBaseFilter* videoEncoder = nullptr;
  IBaseFilter* audioEncoder = nullptr;
  IBaseFilter* colourConverter = nullptr;
  IBaseFilter* stillFilter = nullptr;
  IBaseFilter* videoRenderer = nullptr;
  IBaseFilter* mux = nullptr;
  IFileSinkFilter* fileSink = nullptr;
  IMediaEvent* mediaEvent = nullptr;
  IMediaControl* mediaControl = nullptr;
  IMediaSeeking* mediaSeeking = nullptr;
  IAMVideoProcAmp* videoProcAmp = nullptr;
  IAMCameraControl* cameraControl = nullptr;
  IRendererControl* rendererControl = nullptr;

  // --- Internal steps, public for the tests ---------------------------------

  HRESULT FindCameraDevice(WCHAR* name);
  HRESULT LoadCaptureFilter();
  HRESULT AddAudioCapture();
  // The clip has a sound stream: sound is on and the microphone could be loaded.
  bool SoundInGraph() const { return VideoSound == 1 && audioCapture != nullptr; }
  HRESULT CreateAudioEncoder(REFCLSID dmo);
  HRESULT CreateVideoEncoder();
  // The index-th pin (0-based) of `direction`; E_POINTER for a null filter.
  HRESULT FindPinByDirection(IBaseFilter* filter, PIN_DIRECTION direction, IPin** pin, int index);
  HRESULT FindPinByCategory(IBaseFilter* filter, IPin** pin, const GUID& category);
  BOOL PinHasCategory(IPin* pin, const GUID& category);
  // 0 takes the dimension from the settings.
  HRESULT SetStillFormat(int dimension);
  HRESULT SetVideoFormat(int dimension);
  HRESULT SetAudioFormat(int rate);
  void RemoveGraphFilters();
  // The video size index 1..5 (3gp sizes 1, 2; mp4 sizes 3..5).
  int VideoSizeIndex() const;

  static DWORD WINAPI StillCaptureThread(LPVOID cam);
  static DWORD WINAPI StopCaptureVideoThread(LPVOID cam);

 private:
  // The debug line of a failing step: ".\cam", the source line, the result.
  static void LogError(int line, HRESULT result);
  // Lets a worker thread end within `milliseconds`, then ends it by force, so
  // that it cannot outlive what it works on; closes and clears the handle.
  // Ending a thread by force is cooperative on the platform (its waits fail from
  // then on), so its `active` flag, cleared as the thread's last access to the
  // engine, tells when it has really let go.
  static void EndWorkerThread(HANDLE& thread, DWORD milliseconds, const std::atomic<LONG>& active);
  // Ends the shot and the recording stop threads if they still run.
  void EndGraphThreads();
  template <class T>
  static void ReleaseAndClear(T*& object) {
    if (object) object->Release();
    object = nullptr;
  }

  // Steps of BuildGraph; `ownResult` is set when the failure's own result, not
  // E_FAIL, is what BuildGraph returns.
  HRESULT BuildSteps(UINT mode, HWND videoWindow, bool* ownResult);
  HRESULT BuildStillGraph();
  HRESULT BuildVideoGraph(bool* ownResult);
  HRESULT ConnectPins(IPin* output, IPin* input);
  HRESULT ConnectFirst(IBaseFilter* from, IBaseFilter* to);
  void ReleaseAllGraphObjects();
  void DisconnectPin(IBaseFilter* filter, PIN_DIRECTION direction, int index);
  void DisconnectCategory(IBaseFilter* filter, const GUID& category);
  void RemoveFilter(IBaseFilter*& filter);
  DWORD RunStillCapture();
  // Waits for both stream stops; `timeout` in milliseconds (INFINITE allowed).
  HRESULT WaitForStreamStops(DWORD timeout);
  bool TakeSavedClipName();
  // The graph has been stopped (by anyone); false when its state cannot be read.
  bool GraphStopped() const;
  HRESULT StopPreviewAndReadPosition(REFERENCE_TIME* position);
  const WCHAR* VideoFolderRoot() const;
};
