// The three capture graphs: building, running, stopping and taking them apart,
// the pin helpers and the choice of stream formats.
#include <cstdlib>
#include <cstring>

#include "cam.h"
#include "device_services.h"
#include "globals.h"

namespace {

// The names are labels given to the filters when they are added to the graph. Later calls reach
// each filter through its member pointer and not by looking up its name.
constexpr WCHAR kAudioCaptureName[] = u"Audio Capture Filter";
constexpr WCHAR kVideoCaptureName[] = u"Video Capture Filter";
constexpr WCHAR kSmartTeeName[] = u"Smart tee Filter";
constexpr WCHAR kConverterName[] = u"Preivew color space converter filter";
constexpr WCHAR kRendererName[] = u"Video renderer filter";
constexpr WCHAR kStillFilterName[] = u"Still image filter";
constexpr WCHAR kSecondEncoderName[] = u"Video DMO Encoder filter";
constexpr WCHAR kAudioEncoderName[] = u"Audio DMO Encoder filter";
constexpr WCHAR kMuxName[] = u"Mux filter";
// The AAC rate asked for: enough for 22050 Hz mono speech and sound.
constexpr LONG kAacBitRate = 64000;

// BuildSteps sets this camera control property to 1, 2 or 3 according to the graph being built.
constexpr long kCaptureStateProperty = 16;
// Printed as the line number when Run fails. Being a constant and not __LINE__, it stays the same
// when code above it moves.
constexpr int kRunFailedLine = 2121;

struct PreviewSize {
  long width, height;
};
// Preview window per video size index 1..5.
constexpr PreviewSize kVideoPreview[6] = {{0, 0}, {144, 176}, {96, 128}, {240, 320}, {120, 160}, {60, 80}};

HRESULT Create(REFCLSID clsid, IBaseFilter** filter) {
  return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(filter));
}

// Clearing the pointer makes a second release harmless, which the teardown code relies on. Only
// the variable passed in is cleared; other copies of the same pointer keep their old value.
template <class T>
void Release(T*& object) {
  if (object) object->Release();
  object = nullptr;
}

// Writes one encoder property; the encoders ignore what they do not know.
void WriteProperty(IPropertyBag* bag, const WCHAR* name, VARTYPE type, ULONG value) {
  // The result of Write is dropped, so a property the encoder refuses does not fail the build.
  VARIANT variant;
  VariantInit(&variant);
  variant.vt = type;
  if (type == VT_BOOL)
    variant.boolVal = static_cast<VARIANT_BOOL>(value & 0xFFFF);
  else if (type == VT_I4)
    variant.lVal = static_cast<LONG>(value);
  else
    variant.ulVal = value;
  bag->Write(name, &variant);
}

// What a capability must be to be applied; `modify` adjusts the chosen type.
struct FormatChoice {
  const GUID* category;
  const GUID* majorType;
  // Must equal the structure size the driver reports, or ApplyFormat gives up before reading a
  // single capability.
  int capsSize;
  bool (*matches)(const AM_MEDIA_TYPE& type, int value);
  // May be null, in which case the driver's media type is applied unchanged.
  void (*modify)(AM_MEDIA_TYPE& type);
};

// Accepts a type when either side of the picture equals the dimension, so 240 matches both 320x240
// and 240x320. The absolute value is needed because a top-down bitmap has a negative height.
bool VideoMatches(const AM_MEDIA_TYPE& type, int dimension) {
  if (type.majortype != MEDIATYPE_Video || type.formattype != FORMAT_VideoInfo) return false;
  // The format block must be long enough for the whole header before it is copied; ModifyVideo
  // copies it again without a test and so depends on this one.
  if (type.cbFormat < sizeof(VIDEOINFOHEADER) || !type.pbFormat) return false;
  VIDEOINFOHEADER header;
  std::memcpy(&header, type.pbFormat, sizeof(header));
  return header.bmiHeader.biWidth == dimension || std::abs(header.bmiHeader.biHeight) == dimension;
}

// All three values must fit: the exact sample rate, one channel and 16 bits. A stereo type at the
// right rate is passed over.
bool AudioMatches(const AM_MEDIA_TYPE& type, int rate) {
  if (type.majortype != MEDIATYPE_Audio || type.formattype != FORMAT_WaveFormatEx) return false;
  if (type.cbFormat < sizeof(WAVEFORMATEX) || !type.pbFormat) return false;
  WAVEFORMATEX wave;
  std::memcpy(&wave, type.pbFormat, sizeof(wave));
  return wave.nSamplesPerSec == static_cast<DWORD>(rate) && wave.nChannels == 1 && wave.wBitsPerSample == 16;
}

