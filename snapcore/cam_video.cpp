// Video recording: starting a clip, and the two ways of stopping it (at once for
// a short clip, on a worker thread with finalising progress for a long one).
#include "cam.h"
#include "globals.h"
#include "helpers.h"

namespace {

constexpr WCHAR kWorkingFile[] = u"\\tem0001.tmp";
constexpr WCHAR kFirstFrameFile[] = u"\\temp.bmp";
constexpr char kUnit[] = ".\\cam";
constexpr long kCaptureStateProperty = 16;
constexpr long kVideoPreviewState = 3;
constexpr DWORD kStopEventWaitMs = 10000;
constexpr DWORD kStopPollMs = 1000;
// A GetEvent that keeps failing at once would spin for ever; after this many
// failures in a row the wait gives up with the failure.
constexpr int kEventFailureLimit = 100;

HRESULT LastErrorResult() {
  const DWORD error = GetLastError();
  return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

// Size (low 32 bits) of the multiplexer's working file; false when it is missing.
bool WorkingFileSize(DWORD* size) {
  WIN32_FIND_DATAW data;
  // The size comes from the directory entry, so the working file does not have to be opened.
  HANDLE find = FindFirstFileW(kWorkingFile, &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  FindClose(find);
  *size = data.nFileSizeLow;
  return true;
}

}  // namespace

const WCHAR* CCam::VideoFolderRoot() const { return SaveToVideo == 1 ? u"\\" : cardFolder; }

HRESULT CCam::StartCapture() {
  // Doing nothing counts as success here, whereas a graph that is not ready for video is a
  // failure.
  if (!running || recording) return S_OK;
  if (graphMode != 1 || !fileSink || !captureBuilder) return E_FAIL;

  // A leftover working file would give StopRecording a size that belongs to an earlier clip.
  if (FileExists(kWorkingFile)) {
    DeleteFileW(kWorkingFile);
    WriteCameraLog(kUnit, "CCam::StartCapture", 2637, 0);
  }
  WriteCameraLog(kUnit, "CCam::StartCapture", 2639, 0);

  HRESULT hr = MakeFileName(1);
  if (FAILED(hr)) return hr == STG_E_PATHNOTFOUND ? STG_E_PATHNOTFOUND : STG_E_FILENOTFOUND;

  hr = fileSink->SetFileName(fileName, nullptr);
  if (FAILED(hr)) {
    LogError(__LINE__, hr);
    return hr;
  }
  if (cameraControl)
    cameraControl->Set(kCaptureStateProperty, deviceVariant <= 1 ? 0x010C5004 : 0x01011004,
                       CameraControl_Flags_Manual);

  // The capture streams run with no stop time; StopCapture or StopCaptureVideo sets one later.
  REFERENCE_TIME never = MAXLONGLONG;
  hr = captureBuilder->ControlStream(&PIN_CATEGORY_CAPTURE, nullptr, nullptr, nullptr, &never, 0, 0);
  if (FAILED(hr)) {
    LogError(__LINE__, hr);
    return hr;
  }
  recHours = recMinutes = recSeconds = 0;

  // Saving the first frame is an extra: without a renderer, or if the save fails, the recording
  // still starts. The old bitmap is deleted first, so it cannot pass for this clip's.
  IRendererControl* renderer = nullptr;
  if (videoRenderer &&
      SUCCEEDED(videoRenderer->QueryInterface(IID_IRendererControl, reinterpret_cast<void**>(&renderer))) &&
      renderer) {
    DeleteFileW(kFirstFrameFile);
    WriteCameraLog(kUnit, "CCam::StartCapture", 2689, 0);
    renderer->SaveFrame(kFirstFrameFile);
    renderer->Release();
  }
  // Reached only when the streams were started, so a failed start leaves neither a running clock
  // nor the recording flag behind.
  SetTimer(appWindow, kTimerRecordClock, 1000, nullptr);
  recording = TRUE;
  notifyDone = TRUE;
  return hr;
}

HRESULT CCam::StopRecording() {
  if (stopping) return S_OK;
  stopping = TRUE;
  // A stop thread still running is ended (and let go of the engine) first.
  EndWorkerThread(stopThread, 0, stopThreadActive);
  // Nothing to stop: a stop flag left set would refuse every later stop.
  if (!recording) {
    stopping = FALSE;
    return S_OK;
  }
  DWORD size = 0;
  if (WorkingFileSize(&size) && size > kShortClipBytes) {
    lstrcpynW(stopFolder, VideoFolderRoot(), MAX_PATH);
    stopThreadActive = TRUE;
    stopThread = CreateThread(nullptr, 0, StopCaptureVideoThread, this, 0, nullptr);
    if (!stopThread) {
      const HRESULT hr = LastErrorResult();
      stopThreadActive = FALSE;
      stopping = FALSE;
      return hr;
    }
    return S_OK;
  }
  StopCapture();
  return S_OK;
}

// Stops the preview branch of the tee and reads the graph's stream time, at
// which both capture streams then stop.
HRESULT CCam::StopPreviewAndReadPosition(REFERENCE_TIME* position) {
  if (!captureBuilder || !filterGraph) return E_POINTER;
  // A failure to stop the preview is not fatal: running stays as it was and the position is still
  // read. The seeking interface is kept in the member, and both callers release it when they
  // finish.
  if (SUCCEEDED(captureBuilder->ControlStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, smartTee, nullptr, nullptr,
                                              0, 0)))
    running = FALSE;
  ReleaseAndClear(mediaSeeking);
  HRESULT hr = filterGraph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&mediaSeeking));
  if (SUCCEEDED(hr) && !mediaSeeking) hr = E_POINTER;
  if (SUCCEEDED(hr)) hr = mediaSeeking->GetCurrentPosition(position);
  return hr;
}

