// CCam, the capture engine. This header holds the persisted settings and the
// values derived from them; the graph, still and recording parts build on it.
#pragma once

#include <windows.h>

class CGps;

class CCam {
 public:
  CCam();
  ~CCam();
  CCam(const CCam&) = delete;
  CCam& operator=(const CCam&) = delete;

  // Stores the module, the resource library and the window (none may be null)
  // and loads the settings. The capture graph, its probes and the GPS receiver
  // are not built yet.
  HRESULT Init(HINSTANCE moduleInstance, HINSTANCE resourceLibrary, HWND window);
  // With no capture graph there is nothing to run: these keep the state flags.
  HRESULT StopGraph();
  void ReleaseGraph();
  // The GPS receiver follows the window's activation; without one nothing happens.
  void GpsOnActivate(WPARAM activation);
  // The GPS search tick; non-zero when the receiver did something worth staying
  // awake for.
  int GpsTick();
  // Autofocus needs the camera driver: until it exists the call fails.
  HRESULT StartAutoFocus();
  HRESULT CancelAutoFocus();
  // Plays a sound cue (0 refusal, 1 timer, 2 focus); E_NOTIMPL until sounds exist.
  HRESULT PlayCue(int cue);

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

  // Engine state.
  HANDLE powerButtonEvent = nullptr;  // "CameraDisablesPowerButton", set during a shot
  BOOL running = FALSE;
  BOOL recording = FALSE;
  BOOL stillBusy = FALSE;
  BOOL notifyDone = FALSE;
  BOOL abortStill = FALSE;
  BOOL shotStarted = FALSE;
  BOOL shotSaved = FALSE;
  BOOL burstShown = FALSE;
  BOOL stopping = FALSE;
  ULONGLONG remaining = 0;
  BYTE recHours = 0;
  BYTE recMinutes = 0;
  BYTE recSeconds = 0;
  WCHAR fileName[MAX_PATH] = {};
  WCHAR burstFiles[9][MAX_PATH] = {};
  ULONGLONG m_llFreeSpace = 0;
  DWORD tempFileSize = 0;
  int m_nProgress = 0;
  int graphMode = 3;  // 0 still, 1 video, 2 settings preview, 3 none
  PictureAdjust pictureAdjust[3];
  CGps* gps = nullptr;
  HINSTANCE module = nullptr;
  HINSTANCE resources = nullptr;
  HWND appWindow = nullptr;
};