// The capture stream is compressed by the encoder downstream; the rate the
// driver offers is far above what the encoder makes of it.
void ModifyVideo(AM_MEDIA_TYPE& type) {
  type.bFixedSizeSamples = TRUE;
  type.bTemporalCompression = TRUE;
  VIDEOINFOHEADER header;
  std::memcpy(&header, type.pbFormat, sizeof(header));
  header.dwBitRate /= 16;
  std::memcpy(type.pbFormat, &header, sizeof(header));
}

// Walks the driver's capabilities in order and applies the first that matches. The result is that
// of SetFormat, or E_FAIL when nothing matches, so the order in which the driver lists its types
// decides between several that fit.
HRESULT ApplyFormat(ICaptureGraphBuilder2* builder, IBaseFilter* filter, const FormatChoice& choice, int value) {
  if (!builder) return E_POINTER;
  IAMStreamConfig* config = nullptr;
  HRESULT hr = builder->FindInterface(choice.category, choice.majorType, filter, IID_IAMStreamConfig,
                                      reinterpret_cast<void**>(&config));
  if (FAILED(hr)) return hr;
  if (!config) return E_POINTER;
  int count = 0;
  int size = 0;
  hr = config->GetNumberOfCapabilities(&count, &size);
  // This test also protects the caps buffer below: GetStreamCaps writes `size` bytes into it, and
  // an unexpected size could run past its end.
  if (SUCCEEDED(hr) && size != choice.capsSize) hr = E_FAIL;
  if (FAILED(hr)) {
    config->Release();
    return E_FAIL;
  }
  // Sized for the video structure, the larger of the two, so that it serves audio as well. The
  // contents are not read; the call merely needs somewhere to put them.
  BYTE caps[sizeof(VIDEO_STREAM_CONFIG_CAPS)];
  hr = E_FAIL;
  for (int index = 0; index < count; ++index) {
    AM_MEDIA_TYPE* type = nullptr;
    // A capability that cannot be read is skipped, and the search goes on with the next one.
    if (FAILED(config->GetStreamCaps(index, &type, caps)) || !type) continue;
    if (choice.matches(*type, value)) {
      if (choice.modify) choice.modify(*type);
      // The type is freed straight after this call, on the matching path as on the others, because
      // GetStreamCaps hands its ownership to the caller.
      hr = config->SetFormat(type);
      DeleteMediaType(type);
      break;
    }
    DeleteMediaType(type);
  }
  config->Release();
  return hr;
}

}  // namespace

// The 3gp setting is used as it stands, while the mp4 setting counts from 0: Mp4Size 0 gives index
// 3, the 320x240 clip, and Mp4Size 2 gives index 5. Nothing is clamped here, so users of the index
// test for 1 to 5 themselves.
int CCam::VideoSizeIndex() const { return VideoExtension == 1 ? Size3Gp : Mp4Size + 3; }

// --- Pins ---------------------------------------------------------------------

HRESULT CCam::FindPinByDirection(IBaseFilter* filter, PIN_DIRECTION direction, IPin** pin, int index) {
  // A null filter returns before *pin is cleared, so a caller that reuses a pin variable must pass
  // a filter that exists.
  if (!filter || !pin) return E_POINTER;
  *pin = nullptr;
  IEnumPins* pins = nullptr;
  HRESULT hr = filter->EnumPins(&pins);
  if (FAILED(hr) || !pins) return E_FAIL;
  hr = E_FAIL;
  IPin* candidate = nullptr;
  int seen = 0;
  while (pins->Next(1, &candidate, nullptr) == S_OK && candidate) {
    PIN_DIRECTION actual;
    if (FAILED(candidate->QueryDirection(&actual))) {
      candidate->Release();
      break;
    }
    // The counter moves only for pins of the wanted direction, thanks to the short circuit. With
    // pins in, out, out and index 1, the second output is returned.
    if (actual == direction && seen++ == index) {
      *pin = candidate;
      hr = S_OK;
      break;
    }
    candidate->Release();
    candidate = nullptr;
  }
  pins->Release();
  return hr;
}

