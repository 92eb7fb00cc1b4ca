/*
 * Presents the phone's camera as a DirectShow filter with a capture pin for video and a still pin
 * for triggered pictures, both fed by one sensor. Each pin negotiates a format among the sizes the
 * sensor offers and remembers it under its mutex; the filter reads it back to size buffers,
 * capture and stamp samples. Loading the device must come first, then leaving the stopped state
 * reserves program memory, running starts the periodic thread, and stopping ends both threads
 * before the memory goes back. Stills run on a thread of their own, and the camera controls pass
 * through to the sensor.
 */
#include "dshow/capture/video_capture.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dshow/capture/frame_formats.h"
#include "kernel/kernel.h"
#include "phone/phone.h"
#include "power/device_services.h"

namespace kelo::dshow {

namespace {

// Ten seconds in units of 100 ns, the longest frame time a capture format may ask for.
constexpr REFERENCE_TIME kSlowestFrameTime = 10 * 10'000'000;

// A long can be 64 bits wide while the sensor takes 32. Without this test, 2^32 + 1 would be cut
// to 1 and reach another property.
bool fitsLong32(long value) { return value >= INT32_MIN && value <= INT32_MAX; }

}  // namespace

// ---- CameraPin ---------------------------------------------------------------------

CameraPin::CameraPin(VideoCaptureFilter& filter, Kind kind)
    : OutputPin(filter, kind == Kind::Capture ? u"Capture" : u"Still",
                kind == Kind::Capture ? &PIN_CATEGORY_CAPTURE : &PIN_CATEGORY_STILL),
      camera_(filter),
      kind_(kind) {}

const GUID& CameraPin::subtype() const { return kind_ == Kind::Capture ? MEDIASUBTYPE_I420 : MEDIASUBTYPE_RGB24; }

// The driver's order is kept. The indexes given to GetStreamCaps and GetMaxAvailableFrameRate
// count in this filtered list, not in the driver's.
std::vector<hw::FrameSize> CameraPin::sizes() const {
  // A size the driver lists that is empty, or odd for I420 (which halves both
  // dimensions for chroma), cannot be delivered and is not offered.
  const bool capture = kind_ == Kind::Capture;
  std::vector<hw::FrameSize> sizes;
  for (const hw::FrameSize& size : capture ? camera_.sensor().videoSizes() : camera_.sensor().stillSizes()) {
    if (size.width <= 0 || size.height <= 0) continue;
    if (capture && (size.width % 2 != 0 || size.height % 2 != 0)) continue;
    sizes.push_back(size);
  }
  return sizes;
}

MediaType CameraPin::typeOf(const Format& format) const {
  return MediaType::video(subtype(), format.width, format.height, format.frameTime);
}

std::optional<CameraPin::Format> CameraPin::parse(const AM_MEDIA_TYPE& type) const {
  // The length and pointer tests must precede the copy below, which reads a whole VIDEOINFOHEADER.
  if (type.majortype != MEDIATYPE_Video || type.subtype != subtype() || type.formattype != FORMAT_VideoInfo ||
      type.cbFormat < sizeof(VIDEOINFOHEADER) || type.pbFormat == nullptr)
    return std::nullopt;
  VIDEOINFOHEADER info;
  std::memcpy(&info, type.pbFormat, sizeof(info));
  const BITMAPINFOHEADER& bmi = info.bmiHeader;
  // Stills are top-down RGB (negative height); I420 is top-down either way.
  if (kind_ == Kind::Still && bmi.biHeight >= 0) return std::nullopt;
  Format format;
  format.width = bmi.biWidth;
  format.height = std::abs(bmi.biHeight);
  bool offered = false;
  for (const hw::FrameSize& size : sizes()) offered = offered || (size.width == format.width && size.height == format.height);
  if (!offered) return std::nullopt;
  // A frame time of zero names no rate and leaves the value Format starts with. The still pin
  // ignores the field altogether.
  if (kind_ == Kind::Capture && info.AvgTimePerFrame != 0) {
    if (info.AvgTimePerFrame < kCameraFrameTime || info.AvgTimePerFrame > kSlowestFrameTime) return std::nullopt;
    format.frameTime = info.AvgTimePerFrame;
  }
  return format;
}

// The format set or agreed on wins; otherwise it is the first offered size at the camera's frame
// time. With no size at all the result is an empty Format, which GetFormat recognises by its zero
// width.
CameraPin::Format CameraPin::format() const {
  {
    std::lock_guard lock(mutex_);
    if (chosen_) return *chosen_;
  }
  const auto offered = sizes();
  if (offered.empty()) return {};
  return {offered.front().width, offered.front().height, kCameraFrameTime};
}

std::vector<MediaType> CameraPin::mediaTypes() const {
  std::vector<MediaType> types;
  {
    // A chosen format is offered alone, which holds the connection to it; otherwise there is one
    // type for each size.
    std::lock_guard lock(mutex_);
    if (chosen_) {
      types.push_back(typeOf(*chosen_));
      return types;
    }
  }
  for (const hw::FrameSize& size : sizes()) types.push_back(typeOf({size.width, size.height, kCameraFrameTime}));
  return types;
}

HRESULT CameraPin::checkMediaType(const AM_MEDIA_TYPE& type) const {
  const auto format = parse(type);
  if (!format) return VFW_E_TYPE_NOT_ACCEPTED;
  std::lock_guard lock(mutex_);
  // Once a format is set, the pin connects only in that format.
  if (chosen_ && (chosen_->width != format->width || chosen_->height != format->height)) return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT CameraPin::onConnect(const AM_MEDIA_TYPE& type) {
  const auto format = parse(type);
  if (!format) return VFW_E_TYPE_NOT_ACCEPTED;
  std::lock_guard lock(mutex_);
  // Replaces what SetFormat stored, so streaming uses the frame time of the agreed type.
  chosen_ = format;
  return S_OK;
}

void* CameraPin::findInterface(REFIID iid) {
  if (iid == IID_IAMStreamConfig) return static_cast<IAMStreamConfig*>(this);
  return OutputPin::findInterface(iid);
}

HRESULT CameraPin::SetFormat(AM_MEDIA_TYPE* type) {
  if (!type) return E_POINTER;
  if (filter().state() != State_Stopped) return VFW_E_NOT_STOPPED;
  const auto format = parse(*type);
  if (!format) return VFW_E_INVALIDMEDIATYPE;
  // While connected, the current format is accepted again without effect and a different one is
  // refused, since the peer has agreed to the current one.
  if (isConnected()) {
    // The local variable hides the method of the same name, hence this->.
    const Format current = this->format();
    if (current.width != format->width || current.height != format->height || current.frameTime != format->frameTime)
      return VFW_E_ALREADY_CONNECTED;
    return S_OK;
  }
  std::lock_guard lock(mutex_);
  chosen_ = format;
  return S_OK;
}

HRESULT CameraPin::GetFormat(AM_MEDIA_TYPE** type) {
  if (!type) return E_POINTER;
  const Format current = format();
  // Tested before a type is built, so the caller gets an error and not a type for a 0 x 0 picture.
  if (current.width == 0) return VFW_E_NOT_CONNECTED;  // a driver that offers no size
  *type = typeOf(current).createCopy();
  return *type ? S_OK : E_OUTOFMEMORY;
}

HRESULT CameraPin::GetNumberOfCapabilities(int* count, int* size) {
  if (!count || !size) return E_POINTER;
  *count = static_cast<int>(sizes().size());
  *size = sizeof(VIDEO_STREAM_CONFIG_CAPS);
  return S_OK;
}

HRESULT CameraPin::GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) {
  if (!type || !caps) return E_POINTER;
  const auto offered = sizes();
  if (index < 0) return E_INVALIDARG;
  // S_FALSE tells a caller counting upwards that the list has ended; a negative index is an error
  // instead.
  if (static_cast<size_t>(index) >= offered.size()) return S_FALSE;
  const hw::FrameSize size = offered[static_cast<size_t>(index)];
  const MediaType media = typeOf({size.width, size.height, kCameraFrameTime});
  VIDEO_STREAM_CONFIG_CAPS config{};
  config.guid = FORMAT_VideoInfo;
  config.InputSize = {size.width, size.height};
  // The minimum and maximum sizes are equal because the pin neither crops nor scales: each entry
  // stands for one exact size.
  config.MinCroppingSize = config.MaxCroppingSize = config.InputSize;
  config.MinOutputSize = config.MaxOutputSize = config.InputSize;
  config.CropGranularityX = config.CropGranularityY = 1;
  config.OutputGranularityX = config.OutputGranularityY = 1;
  config.MinFrameInterval = kCameraFrameTime;
  config.MaxFrameInterval = kind_ == Kind::Capture ? kSlowestFrameTime : kCameraFrameTime;
  const LONG bitsPerFrame = static_cast<LONG>(media->lSampleSize * 8);
  // The longest interval gives the lowest rate. A frame of 921,600 bits every 10 s makes 92,160
  // bits per second. The product is taken in 64 bits, as it passes 32 bits long before the
  // division.
  config.MinBitsPerSecond = static_cast<LONG>(int64_t{bitsPerFrame} * 10'000'000 / config.MaxFrameInterval);
  config.MaxBitsPerSecond = static_cast<LONG>(int64_t{bitsPerFrame} * 10'000'000 / config.MinFrameInterval);
  // The caller's buffer must have the size GetNumberOfCapabilities reports, since that many bytes
  // are written.
  std::memcpy(caps, &config, sizeof(config));
  *type = media.createCopy();
  return *type ? S_OK : E_OUTOFMEMORY;
}

// ---- SensorControls ----------------------------------------------------------------

template <class Interface, hw::ControlGroup Group>
HRESULT SensorControls<Interface, Group>::QueryInterface(REFIID iid, void** object) {
  // Identity and lifetime are the filter's: a reference to a control object keeps the whole filter
  // alive, and a query from it reaches the filter's other interfaces.
  return filter_.QueryInterface(iid, object);
}

template <class Interface, hw::ControlGroup Group>
ULONG SensorControls<Interface, Group>::AddRef() {
  return filter_.AddRef();
}

template <class Interface, hw::ControlGroup Group>
ULONG SensorControls<Interface, Group>::Release() {
  return filter_.Release();
}

template <class Interface, hw::ControlGroup Group>
HRESULT SensorControls<Interface, Group>::GetRange(long property, long* minimum, long* maximum, long* step,
                                                   long* defaultValue, long* flags) {
  if (!minimum || !maximum || !step || !defaultValue || !flags) return E_POINTER;
  if (!fitsLong32(property)) return E_PROP_ID_UNSUPPORTED;
  hw::ControlRange range;
  const int32_t result = filter_.sensor().range(Group, static_cast<int32_t>(property), range);
  // The sensor's own code goes back unchanged, and the caller's variables are written only on
  // success.
  if (result != 0) return result;
  *minimum = range.minimum, *maximum = range.maximum, *step = range.step;
  *defaultValue = range.defaultValue, *flags = range.flags;
  return S_OK;
}

template <class Interface, hw::ControlGroup Group>
HRESULT SensorControls<Interface, Group>::Set(long property, long value, long flags) {
  if (!fitsLong32(property)) return E_PROP_ID_UNSUPPORTED;
  // An oversized value is a bad argument, while an oversized property is one the sensor cannot
  // have, hence the two codes.
  if (!fitsLong32(value) || !fitsLong32(flags)) return E_INVALIDARG;
  return filter_.sensor().set(Group, static_cast<int32_t>(property), static_cast<int32_t>(value),
                              static_cast<int32_t>(flags));
}

template <class Interface, hw::ControlGroup Group>
HRESULT SensorControls<Interface, Group>::Get(long property, long* value, long* flags) {
  if (!value || !flags) return E_POINTER;
  if (!fitsLong32(property)) return E_PROP_ID_UNSUPPORTED;
  hw::ControlValue current;
  const int32_t result = filter_.sensor().get(Group, static_cast<int32_t>(property), current);
  if (result != 0) return result;
  *value = current.value, *flags = current.flags;
  return S_OK;
}

// ---- VideoCaptureFilter ---------------------------------------------------------------

VideoCaptureFilter::VideoCaptureFilter(Phone& phone)
    : BaseFilter(phone, CLSID_VideoCapture),
      sensor_(DeviceServices::of(phone).hardware().camera()),
      memory_(DeviceServices::of(phone).hardware().programMemory()),
      cameraControl_(*this),
      videoProcAmp_(*this),
      streaming_(phone),
      stills_(phone, [this] { shootStill(); }) {
  capture_ = addPin<CameraPin>(*this, CameraPin::Kind::Capture);
  still_ = addPin<CameraPin>(*this, CameraPin::Kind::Still);
}

VideoCaptureFilter::~VideoCaptureFilter() {
  // Both threads run jobs that use this object, so they must end before its members go. After a
  // normal stop buffersTaken_ is already zero and nothing is given back twice.
  streaming_.stop();
  stills_.stop();
  memory_.give(buffersTaken_);
}

void* VideoCaptureFilter::findInterface(REFIID iid) {
  // The casts matter: the result travels as void*, so it must already point at the requested
  // interface's part of the object. The two control interfaces are members, not bases.
  if (iid == IID_IPersistPropertyBag) return static_cast<IPersistPropertyBag*>(this);
  if (iid == IID_IAMVideoControl) return static_cast<IAMVideoControl*>(this);
  if (iid == IID_IAMCameraControl) return static_cast<IAMCameraControl*>(&cameraControl_);
  if (iid == IID_IAMVideoProcAmp) return static_cast<IAMVideoProcAmp*>(&videoProcAmp_);
  return BaseFilter::findInterface(iid);
}

HRESULT VideoCaptureFilter::InitNew() { return E_NOTIMPL; }

HRESULT VideoCaptureFilter::Save(IPropertyBag*, BOOL, BOOL) { return E_NOTIMPL; }

HRESULT VideoCaptureFilter::Load(IPropertyBag* bag, IErrorLog* errorLog) {
  if (!bag) return E_POINTER;
  // One filter stands for one device, so a second Load after a successful one is refused. A failed
  // Load leaves the flag unset and can be repeated.
  if (deviceLoaded()) return E_UNEXPECTED;
  VARIANT name;
  VariantInit(&name);
  const HRESULT read = bag->Read(u"VCapName", &name, errorLog);
  if (FAILED(read)) return read;
  HRESULT result = S_OK;
  if (name.vt != VT_BSTR || name.bstrVal == nullptr) {
    result = E_INVALIDARG;
  } else {
    // The length comes from the BSTR itself, so a name with characters after an embedded zero does
    // not match.
    const std::u16string device(name.bstrVal, SysStringLen(name.bstrVal));
    result = device == kCameraDeviceName ? S_OK : HRESULT_FROM_WIN32(ERROR_DEV_NOT_EXIST);
  }
  // Reached for a wrong type and a wrong name as well, so the variant is released on each of these
  // paths; the name was copied out before.
  VariantClear(&name);
  if (SUCCEEDED(result)) loaded_.store(true, std::memory_order_release);
  return result;
}

// Compares interface pointers, so a pin of another filter gives null, which the callers turn into
// E_INVALIDARG.
CameraPin* VideoCaptureFilter::pinOf(IPin* pin) const {
  if (pin == static_cast<IPin*>(capture_)) return capture_;
  if (pin == static_cast<IPin*>(still_)) return still_;
  return nullptr;
}

HRESULT VideoCaptureFilter::GetCaps(IPin* pin, long* caps) {
  if (!pin || !caps) return E_POINTER;
  CameraPin* camera = pinOf(pin);
  if (!camera) return E_INVALIDARG;
  *caps = camera == still_ ? VideoControlFlag_Trigger : 0;
  return S_OK;
}

HRESULT VideoCaptureFilter::SetMode(IPin* pin, long mode) {
  if (!pin) return E_POINTER;
  CameraPin* camera = pinOf(pin);
  if (!camera) return E_INVALIDARG;
  const long allowed = camera == still_ ? VideoControlFlag_Trigger : 0;
  // The capture pin allows no bits, so any mode but zero fails there, and a trigger that passes
  // this test is for the still pin.
  if (mode & ~allowed) return E_INVALIDARG;
  if (!(mode & VideoControlFlag_Trigger)) return S_OK;
  if (state() == State_Stopped) return VFW_E_WRONG_STATE;
  if (!still_->isConnected()) return VFW_E_NOT_CONNECTED;
  // S_OK means queued, not taken: the picture is made later by shootStill, which reports a failed
  // capture as a graph event.
  return stills_.trigger() ? S_OK : E_FAIL;
}

HRESULT VideoCaptureFilter::GetMode(IPin* pin, long* mode) {
  if (!pin || !mode) return E_POINTER;
  if (!pinOf(pin)) return E_INVALIDARG;
  *mode = 0;  // a trigger is an act, not a state
  return S_OK;
}

HRESULT VideoCaptureFilter::GetCurrentActualFrameRate(IPin* pin, LONGLONG* interval) {
  if (!pin || !interval) return E_POINTER;
  CameraPin* camera = pinOf(pin);
  if (!camera) return E_INVALIDARG;
  if (state() != State_Running) return VFW_E_WRONG_STATE;
  *interval = camera->format().frameTime;
  return S_OK;
}

HRESULT VideoCaptureFilter::GetMaxAvailableFrameRate(IPin* pin, long index, SIZE dimensions, LONGLONG* interval) {
  if (!pin || !interval) return E_POINTER;
  CameraPin* camera = pinOf(pin);
  if (!camera) return E_INVALIDARG;
  const auto sizes = camera->sizes();
  if (index < 0 || static_cast<size_t>(index) >= sizes.size()) return E_INVALIDARG;
  const hw::FrameSize size = sizes[static_cast<size_t>(index)];
  // The index and the dimensions must name the same entry; a size that is offered under another
  // index is refused.
  if (size.width != dimensions.cx || size.height != dimensions.cy) return E_INVALIDARG;
  *interval = kCameraFrameTime;
  return S_OK;
}

HRESULT VideoCaptureFilter::GetFrameRateList(IPin* pin, long index, SIZE dimensions, long* count,
                                             LONGLONG** intervals) {
  if (!count) return E_POINTER;
  LONGLONG fastest = 0;
  // Also checks the pin, the index and the dimensions, so the list has one entry for a valid size.
  const HRESULT result = GetMaxAvailableFrameRate(pin, index, dimensions, &fastest);
  if (FAILED(result)) return result;
  *count = 1;
  // A caller may pass null to learn the count alone. Otherwise the array is the caller's to
  // release with CoTaskMemFree.
  if (intervals) {
    *intervals = static_cast<LONGLONG*>(CoTaskMemAlloc(sizeof(LONGLONG)));
    if (!*intervals) return E_OUTOFMEMORY;
    **intervals = fastest;
  }
  return S_OK;
}

uint64_t VideoCaptureFilter::bufferBytes() const {
  // I420 frames: the capture pin keeps a few in flight, the still pin one.
  constexpr uint64_t kCaptureBuffers = 3;
  const auto frameBytes = [](const CameraPin::Format& format) {
    return uint64_t(format.width) * uint64_t(format.height) * 3 / 2;
  };
  uint64_t bytes = 0;
  // An unconnected pin needs no memory. A capture format of 176 x 144 takes 38,016 bytes a frame,
  // so 114,048 for its three buffers.
  if (capture_->isConnected()) bytes += kCaptureBuffers * frameBytes(capture_->format());
  if (still_->isConnected()) bytes += frameBytes(still_->format());
  return bytes;
}

HRESULT VideoCaptureFilter::onPause(FILTER_STATE from) {
  if (from == State_Stopped) {
    if (!deviceLoaded()) return E_UNEXPECTED;  // no device: Load first
    const uint64_t bytes = bufferBytes();
    // Taken only on leaving the stopped state, so moving between paused and running does not
    // reserve twice.
    if (!memory_.take(bytes)) return E_OUTOFMEMORY;
    // Remembered so that exactly this amount is given back, whatever the pins' formats are by
    // then.
    buffersTaken_ = bytes;
  }
  // Only the video stream halts on a pause; the still thread stays ready, as SetMode accepts
  // triggers while paused.
  if (from == State_Running) streaming_.stop();
  return S_OK;
}

HRESULT VideoCaptureFilter::onRun(REFERENCE_TIME start) {
  if (!capture_->isConnected()) return S_OK;  // nothing to stream to
  const REFERENCE_TIME frameTime = capture_->format().frameTime;
  const REFERENCE_TIME now = clockTime();
  // The first frame is due at stream time 0, or at once for a run whose start
  // has passed.
  firstFrame_ = true;
  // With a start of 5,000,000 and a clock at 2,000,000 the first frame is due at 5,000,000; with
  // the clock at 7,000,000 it is due at once.
  const Duration firstDue(start > now ? start : now);
  if (!streaming_.start(firstDue, Duration(frameTime), [this](Duration due) { return streamFrame(due); }))
    return E_FAIL;
  return S_OK;
}

void VideoCaptureFilter::onStop() {
  streaming_.stop();
  stills_.stop();
  // The threads are stopped first, so no frame is being made when the memory is returned. Zeroing
  // the amount makes a later call give back nothing.
  memory_.give(buffersTaken_);
  buffersTaken_ = 0;
}

bool VideoCaptureFilter::streamFrame(Duration due) {
  if (state() != State_Running) return false;
  const CameraPin::Format format = capture_->format();
  // The frame and the sample keep their memory from frame to frame.
  hw::Frame& frame = frame_;
  // A missed picture returns true like a delivered one and leaves firstFrame_ set, so the
  // discontinuity mark falls on the first sample that really goes out.
  if (!sensor_.capture(due, format.width, format.height, frame)) return true;  // no picture this time
  MediaSample& sample = sample_;
  toI420(frame, sample.data);
  // Stamped from the time the frame was due, not from the present, so a late thread does not shift
  // the stream's timing. For a run start of 1,000,000, a frame due at 1,500,000 starts at 500,000.
  sample.start = due.count() - runStart();
  sample.stop = sample.start + format.frameTime;
  sample.flags = MediaSample::kSyncPoint | (firstFrame_ ? MediaSample::kDiscontinuity : 0u);
  firstFrame_ = false;
  capture_->deliver(sample);
  return true;
}

void VideoCaptureFilter::shootStill() {
  // Asked again because the graph may have stopped between the trigger and this run.
  if (state() == State_Stopped) return;
  const CameraPin::Format format = still_->format();
  const REFERENCE_TIME now = clockTime();
  // Local, unlike the stream's frame_ and sample_, because the streaming thread may be filling
  // those at the same moment.
  hw::Frame frame;
  if (!sensor_.capture(Duration(now), format.width, format.height, frame)) {
    // The still image filter waits for a picture per trigger: tell the graph.
    notifyEvent(EC_ERRORABORT, E_FAIL, 0);
    return;
  }
  MediaSample sample;
  toBgr24(frame, sample.data);
  sample.start = streamTime();
  // A still has no duration of its own, so it gets the shortest span that is not empty.
  sample.stop = sample.start + 1;
  still_->deliver(sample);
}

// The member functions are defined in this source file, so the two variants in use are
// instantiated here for other units to link against.
template class SensorControls<IAMCameraControl, hw::ControlGroup::Camera>;
template class SensorControls<IAMVideoProcAmp, hw::ControlGroup::VideoProcessing>;

}  // namespace kelo::dshow
