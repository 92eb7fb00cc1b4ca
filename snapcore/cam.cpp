// The capture engine's life: construction, Init with its component probes, the
// destructor, and the creation of the capture filters and encoders.
#include "cam.h"

#include <devmgr.h>
#include <new>

#include "globals.h"
#include "gps.h"
#include "property_bag.h"

namespace {

constexpr WCHAR kVideoCaptureName[] = u"Video Capture Filter";
constexpr WCHAR kVideoEncoderName[] = u"WMV9 DMO Encoder";
constexpr DWORD kThreadTeardownMs = 5000;
constexpr DWORD kShotCancelMs = 15000;
// A thread ended by force runs on until its next platform call; this is how long
// the engine waits for it to let go.
constexpr int kForcedEndRounds = 500;
// With 500 rounds of 10 ms, a forced end adds at most about 5 s. A shot cancelled with the 15000
// ms limit can therefore hold the caller for roughly 20 s.
constexpr DWORD kForcedEndPollMs = 10;

// The HRESULT of the last error; E_FAIL when the platform left none, so that a
// failure is never reported as success.
HRESULT LastErrorResult() {
  // Must be read before any other platform call can overwrite it. Error 2, for example, becomes
  // 0x80070002, while error 0 would convert to S_OK.
  const DWORD error = GetLastError();
  return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

}  // namespace

// A null handle means there is no thread and returns at once, so callers need no test of their
// own. The caller blocks here until the thread ends or both limits run out.
void CCam::EndWorkerThread(HANDLE& thread, DWORD milliseconds, const std::atomic<LONG>& active) {
  if (!thread) return;
  if (WaitForSingleObject(thread, milliseconds) != WAIT_OBJECT_0) {
    TerminateThread(thread, 0);
    // Polls the flag, not the handle, because only the flag shows that the thread has made its
    // last access to the engine. The handle is closed even when the rounds run out.
    for (int round = 0; active && round < kForcedEndRounds; ++round) Sleep(kForcedEndPollMs);
  }
  CloseHandle(thread);
  thread = nullptr;
}

void CCam::EndGraphThreads() {
  // The zero timeout only asks whether the thread still runs. One that has already finished is
  // left alone, and its handle stays open.
  if (stillThread && WaitForSingleObject(stillThread, 0) == WAIT_TIMEOUT) {
    // Raised before the wait so that the shot can end by itself within the limit instead of being
    // ended by force.
    abortStill = TRUE;
    EndWorkerThread(stillThread, kShotCancelMs, stillThreadActive);
  }
  if (stopThread && WaitForSingleObject(stopThread, 0) == WAIT_TIMEOUT) {
    EndWorkerThread(stopThread, kThreadTeardownMs, stopThreadActive);
    // The graph goes with the recording it held: nothing is left to stop.
    recording = FALSE;
    running = FALSE;
    stopping = FALSE;
  }
}

void CCam::LogError(int line, HRESULT result) {
  NKDbgPrintfW(u"Error in file '%s' line %d, return value 0x%08x\r\n", u".\\cam", line, static_cast<unsigned>(result));
}

// The event is manual-reset and starts unsignalled, so once set it stays set until it is
// explicitly reset.
CCam::CCam() {
  powerButtonEvent = CreateEventW(nullptr, TRUE, FALSE, u"CameraDisablesPowerButton");
  for (PictureAdjust& adjust : pictureAdjust) adjust = PictureAdjust{};
}

CCam::~CCam() {
  if (gps) {
    gps->Uninit();
    delete gps;
    gps = nullptr;
  }
  // Cancelled while the camera control and the graph still exist, since the shot thread may be
  // using them.
  if (cameraControl && stillBusy) CancelPicture();
  // A long stop still finalising owns the recording; it ends it itself.
  EndWorkerThread(stopThread, kThreadTeardownMs, stopThreadActive);
  // Tested only after the stop thread is gone, because that thread may have ended the recording
  // meanwhile. The recording is stopped before the graph that carries it.
  if (recording) StopCapture();
  if (running) StopGraph();
  EndWorkerThread(stillThread, kThreadTeardownMs, stillThreadActive);
  // Both worker handles are null by now, so no thread can be using the objects released from here
  // on.
  ReleaseGraph();
  ReleaseAndClear(videoProcAmp);
  ReleaseAndClear(cameraControl);
  ReleaseAndClear(videoCapture);
  ReleaseAndClear(audioCapture);
  ReleaseAndClear(videoEncoder);
  ReleaseAndClear(filterGraph);
  ReleaseAndClear(captureBuilder);
  if (powerButtonEvent) CloseHandle(powerButtonEvent);
}

HRESULT CCam::Init(HINSTANCE moduleInstance, HINSTANCE resourceLibrary, HWND window) {
  module = moduleInstance;
  resources = resourceLibrary;
  appWindow = window;
  if (!module || !resources || !appWindow) return E_FAIL;

  gps = new (std::nothrow) CGps;
  if (!gps) return E_FAIL;
  // Launch mode 2 leaves the receiver uninitialised, but the object exists in every mode. On
  // failure it stays in the member for the destructor to delete.
  if (launchMode != 2 && FAILED(gps->Init(appWindow))) return E_FAIL;

  HRESULT hr = CoCreateInstance(CLSID_CaptureGraphBuilder, nullptr, CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2,
                                reinterpret_cast<void**>(&captureBuilder));
  // Kept beside each step's result. Once a step fails the later ones are skipped, so the line
  // logged at the end is that of the failing step.
  int line = __LINE__;
  if (SUCCEEDED(hr)) {
    hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER, IID_IGraphBuilder,
                          reinterpret_cast<void**>(&filterGraph));
    line = __LINE__;
  }
  // The comma belongs to the if: the result is assigned first, then the line, and neither happens
  // after an earlier failure.
  if (SUCCEEDED(hr)) hr = captureBuilder->SetFiltergraph(filterGraph), line = __LINE__;
  if (SUCCEEDED(hr)) hr = LoadCaptureFilter(), line = __LINE__;
  if (SUCCEEDED(hr)) hr = filterGraph->AddFilter(videoCapture, kVideoCaptureName), line = __LINE__;