// A pin without the property set, or one that fails the query, counts as not having the category.
BOOL CCam::PinHasCategory(IPin* pin, const GUID& category) {
  if (!pin) return FALSE;
  IKsPropertySet* properties = nullptr;
  if (FAILED(pin->QueryInterface(IID_IKsPropertySet, reinterpret_cast<void**>(&properties))) || !properties)
    return FALSE;
  GUID pinCategory = {};
  DWORD returned = 0;
  const HRESULT hr = properties->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &pinCategory,
                                     sizeof(pinCategory), &returned);
  properties->Release();
  return SUCCEEDED(hr) && pinCategory == category;
}

// Looks at output pins only. Each turn asks for the next index, and the loop ends when
// FindPinByDirection runs out of pins and fails.
HRESULT CCam::FindPinByCategory(IBaseFilter* filter, IPin** pin, const GUID& category) {
  if (!filter || !pin) return E_POINTER;
  *pin = nullptr;
  for (int index = 0;; ++index) {
    IPin* candidate = nullptr;
    if (FAILED(FindPinByDirection(filter, PINDIR_OUTPUT, &candidate, index))) return E_FAIL;
    if (PinHasCategory(candidate, category)) {
      *pin = candidate;
      return S_OK;
    }
    candidate->Release();
  }
}

// Takes over both references and releases them whatever the outcome. A null pin gives E_FAIL,
// which is why callers can ignore the results of their pin searches and test only this call. Their
// own variables still hold the old addresses afterwards and must be filled again before further
// use.
HRESULT CCam::ConnectPins(IPin* output, IPin* input) {
  const HRESULT hr = output && input ? filterGraph->Connect(output, input) : E_FAIL;
  Release(output);
  Release(input);
  return hr;
}

HRESULT CCam::ConnectFirst(IBaseFilter* from, IBaseFilter* to) {
  IPin* output = nullptr;
  IPin* input = nullptr;
  FindPinByDirection(from, PINDIR_OUTPUT, &output, 0);
  FindPinByDirection(to, PINDIR_INPUT, &input, 0);
  return ConnectPins(output, input);
}

// --- Formats --------------------------------------------------------------------

HRESULT CCam::SetStillFormat(int dimension) {
  if (dimension == 0) {
    int size;
    if (Rezolution != 0) {
      CameraMmsMode = 0;
      size = Rezolution;
    } else {
      CameraMmsMode = 1;
      size = CMmsModeSize;
    }
    switch (size) {
      case 1: dimension = 1600; break;
      case 2: dimension = 1280; break;
      case 3: dimension = 640; break;
      case 4: dimension = 320; break;
      // The same size number means different widths: Rezolution 5 asks for 80, while CMmsModeSize
      // 5 with Rezolution 0 asks for 160.
      case 5: dimension = CameraMmsMode == 1 ? 160 : 80; break;
      case 6: dimension = 80; break;
      default: break;
    }
  }
  const FormatChoice choice = {&PIN_CATEGORY_STILL, &MEDIATYPE_Video, sizeof(VIDEO_STREAM_CONFIG_CAPS),
                               VideoMatches, nullptr};
  return ApplyFormat(captureBuilder, videoCapture, choice, dimension);
}

HRESULT CCam::SetVideoFormat(int dimension) {
  if (dimension == 0) {
    // This overwrites the setting itself, so the later calls of VideoSizeIndex, for the bit rate
    // and the preview window, see the same size as the format chosen here.
    if (VideoExtension == 1 && VideoMmsMode) Size3Gp = VMmsModeSize;
    constexpr int kDimensions[6] = {0, 176, 128, 320, 160, 80};
    const int index = VideoSizeIndex();
    // For example, Mp4Size 1 gives index 4 and so a dimension of 160. The previews pass 240 and
    // skip this table.
    if (index >= 1 && index <= 5) dimension = kDimensions[index];
  }
  const FormatChoice choice = {&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, sizeof(VIDEO_STREAM_CONFIG_CAPS),
                               VideoMatches, ModifyVideo};
  return ApplyFormat(captureBuilder, videoCapture, choice, dimension);
}

// Call it only when audioCapture is held; BuildVideoGraph makes sure of that through SoundInGraph.
HRESULT CCam::SetAudioFormat(int rate) {
  const FormatChoice choice = {&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, sizeof(AUDIO_STREAM_CONFIG_CAPS),
                               AudioMatches, nullptr};
  return ApplyFormat(captureBuilder, audioCapture, choice, rate);
}

// --- Building -------------------------------------------------------------------

