// The camera controls: the setters that check a value, send it to the driver and
// keep it on success, and the GPS receiver's suspension.
#include "cam.h"
#include "gps.h"
#include "helpers.h"

namespace {

constexpr UINT kTextCardName = 2102;

// The driver's own camera-control properties.
constexpr long kMacroProperty = 11;
constexpr long kEffectProperty = 12;
constexpr long kMainsProperty = 13;
constexpr long kMeteringProperty = 15;
// The driver's own video-processing property.
constexpr long kSceneProperty = 11;

// SetZoom uses its step as the index, so step 3 sends 200 to the driver. Its limit of 4 has to
// follow the length of this table.
constexpr long kZoomPercent[5] = {100, 125, 150, 200, 250};
// Indexed by the `which` that the adjust methods compare with kBrightness and kSharpness, so the
// order here must agree with those constants.
constexpr long kAdjustProperty[3] = {VideoProcAmp_Brightness, VideoProcAmp_Sharpness, VideoProcAmp_Contrast};

// Arguments are compared unsigned: a negative value counts as too large.
bool Above(int value, unsigned limit) { return static_cast<unsigned>(value) > limit; }

}  // namespace

HRESULT CCam::SetBurst(int n) {
  if (Above(n, 2)) return E_FAIL;
  Burst = n;
  return S_OK;
}

HRESULT CCam::SetSelfTimer(int n) {
  if (Above(n, 2)) return E_FAIL;
  SelfTimer = n;
  return S_OK;
}

HRESULT CCam::SetQuality(int n) {
  // The mode is tested before the value, so outside graph mode 0 even setting the current quality
  // again fails.
  if (graphMode != 0) return E_FAIL;
  if (n == Quality) return S_OK;
  if (Above(n, 2)) return E_INVALIDARG;
  Quality = n;
  return S_OK;
}

HRESULT CCam::SetFrame(int n) {
  // An unchanged value returns before the range check and counts as success.
  if (n == Frame) return S_OK;
  if (Above(n, 5)) return E_INVALIDARG;
  Frame = n;
  return S_OK;
}

HRESULT CCam::SetSaveLocation(int n, BOOL still) {
  if (Above(n, 1)) return E_INVALIDARG;
  // Only location 0 needs the storage card. Its folder is looked up again on each call, and
  // cardFolder keeps the new name even when the call then fails.
  if (n == 0) {
    if (!FindStorageCardFolder(cardFolder)) LoadText(resources, kTextCardName, cardFolder);
    WCHAR folder[2 * MAX_PATH];
    wsprintfW(folder, u"\\%s", cardFolder);
    // An empty name has to be caught separately: the path would then be a lone backslash, which
    // says nothing about a card.
    if (!cardFolder[0] || !FileExists(folder)) return E_FAIL;
  }
  (still ? SaveToCamera : SaveToVideo) = n;
  return S_OK;
}

HRESULT CCam::SetWhiteBalance(int n) {
  if (!videoProcAmp) return E_POINTER;
  if (Above(n, 6)) return E_INVALIDARG;
  // Choice 0 hands white balance to the driver's automatic mode; 1 to 6 are sent unchanged as
  // manual values.
  const HRESULT hr = videoProcAmp->Set(VideoProcAmp_WhiteBalance, n,
                                       n == 0 ? VideoProcAmp_Flags_Auto : VideoProcAmp_Flags_Manual);
  if (FAILED(hr)) {
    LogError(__LINE__, hr);
    return hr;
  }
  WhiteBalance = n;
  return S_OK;
}

HRESULT CCam::SetScene(int n) {
  if (!videoProcAmp) return S_OK;
  if (Above(n, 2)) return E_INVALIDARG;
  // The choices count from 0 and the driver's values from 1, so scene 2 goes out as 3. The
  // property number equals that of macro, but the two go to different interfaces and do not clash.
  const HRESULT hr = videoProcAmp->Set(kSceneProperty, n + 1, VideoProcAmp_Flags_Manual);
  if (FAILED(hr)) {
    LogError(__LINE__, hr);
    return hr;
  }
  // Outside graph mode 0 the driver still gets the scene, but the kept choice stays as it was.
  if (graphMode == 0) Scene = n;
  return S_OK;
}

HRESULT CCam::SetMacro(int n, BOOL still) {
  if (Above(n, 1)) return E_INVALIDARG;
  if (!cameraControl) return E_POINTER;
  const HRESULT hr = cameraControl->Set(kMacroProperty, n + 1, CameraControl_Flags_Manual);
  if (FAILED(hr)) {
    LogError(__LINE__, hr);
    return hr;
  }
  (still ? MacroCamera : MacroVideo) = n;
  return S_OK;
}