  // The components the graphs need must exist before the first preview.
  if (SUCCEEDED(hr)) {
    // Created and released at once: only the success of the creation matters. The release accepts
    // the null pointer left by a failed creation.
    IBaseFilter* probe = nullptr;
    hr = CoCreateInstance(CLSID_VideoRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                          reinterpret_cast<void**>(&probe));
    line = __LINE__;
    ReleaseAndClear(probe);
    if (SUCCEEDED(hr)) {
      hr = CoCreateInstance(CLSID_StillImageFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                            reinterpret_cast<void**>(&probe));
      line = __LINE__;
      ReleaseAndClear(probe);
    }
  }
  if (SUCCEEDED(hr)) {
    // Its result is dropped, so a missing video encoder does not fail Init, whereas a missing
    // audio encoder does.
    CreateVideoEncoder();  // probed only: the graph build checks it again
    hr = CreateAudioEncoder(CLSID_Mp4AudioEncoderDmo);
    line = __LINE__;
    ReleaseAndClear(audioEncoder);
  }
  if (SUCCEEDED(hr)) {
    hr = CreateAudioEncoder(CLSID_3gpAudioEncoderDmo);
    line = __LINE__;
    ReleaseAndClear(audioEncoder);
  }
  if (SUCCEEDED(hr)) {
    // No file name is given and no sink is asked for; the call only shows whether a multiplexer
    // for this clip type can be made.
    hr = captureBuilder->SetOutputFileName(&MEDIASUBTYPE_PhoneClip, nullptr, &mux, nullptr);
    line = __LINE__;
    ReleaseAndClear(mux);
  }
  if (SUCCEEDED(hr))
    hr = videoCapture->QueryInterface(IID_IAMCameraControl, reinterpret_cast<void**>(&cameraControl)), line = __LINE__;
  if (SUCCEEDED(hr))
    hr = videoCapture->QueryInterface(IID_IAMVideoProcAmp, reinterpret_cast<void**>(&videoProcAmp)), line = __LINE__;