HRESULT CCam::BuildGraph(UINT mode, HWND videoWindow) {
  // Comes before anything is touched, so a refused call leaves the current graph as it was.
  if (mode > 2 || recording || stillBusy) return E_FAIL;
  if (running) {
    const HRESULT hr = StopGraph();
    if (FAILED(hr)) {
      LogError(__LINE__, hr);
      return hr;
    }
  }
  // Needs the old graphMode, which selects the connections to undo. That is why the new mode is
  // stored only after a successful build.
  if (graphMode != 3) ReleaseGraph();

  bool ownResult = false;
  const HRESULT hr = BuildSteps(mode, videoWindow, &ownResult);
  if (FAILED(hr)) {
    ReleaseAllGraphObjects();
    graphMode = 3;
    // Of all the steps, only a refused audio format reports its own result to the caller; the log
    // holds the result of the others.
    return ownResult ? hr : E_FAIL;
  }
  graphMode = static_cast<int>(mode);
  Mode = static_cast<int>(mode);
  // The renderer control is needed only while the window is set up. ReleaseGraph does not release
  // it, so keeping it here would leave a reference behind when the next build fills the member
  // again.
  Release(rendererControl);
  return S_OK;
}

// A step of a build: a failure writes the debug line of its source line and ends
// the build with its result.
#define CAM_STEP(call)            \
  do {                            \
    const HRESULT step_ = (call); \
    if (FAILED(step_)) {          \
      LogError(__LINE__, step_);  \
      return step_;               \
    }                             \
  } while (0)

// Steps 4 to 13 of a build.
HRESULT CCam::BuildSteps(UINT mode, HWND videoWindow, bool* ownResult) {

  // The builder has to know the filter graph before any format is set, since ApplyFormat finds the
  // stream interfaces through the builder.
  if (!captureBuilder) {
    CAM_STEP(CoCreateInstance(CLSID_CaptureGraphBuilder, nullptr, CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2,
                              reinterpret_cast<void**>(&captureBuilder)));
    if (!filterGraph)
      CAM_STEP(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                                IID_IGraphBuilder, reinterpret_cast<void**>(&filterGraph)));
    CAM_STEP(captureBuilder->SetFiltergraph(filterGraph));
  }
  if (!filterGraph) CAM_STEP(E_POINTER);

  if (!videoCapture) {
    CAM_STEP(LoadCaptureFilter());
    CAM_STEP(filterGraph->AddFilter(videoCapture, kVideoCaptureName));
    if (VideoSound == 1 && !audioCapture) {
      // A phone without a (working) microphone records its clips without sound;
      // the setting stays for when there is one.
      if (const HRESULT sound = AddAudioCapture(); FAILED(sound)) {
        LogError(__LINE__, sound);
      } else {
        CAM_STEP(filterGraph->AddFilter(audioCapture, kAudioCaptureName));
      }
    }
    // Both control interfaces are required: a capture filter lacking either one fails the build.
    if (!cameraControl)
      CAM_STEP(videoCapture->QueryInterface(IID_IAMCameraControl, reinterpret_cast<void**>(&cameraControl)));
    if (!videoProcAmp)
      CAM_STEP(videoCapture->QueryInterface(IID_IAMVideoProcAmp, reinterpret_cast<void**>(&videoProcAmp)));
  }

  // Still is 2, video is 3 and the settings preview is 1. The result of Set is ignored, so a
  // driver that refuses the property does not stop the build.
  const long captureState = mode == 2 ? 1 : mode == 0 ? 2 : 3;
  if (cameraControl) cameraControl->Set(kCaptureStateProperty, captureState, CameraControl_Flags_Manual);

  // Only the settings preview passes its frames through the converter; the other two graphs feed
  // the renderer from the camera or the tee.
  if (mode == 2) {
    CAM_STEP(Create(CLSID_Colour, &colourConverter));
    CAM_STEP(filterGraph->AddFilter(colourConverter, kConverterName));
  }

  CAM_STEP(Create(CLSID_VideoRenderer, &videoRenderer));
  CAM_STEP(filterGraph->AddFilter(videoRenderer, kRendererName));
  CAM_STEP(videoRenderer->QueryInterface(IID_IRendererControl, reinterpret_cast<void**>(&rendererControl)));

  DWORD angle = 0;
  // An angle that cannot be read is treated like any angle other than 90 and 270, so both choices
  // below fall to their last value: 2 for variant 1, and 1 for the rest.
  const bool angleRead = SUCCEEDED(ReadRotationAngle(&angle));
  if (mode == 2) {
    CAM_STEP(rendererControl->SetInputKind(1));
    int rotation;
    if (deviceVariant == 1)
      rotation = angleRead && angle == 270 ? 0 : angleRead && angle == 90 ? 3 : 2;
    else
      rotation = angleRead && angle == 270 ? 3 : angleRead && angle == 90 ? 0 : 1;
    CAM_STEP(rendererControl->SetRotation(rotation));
  } else {
    CAM_STEP(rendererControl->SetInputKind(0));
    CAM_STEP(rendererControl->SetRotation(Rotation));
  }

  if (mode == 0) {
    const HRESULT hr = BuildStillGraph();
    if (FAILED(hr)) return hr;
  } else if (mode == 1) {
    const HRESULT hr = BuildVideoGraph(ownResult);
    if (FAILED(hr)) return hr;
  } else {
    CAM_STEP(SetVideoFormat(240));
    IPin* output = nullptr;
    IPin* input = nullptr;
    FindPinByCategory(videoCapture, &output, PIN_CATEGORY_CAPTURE);
    FindPinByDirection(colourConverter, PINDIR_INPUT, &input, 0);
    CAM_STEP(ConnectPins(output, input));
    CAM_STEP(ConnectFirst(colourConverter, videoRenderer));
  }

  // The still preview keeps this full 240x320 area.
  long left = 0, top = 0, width = 240, height = 320;
  if (mode == 1) {
    const int index = VideoSizeIndex();
    const PreviewSize size = index >= 1 && index <= 5 ? kVideoPreview[index] : kVideoPreview[3];
    width = size.width;
    height = size.height;
    // Centres the clip's preview in the 240x320 area. Index 1 is 144x176, which gives left 48 and
    // top 72; index 3 fills the area from 0, 0.
    left = (240 - width) / 2;
    top = (320 - height) / 2;
  } else if (mode == 2) {
    if (angleRead && angle == 90) {
      left = 30, top = 152, width = 160, height = 160;
    } else {
      left = 8, top = 34, width = 224, height = 128;
    }
  }
  // The window gets its owner, style and position before it is made visible, so it first appears
  // in its final place. The -1 below is the automation value for true.
  CAM_STEP(rendererControl->SetOwner(videoWindow));
  CAM_STEP(rendererControl->SetWindowStyle(WS_CHILD));
  CAM_STEP(rendererControl->SetMessageDrain(videoWindow));
  CAM_STEP(rendererControl->SetWindowPosition(left, top, width, height));
  CAM_STEP(rendererControl->SetVisible(-1));
  CAM_STEP(filterGraph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&mediaEvent)));
  // Queried last, so a non-null mediaControl means that the build got through all its earlier
  // steps. RunGraph tests it before use.
  CAM_STEP(filterGraph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&mediaControl)));
  return S_OK;
}