bool CCam::GraphStopped() const {
  OAFilterState state = State_Running;
  return mediaControl && SUCCEEDED(mediaControl->GetState(0, &state)) && state == State_Stopped;
}

HRESULT CCam::WaitForStreamStops(DWORD timeout) {
  if (!mediaEvent) return E_POINTER;
  bool videoStopped = false;
  bool audioStopped = !SoundInGraph();
  int failures = 0;
  // A wait without time-out looks at the graph once a second: a graph stopped
  // under it (the storage card pulled) sends no more stop events.
  const bool unlimited = timeout == INFINITE;
  while (!videoStopped || !audioStopped) {
    long code = 0;
    LONG_PTR param1 = 0, param2 = 0;
    const DWORD began = GetTickCount();
    const HRESULT hr =
        mediaEvent->GetEvent(&code, &param1, &param2, static_cast<long>(unlimited ? kStopPollMs : timeout));
    if (hr == E_ABORT) {
      // A slice that ends before its time was cut short (the thread is being
      // ended): the wait is over as for a time-out.
      if (!unlimited || GraphStopped() || GetTickCount() - began < kStopPollMs) return S_OK;
      continue;
    }
    if (FAILED(hr)) {
      if (++failures >= kEventFailureLimit) return hr;
      continue;
    }
    failures = 0;
    mediaEvent->FreeEventParams(code, param1, param2);
    if (code == EC_STREAM_CONTROL_STOPPED) {
      if (param2 == kVideoCookie) videoStopped = true;
      if (param2 == kAudioCookie) audioStopped = true;
    } else if (code == EC_ERRORABORT) {
      return E_ABORT;
    }
  }
  return S_OK;
}

// The file sink names the clip where it was saved: one the storage card could
// not take is kept in the phone's memory. Takes that name; true when it moved.
bool CCam::TakeSavedClipName() {
  LPOLESTR saved = nullptr;
  if (!fileSink || FAILED(fileSink->GetCurFile(&saved, nullptr)) || !saved) return false;
  const bool moved = lstrcmpiW(saved, fileName) != 0;
  if (moved) lstrcpynW(fileName, saved, MAX_PATH);
  CoTaskMemFree(saved);
  return moved;
}