  // The order must match kBrightness 0, kSharpness 1 and kContrast 2, because the loop index
  // selects both the driver property and the record.
  const long properties[3] = {VideoProcAmp_Brightness, VideoProcAmp_Sharpness, VideoProcAmp_Contrast};
  for (int which = 0; which < 3 && SUCCEEDED(hr); ++which) {
    PictureAdjust& adjust = pictureAdjust[which];
    long minimum = 0, maximum = 0, step = 0, defaultValue = 0, flags = 0;
    hr = videoProcAmp->GetRange(properties[which], &minimum, &maximum, &step, &defaultValue, &flags);
    line = __LINE__;
    adjust.minimum = static_cast<LONG>(minimum);
    adjust.maximum = static_cast<LONG>(maximum);
    adjust.step = static_cast<LONG>(step);
    adjust.defaultValue = static_cast<LONG>(defaultValue);
    // The flags reported by the driver are discarded: each adjustment is marked as manually
    // controlled.
    adjust.flags = VideoProcAmp_Flags_Manual;
    adjust.value = adjust.defaultValue;
  }

  // The step's own result goes only to the debug line; the caller gets E_FAIL whatever the cause.
  if (FAILED(hr)) {
    LogError(line, hr);
    ReleaseAndClear(filterGraph);
    ReleaseAndClear(videoCapture);
    ReleaseAndClear(cameraControl);
    ReleaseAndClear(videoProcAmp);
    return E_FAIL;
  }
  // Runs after the range loop, which set each value to the driver's default; the loaded values
  // then replace those. A failure here is returned as it is, with the components kept.
  hr = LoadSettings();
  // The loaded adjustments are the records' current values from now on.
  pictureAdjust[kBrightness].value = Brightness;
  pictureAdjust[kSharpness].value = Sharpness;
  pictureAdjust[kContrast].value = Contrast;
  return hr;
}

// The buffer must hold MAX_PATH characters, since the copy is bounded by that number and not by
// the caller's size. The first camera found is taken.
HRESULT CCam::FindCameraDevice(WCHAR* name) {
  if (!name) return E_POINTER;
  DEVMGR_DEVICE_INFORMATION info = {};
  info.dwSize = sizeof(info);
  HANDLE search = FindFirstDevice(DeviceSearchByGuid, &DEVCLASS_CAMERA_GUID, &info);
  if (search == INVALID_HANDLE_VALUE) return LastErrorResult();
  if (!info.hDevice) {
    FindClose(search);
    return E_FAIL;
  }
  lstrcpynW(name, info.szLegacyName, MAX_PATH);
  FindClose(search);
  return S_OK;
}

// Overwrites videoCapture without releasing it, so the member must be null on entry. On failure it
// is null again.
HRESULT CCam::LoadCaptureFilter() {
  HRESULT hr = CoCreateInstance(CLSID_VideoCapture, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                reinterpret_cast<void**>(&videoCapture));
  IPersistPropertyBag* persist = nullptr;
  CPropertyBag* bag = nullptr;
  if (SUCCEEDED(hr)) hr = videoCapture->QueryInterface(IID_IPersistPropertyBag, reinterpret_cast<void**>(&persist));
  WCHAR deviceName[MAX_PATH] = {};
  if (SUCCEEDED(hr)) hr = FindCameraDevice(deviceName);
  if (SUCCEEDED(hr)) {
    bag = new (std::nothrow) CPropertyBag;
    if (!bag) hr = E_OUTOFMEMORY;
  }
  if (SUCCEEDED(hr)) {
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = SysAllocString(deviceName);
    // The variant owns the string, and VariantClear frees it whether or not the write succeeded.
    hr = value.bstrVal ? bag->Write(u"VCapName", &value) : E_OUTOFMEMORY;
    VariantClear(&value);
  }
  // This hands the filter its camera: the device name travels in the bag as VCapName.
  if (SUCCEEDED(hr)) hr = persist->Load(bag, nullptr);
  if (bag) bag->Release();
  ReleaseAndClear(persist);
  if (FAILED(hr)) ReleaseAndClear(videoCapture);
  return hr;
}