// Makes two branches from the camera: its still pin to the still filter, and its capture pin to
// the renderer for the preview. Each format is set before its pin is connected, because the
// connection is agreed on that format.
HRESULT CCam::BuildStillGraph() {
  CAM_STEP(SetStillFormat(0));
  CAM_STEP(Create(CLSID_StillImageFilter, &stillFilter));
  CAM_STEP(filterGraph->AddFilter(stillFilter, kStillFilterName));
  IStillControl* still = nullptr;
  CAM_STEP(stillFilter->QueryInterface(IID_IStillControl, reinterpret_cast<void**>(&still)));
  HRESULT hr = still->SetNotifyWindow(appWindow);
  if (SUCCEEDED(hr)) hr = still->SetRotation(Rotation);
  // Released before the result is tested, since CAM_STEP returns at once on failure and would
  // leave the reference behind.
  still->Release();
  CAM_STEP(hr);

  IPin* output = nullptr;
  IPin* input = nullptr;
  FindPinByCategory(videoCapture, &output, PIN_CATEGORY_STILL);
  FindPinByDirection(stillFilter, PINDIR_INPUT, &input, 0);
  CAM_STEP(ConnectPins(output, input));

  CAM_STEP(SetVideoFormat(240));
  FindPinByCategory(videoCapture, &output, PIN_CATEGORY_CAPTURE);
  FindPinByDirection(videoRenderer, PINDIR_INPUT, &input, 0);
  CAM_STEP(ConnectPins(output, input));
  return S_OK;
}