HRESULT CCam::StopCapture() {
  if (!recording) return E_INVALIDARG;
  KillTimer(appWindow, kTimerRecordClock);
  stopping = TRUE;
  PostMessageW(appWindow, WM_PAINT, 0, 0);

  REFERENCE_TIME position = 0;
  HRESULT hr = StopPreviewAndReadPosition(&position);
  REFERENCE_TIME never = MAXLONGLONG;
  if (SUCCEEDED(hr))
    hr = captureBuilder->ControlStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, smartTee, &never, &position, 0,
                                       kVideoCookie);
  if (SUCCEEDED(hr) && SoundInGraph())
    hr = captureBuilder->ControlStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, audioCapture, &never, &position, 0,
                                       kAudioCookie);
  // The driver goes back to preview whatever happened; its answer must not hide
  // an earlier failure.
  if (cameraControl) {
    const HRESULT state = cameraControl->Set(kCaptureStateProperty, kVideoPreviewState, CameraControl_Flags_Manual);
    if (SUCCEEDED(hr)) hr = state;
  }
  if (FAILED(hr))
    WriteCameraLog(kUnit, "CCam::StopCapture", 2767, hr);
  else
    hr = WaitForStreamStops(kStopEventWaitMs);

  if (mediaControl) mediaControl->Stop();
  clipKeptInPhone = SUCCEEDED(hr) && TakeSavedClipName();
  recording = FALSE;
  running = FALSE;
  ReleaseAndClear(mediaSeeking);
  if (notifyDone) PostMessageW(appWindow, kMsgVideoDone, 0, static_cast<LPARAM>(hr));
  stopping = FALSE;
  return hr;
}

HRESULT CCam::StopCaptureVideo() {
  if (!recording) {
    stopping = FALSE;
    return E_INVALIDARG;
  }
  KillTimer(appWindow, kTimerRecordClock);
  stopping = TRUE;
  m_llFreeSpace = ~0ull;
  m_nProgress = -1;
  tempFileSize = 0;

  REFERENCE_TIME position = 0;
  REFERENCE_TIME never = MAXLONGLONG;
  HRESULT hr = StopPreviewAndReadPosition(&position);
  if (SUCCEEDED(hr)) {
    if (SoundInGraph())
      captureBuilder->ControlStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, audioCapture, &never, &position, 0,
                                    kAudioCookie);
    hr = captureBuilder->ControlStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, smartTee, &never, &position, 0,
                                       kVideoCookie);
  }
  if (SUCCEEDED(hr)) {
    if (cameraControl) hr = cameraControl->Set(kCaptureStateProperty, kVideoPreviewState, CameraControl_Flags_Manual);

    DWORD size = 0;
    if (WorkingFileSize(&size)) {
      tempFileSize = size;
      NKDbgPrintfW(u"Get file size success,The temp file size is %d\r\n", static_cast<int>(size));
    }
    if (tempFileSize > 0) {
      ULARGE_INTEGER available, total, freeBytes;
      if (GetDiskFreeSpaceExW(stopFolder[0] ? stopFolder : VideoFolderRoot(), &available, &total, &freeBytes)) {
        m_llFreeSpace = freeBytes.QuadPart;
        SetTimer(appWindow, kTimerSaving, 500, nullptr);
        NKDbgPrintfW(u"Set Timer OK.\r\n");
      }
    }
    PostMessageW(appWindow, kMsgSaving, 0, 6);

    if (FAILED(hr))
      WriteCameraLog(kUnit, "CCam::StopCaptureVideo", 2912, hr);
    else
      hr = WaitForStreamStops(INFINITE);
  } else {
    WriteCameraLog(kUnit, "CCam::StopCaptureVideo", 2912, hr);
  }

  if (mediaControl) mediaControl->Stop();
  clipKeptInPhone = SUCCEEDED(hr) && TakeSavedClipName();
  KillTimer(appWindow, kTimerSaving);
  PostMessageW(appWindow, kMsgSaving, 100, 6);
  tempFileSize = 0;
  m_llFreeSpace = ~0ull;
  m_nProgress = -1;
  recording = FALSE;
  running = FALSE;
  ReleaseAndClear(mediaSeeking);
  stopping = FALSE;
  if (notifyDone) {
    PostMessageW(appWindow, kMsgVideoDone, 0, static_cast<LPARAM>(hr));
    WriteCameraLog(kUnit, "CCam::StopCaptureVideo", 2968, hr);
  }
  return hr;
}