// Only creates and loads the filter; joining it to the graph is left to the caller.
HRESULT CCam::AddAudioCapture() {
  HRESULT hr = CoCreateInstance(CLSID_AudioRecord, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                reinterpret_cast<void**>(&audioCapture));
  IPersistPropertyBag* persist = nullptr;
  if (SUCCEEDED(hr)) hr = audioCapture->QueryInterface(IID_IPersistPropertyBag, reinterpret_cast<void**>(&persist));
  // No bag is passed, as no device is named for sound, unlike the camera filter.
  if (SUCCEEDED(hr)) hr = persist->Load(nullptr, nullptr);
  ReleaseAndClear(persist);
  if (FAILED(hr)) ReleaseAndClear(audioCapture);
  return hr;
}

HRESULT CCam::CreateAudioEncoder(REFCLSID dmo) {
  HRESULT hr = CoCreateInstance(CLSID_DMOWrapperFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                reinterpret_cast<void**>(&audioEncoder));
  IDMOWrapperFilter* wrapper = nullptr;
  if (SUCCEEDED(hr)) hr = audioEncoder->QueryInterface(IID_IDMOWrapperFilter, reinterpret_cast<void**>(&wrapper));
  // The wrapper is an empty host until this call gives it the encoder, so a missing encoder shows
  // up here and not at the creation above.
  if (SUCCEEDED(hr)) hr = wrapper->Init(dmo, DMOCATEGORY_AUDIO_ENCODER);
  ReleaseAndClear(wrapper);
  if (FAILED(hr)) ReleaseAndClear(audioEncoder);
  return hr;
}

// Unlike the audio counterpart, this also adds the encoder to the graph, so filterGraph must exist
// first; without it the result is E_POINTER and the encoder is released.
HRESULT CCam::CreateVideoEncoder() {
  HRESULT hr = CoCreateInstance(CLSID_DMOWrapperFilter, nullptr, CLSCTX_ALL, IID_IBaseFilter,
                                reinterpret_cast<void**>(&videoEncoder));
  IDMOWrapperFilter* wrapper = nullptr;
  if (SUCCEEDED(hr)) hr = videoEncoder->QueryInterface(IID_IDMOWrapperFilter, reinterpret_cast<void**>(&wrapper));
  if (SUCCEEDED(hr)) hr = wrapper->Init(CLSID_VideoEncoderDmo, DMOCATEGORY_VIDEO_ENCODER);
  ReleaseAndClear(wrapper);
  if (SUCCEEDED(hr)) hr = filterGraph ? filterGraph->AddFilter(videoEncoder, kVideoEncoderName) : E_POINTER;
  if (FAILED(hr)) ReleaseAndClear(videoEncoder);
  return hr;
}

DWORD WINAPI CCam::StopCaptureVideoThread(LPVOID cam) {
  if (!cam) return 0;
  CCam* engine = static_cast<CCam*>(cam);
  engine->StopCaptureVideo();
  // Must stay the last use of the engine: EndWorkerThread may be polling this flag, and its caller
  // may release or destroy the engine once it clears.
  engine->stopThreadActive = FALSE;
  return 1;
}

// Without a receiver the answer is 0, the same as a search that has not timed out.
int CCam::GpsTick() { return gps ? gps->OnTick() : 0; }