// The camera feeds the tee, whose preview pin goes to the renderer and whose capture pin goes
// through the video encoder to the multiplexer. With sound, the microphone reaches the multiplexer
// through its own encoder.
HRESULT CCam::BuildVideoGraph(bool* ownResult) {
  lstrcpyW(fileName, VideoExtension == 0 ? u"\\Windows\\temp.mp4" : u"\\Windows\\temp.3gp");
  // Must run before VideoSizeIndex is used for the bit rate, because it may replace Size3Gp.
  CAM_STEP(SetVideoFormat(0));
  if (SoundInGraph()) {
    // Mp4 clips record sound at 22050 Hz and 3gp clips at 8000 Hz.
    const HRESULT hr = SetAudioFormat(VideoExtension == 0 ? 22050 : 8000);
    if (FAILED(hr)) {
      LogError(__LINE__, hr);
      *ownResult = true;
      return hr;
    }
  }
  CAM_STEP(Create(CLSID_SmartTee, &smartTee));
  CAM_STEP(filterGraph->AddFilter(smartTee, kSmartTeeName));
  CAM_STEP(CreateVideoEncoder());
  CAM_STEP(filterGraph->AddFilter(videoEncoder, kSecondEncoderName));

  IPropertyBag* properties = nullptr;
  // An encoder without a property bag is accepted and works with its own defaults.
  if (SUCCEEDED(videoEncoder->QueryInterface(IID_IPropertyBag, reinterpret_cast<void**>(&properties))) &&
      properties) {
    // The 3gp rates scale the 320x240 rate by the frame area; the product is
    // taken in 64 bits, as in 32 bits any rate above 169 kbit/s would wrap.
    DWORD bitRate = BitRate320;
    switch (VideoSizeIndex()) {
      // With the default BitRate320 of 400000, size 1 (176x144) gets 132000 and size 2 (128x96)
      // gets 64000. Index 3 keeps the 320x240 rate unchanged.
      case 1: bitRate = static_cast<DWORD>(ULONGLONG{BitRate320} * 25344u / 76800u); break;
      case 2: bitRate = static_cast<DWORD>(ULONGLONG{BitRate320} * 12288u / 76800u); break;
      case 4: bitRate = BitRate160; break;
      case 5: bitRate = BitRate80; break;
      default: break;
    }
    WriteProperty(properties, u"SetRCMode", VT_BOOL, RCMode);
    WriteProperty(properties, u"BitRate", VT_UI4, bitRate);
    WriteProperty(properties, u"VOPRate", VT_UI4, deviceVariant <= 1 ? 20 : 30);
    Release(properties);
  }

  if (SoundInGraph()) {
    CAM_STEP(CreateAudioEncoder(VideoExtension == 1 ? CLSID_3gpAudioEncoderDmo : CLSID_Mp4AudioEncoderDmo));
    CAM_STEP(filterGraph->AddFilter(audioEncoder, kAudioEncoderName));
  }

  // Fills two members, the multiplexer filter and its file sink, each with a reference to be
  // released. No file name is given at this point.
  CAM_STEP(captureBuilder->SetOutputFileName(&MEDIASUBTYPE_PhoneClip, nullptr, &mux, &fileSink));
  if (!mux || !fileSink) CAM_STEP(E_POINTER);
  CAM_STEP(filterGraph->AddFilter(mux, kMuxName));

  IPin* output = nullptr;
  IPin* input = nullptr;
  FindPinByCategory(videoCapture, &output, PIN_CATEGORY_CAPTURE);
  FindPinByDirection(smartTee, PINDIR_INPUT, &input, 0);
  CAM_STEP(ConnectPins(output, input));
  FindPinByCategory(smartTee, &output, PIN_CATEGORY_PREVIEW);
  FindPinByDirection(videoRenderer, PINDIR_INPUT, &input, 0);
  CAM_STEP(ConnectPins(output, input));
  FindPinByCategory(smartTee, &output, PIN_CATEGORY_CAPTURE);
  FindPinByDirection(videoEncoder, PINDIR_INPUT, &input, 0);
  CAM_STEP(ConnectPins(output, input));

  // Video goes to the multiplexer's second input; one that refuses it gets the
  // video on the first input and the sound on the second instead.
  int audioInput = 0;
  FindPinByDirection(videoEncoder, PINDIR_OUTPUT, &output, 0);
  HRESULT hr = FindPinByDirection(mux, PINDIR_INPUT, &input, 1);
  if (SUCCEEDED(hr) && output) {
    // ConnectPins gives up one reference even when it fails. The extra one keeps the encoder's pin
    // alive for the second attempt on the other input; after a success it is dropped below.
    output->AddRef();
    hr = ConnectPins(output, input);
  } else {
    hr = E_FAIL;
    // Reached when the multiplexer has no second input or the encoder has no output; an input that
    // was found must still be released.
    Release(input);
  }
  if (FAILED(hr)) {
    audioInput = 1;
    FindPinByDirection(mux, PINDIR_INPUT, &input, 0);
    CAM_STEP(ConnectPins(output, input));
  } else {
    Release(output);
  }

  if (SoundInGraph()) {
    if (audioEncoder) {
      CAM_STEP(ConnectFirst(audioCapture, audioEncoder));
      FindPinByDirection(audioEncoder, PINDIR_OUTPUT, &output, 0);
    } else {
      FindPinByDirection(audioCapture, PINDIR_OUTPUT, &output, 0);
    }
    // Sound takes the input that video left free: index 0 normally, index 1 when video had to fall
    // back to the first input.
    FindPinByDirection(mux, PINDIR_INPUT, &input, audioInput);
    CAM_STEP(ConnectPins(output, input));
    // Only the mp4 encoder is given this rate. As with the video encoder, a missing property bag
    // is no failure.
    if (audioEncoder && VideoExtension == 0 &&
        SUCCEEDED(audioEncoder->QueryInterface(IID_IPropertyBag, reinterpret_cast<void**>(&properties))) &&
        properties) {
      WriteProperty(properties, u"BitRate", VT_I4, kAacBitRate);
      Release(properties);
    }
  }

  // Held back until the recording starts.
  CAM_STEP(captureBuilder->ControlStream(&PIN_CATEGORY_CAPTURE, nullptr, nullptr, nullptr, nullptr, 0, 0));
  return S_OK;
#undef CAM_STEP
}