HRESULT CCam::SetZoom(int step, BOOL still, BOOL remember) {
  if (!cameraControl) return E_POINTER;
  if (Above(step, 4)) return E_INVALIDARG;
  if (still) {
    // The largest pictures leave the sensor no room to zoom into.
    const int size = Rezolution != 0 ? Rezolution : CMmsModeSize;
    // Size 1 allows no zoom at all, size 2 only steps 0 and 1, that is up to 125 percent. A
    // Rezolution of 0 means the MMS size decides, as in SetStillFormat.
    if ((size == 1 && step > 0) || (size == 2 && step > 1)) return E_FAIL;
  }
  const HRESULT hr = cameraControl->Set(CameraControl_Zoom, kZoomPercent[step], CameraControl_Flags_Manual);
  if (FAILED(hr)) {
    LogError(__LINE__, hr);
    return hr;
  }
  // Without `remember` the driver zooms but the kept step stays, so a passing zoom does not
  // replace the stored one.
  if (remember) (still ? ZoomCamera : ZoomVideo) = step;
  return S_OK;
}

HRESULT CCam::SetEffect(int n, BOOL still) {
  if (Above(n, 4)) return E_INVALIDARG;
  if (!cameraControl) return E_POINTER;
  const HRESULT hr = cameraControl->Set(kEffectProperty, n + 1, CameraControl_Flags_Manual);
  if (FAILED(hr)) {
    LogError(__LINE__, hr);
    return hr;
  }
  (still ? EffectCamera : EffectVideo) = n;
  return S_OK;
}

HRESULT CCam::SetAcFrequency(int n) {
  if (Above(n, 1)) return E_INVALIDARG;
  if (!cameraControl) return E_POINTER;
  const HRESULT hr = cameraControl->Set(kMainsProperty, n + 1, CameraControl_Flags_Manual);
  if (FAILED(hr)) {
    LogError(__LINE__, hr);
    return hr;
  }
  ACFrequence = n;
  return S_OK;
}

HRESULT CCam::SetMeteringMode(int n) {
  if (Above(n, 2)) return E_INVALIDARG;
  if (!cameraControl) return E_POINTER;
  const HRESULT hr = cameraControl->Set(kMeteringProperty, n + 1, CameraControl_Flags_Manual);
  if (FAILED(hr)) {
    LogError(__LINE__, hr);
    return hr;
  }
  MeteringMode = n;
  return S_OK;
}

HRESULT CCam::SetPictureAdjust(int which, int value) {
  if (Above(which, 2)) return E_INVALIDARG;
  PictureAdjust& adjust = pictureAdjust[which];
  if (value < adjust.minimum || value > adjust.maximum) return E_INVALIDARG;
  // A reference, so that the writes below reach the member itself.
  int& stored = which == kBrightness ? Brightness : which == kSharpness ? Sharpness : Contrast;
  const int previous = stored;
  // The new value is stored before the driver has accepted it, because ApplyPictureAdjust reads
  // the member and takes no value. A refusal therefore has to put the previous value back.
  stored = value;
  adjust.value = value;
  const HRESULT hr = ApplyPictureAdjust(which);
  if (FAILED(hr)) {
    LogError(__LINE__, hr);
    stored = previous;
    adjust.value = previous;
  }
  return hr;
}

HRESULT CCam::ApplyPictureAdjust(int which) {
  if (Above(which, 2)) return E_INVALIDARG;
  if (!videoProcAmp) return E_POINTER;
  const int value = which == kBrightness ? Brightness : which == kSharpness ? Sharpness : Contrast;
  return videoProcAmp->Set(kAdjustProperty[which], value, pictureAdjust[which].flags);
}

HRESULT CCam::StartAutoFocus() {
  if (!cameraControl) return E_POINTER;
  const HRESULT hr = cameraControl->Set(CameraControl_Focus, 0, CameraControl_Flags_Auto);
  if (FAILED(hr)) LogError(__LINE__, hr);
  return hr;
}

HRESULT CCam::CancelAutoFocus() {
  if (!cameraControl) return E_POINTER;
  const HRESULT hr = cameraControl->Set(CameraControl_Focus, 1, CameraControl_Flags_Manual);
  if (FAILED(hr)) LogError(__LINE__, hr);
  return hr;
}

HRESULT CCam::SuspendGps(BOOL suspend) {
  if (!gps) return E_FAIL;
  if (suspend) {
    // Saved before the receiver stops, so what is written is the state from before the suspension.
    gps->SaveSetting();
    if (gps->gpsEnabled) gps->Stop();
  } else {
    // Loaded before gpsEnabled is tested, so the restart depends on its state after the load.
    gps->LoadSetting();
    if (gps->gpsEnabled) gps->Start(FALSE);
  }
  return S_OK;
}

HRESULT CCam::GpsOnActivate(WPARAM activation) {
  if (!gps) return S_OK;
  const WORD state = LOWORD(activation);
  // Both ways of becoming active resume the receiver; any other state suspends it. The result is
  // dropped, so a failure here does not reach the caller.
  SuspendGps(state == WA_ACTIVE || state == WA_CLICKACTIVE ? FALSE : TRUE);
  return S_OK;
}