// --- Running ----------------------------------------------------------------------

HRESULT CCam::RunGraph() {
  if (running) return S_OK;
  if (graphMode == 3) return E_FAIL;
  if (!mediaControl || !captureBuilder) return E_POINTER;
  REFERENCE_TIME never = MAXLONGLONG;
  HRESULT hr;
  // In the video graph only the preview is let through, with a stop time that is never reached,
  // while the capture stream stays held. In the other graphs the preview itself comes from the
  // capture pin, so that pin gets the endless stop time.
  if (graphMode == 1) {
    hr = captureBuilder->ControlStream(&PIN_CATEGORY_CAPTURE, nullptr, nullptr, nullptr, nullptr, 0, 0);
    if (SUCCEEDED(hr))
      hr = captureBuilder->ControlStream(&PIN_CATEGORY_PREVIEW, nullptr, nullptr, nullptr, &never, 0, 0);
  } else {
    hr = captureBuilder->ControlStream(&PIN_CATEGORY_CAPTURE, nullptr, nullptr, nullptr, &never, 0, 0);
  }
  if (SUCCEEDED(hr)) hr = mediaControl->Run();
  if (FAILED(hr)) {
    // A failed Run may have started some of the filters, so the graph is stopped again. `running`
    // is still false, and StopGraph would therefore do nothing.
    mediaControl->Stop();
    NKDbgPrintfW(u"Run media failed, file '%s' line %d.\r\n", u".\\cam", kRunFailedLine);
    return hr;
  }
  SetBacklightPreview(1);
  running = TRUE;
  return S_OK;
}

HRESULT CCam::StopGraph() {
  if (!running) return S_OK;
  // A recording being stopped owns the graph: stopping it under the stop would
  // lose the streams' stop events the clip's end waits for. The stop stops the
  // graph itself once the clip is whole.
  if (stopping && recording) return S_OK;
  const HRESULT hr = mediaControl ? mediaControl->Stop() : E_POINTER;
  if (FAILED(hr)) LogError(__LINE__, hr);
  // Cleared even when Stop fails, so the next StopGraph returns S_OK without another try.
  running = FALSE;
  return hr;
}

// --- Taking apart -----------------------------------------------------------------

void CCam::ReleaseGraph() {
  // Must come first: the worker threads use the objects released below.
  EndGraphThreads();
  // The event is set during a shot, and a shot that was cut short may not have reset it.
  if (powerButtonEvent) EventModify(powerButtonEvent, EVENT_RESET);
  Release(videoProcAmp);
  Release(cameraControl);
  Release(fileSink);
  Release(mediaControl);
  Release(mediaEvent);
  Release(mediaSeeking);
  // Needs filterGraph for disconnecting and removing the filters, so the graph and the builder are
  // released only after it.
  RemoveGraphFilters();
  Release(filterGraph);
  Release(captureBuilder);
}

// A null filter or a missing pin is passed over, which lets the teardown name each possible
// connection without first checking what was built.
void CCam::DisconnectPin(IBaseFilter* filter, PIN_DIRECTION direction, int index) {
  IPin* pin = nullptr;
  if (!filter || FAILED(FindPinByDirection(filter, direction, &pin, index))) return;
  if (filterGraph) filterGraph->Disconnect(pin);
  pin->Release();
}

void CCam::DisconnectCategory(IBaseFilter* filter, const GUID& category) {
  IPin* pin = nullptr;
  if (!filter || FAILED(FindPinByCategory(filter, &pin, category))) return;
  if (filterGraph) filterGraph->Disconnect(pin);
  pin->Release();
}

// Takes the member by reference so that it ends up null. Without a filter graph the filter is just
// released.
void CCam::RemoveFilter(IBaseFilter*& filter) {
  if (filter && filterGraph) filterGraph->RemoveFilter(filter);
  Release(filter);
}

void CCam::RemoveGraphFilters() {
  // Both ends of each connection are named, because Disconnect on the filter graph frees only the
  // pin it is given.
  if (graphMode == 1) {
    DisconnectCategory(videoCapture, PIN_CATEGORY_CAPTURE);
    DisconnectPin(smartTee, PINDIR_INPUT, 0);
    DisconnectCategory(smartTee, PIN_CATEGORY_PREVIEW);
    DisconnectCategory(smartTee, PIN_CATEGORY_CAPTURE);
    DisconnectPin(videoRenderer, PINDIR_INPUT, 0);
    DisconnectPin(videoEncoder, PINDIR_INPUT, 0);
    DisconnectPin(videoEncoder, PINDIR_OUTPUT, 0);
    DisconnectPin(audioCapture, PINDIR_OUTPUT, 0);
    DisconnectPin(audioEncoder, PINDIR_INPUT, 0);
    DisconnectPin(audioEncoder, PINDIR_OUTPUT, 0);
    DisconnectPin(mux, PINDIR_INPUT, 0);
    DisconnectPin(mux, PINDIR_INPUT, 1);
  } else {
    if (graphMode == 0) {
      DisconnectCategory(videoCapture, PIN_CATEGORY_STILL);
      DisconnectPin(stillFilter, PINDIR_INPUT, 0);
    }
    DisconnectCategory(videoCapture, PIN_CATEGORY_CAPTURE);
    DisconnectPin(colourConverter, PINDIR_INPUT, 0);
    DisconnectPin(colourConverter, PINDIR_OUTPUT, 0);
    DisconnectPin(videoRenderer, PINDIR_INPUT, 0);
  }
  // Every filter held goes, whatever the mode: a failed build may hold filters of
  // a graph that was never completed.
  RemoveFilter(videoCapture);
  RemoveFilter(audioCapture);
  RemoveFilter(stillFilter);
  RemoveFilter(colourConverter);
  RemoveFilter(smartTee);
  RemoveFilter(videoRenderer);
  RemoveFilter(videoEncoder);
  RemoveFilter(audioEncoder);
  RemoveFilter(mux);
  // Set only now, since the choice of connections above depends on the old mode.
  graphMode = 3;
}

// Cleans up after a failed build, so it also covers rendererControl, which may still be held then.
// It leaves graphMode to BuildGraph. The filters go before the filter graph, which RemoveFilter
// needs to take them out.
void CCam::ReleaseAllGraphObjects() {
  Release(rendererControl);
  Release(mediaEvent);
  Release(mediaControl);
  Release(mediaSeeking);
  Release(fileSink);
  Release(videoProcAmp);
  Release(cameraControl);
  RemoveFilter(videoCapture);
  RemoveFilter(audioCapture);
  RemoveFilter(stillFilter);
  RemoveFilter(colourConverter);
  RemoveFilter(smartTee);
  RemoveFilter(videoRenderer);
  RemoveFilter(videoEncoder);
  RemoveFilter(audioEncoder);
  RemoveFilter(mux);
  Release(filterGraph);
  Release(captureBuilder);
}
