// The camera's capture filter (CLSID_VideoCapture): the camera driver "CAM1:"
// over the phone's camera sensor.
//
//   IPersistPropertyBag::Load reads "VCapName" (VT_BSTR), the driver's device
//   name; the filter streams only once a known device is loaded.
//   Output pins, in order: "Capture" (PIN_CATEGORY_CAPTURE, I420 at the video
//   sizes) and "Still" (PIN_CATEGORY_STILL, RGB24 at the still sizes), each with
//   IAMStreamConfig (128-byte VIDEO_STREAM_CONFIG_CAPS) and IAMStreamControl.
//   IAMCameraControl and IAMVideoProcAmp pass the driver's properties to the
//   sensor (hardware/camera/camera_sensor.h lists them), so they change the
//   frames. IAMVideoControl::SetMode(still pin, VideoControlFlag_Trigger)
//   renders one picture at the still format and delivers it on the still pin
//   from a thread of the filter.
//
// While running, the capture pin delivers a frame every AvgTimePerFrame of the
// phone's clock (30 a second by default), stamped with its stream time; the
// frame shows the sensor's picture at that phone time.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "dshow/capture/trigger_thread.h"
#include "dshow/filter_base.h"
#include "hardware/camera/camera_sensor.h"
#include "hardware/program_memory.h"

namespace kelo::dshow {

// The camera driver's device name, as FindFirstDevice reports it.
inline constexpr const char16_t* kCameraDeviceName = u"CAM1:";
// 30 frames a second.
inline constexpr REFERENCE_TIME kCameraFrameTime = 333'333;

class VideoCaptureFilter;

// A video output pin of the camera.
class CameraPin final : public OutputPin, public IAMStreamConfig {
 public:
  enum class Kind { Capture, Still };
  struct Format {
    int width = 0;
    int height = 0;
    REFERENCE_TIME frameTime = kCameraFrameTime;
  };

  CameraPin(VideoCaptureFilter& filter, Kind kind);

  KELO_DSHOW_FORWARD_IUNKNOWN(OutputPin)

  // IAMStreamConfig. SetFormat takes a type of one of the capabilities (the
  // sample-size, compression and bit-rate fields are not checked) and, for the
  // capture pin, an AvgTimePerFrame from kCameraFrameTime to 10 s (0: the
  // default); VFW_E_INVALIDMEDIATYPE otherwise. While connected only the
  // connection's own format is accepted (VFW_E_ALREADY_CONNECTED). GetFormat
  // gives the format set or connected, else the first capability.
  // GetStreamCaps: S_FALSE for an index past the list.
  HRESULT SetFormat(AM_MEDIA_TYPE* type) override;
  HRESULT GetFormat(AM_MEDIA_TYPE** type) override;
  HRESULT GetNumberOfCapabilities(int* count, int* size) override;
  HRESULT GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) override;

  Kind kind() const { return kind_; }
  // The format samples are made in.
  Format format() const;
  const GUID& subtype() const;
  // The sizes of the capabilities, from the sensor.
  std::vector<hw::FrameSize> sizes() const;

 protected:
  std::vector<MediaType> mediaTypes() const override;
  HRESULT checkMediaType(const AM_MEDIA_TYPE& type) const override;
  HRESULT onConnect(const AM_MEDIA_TYPE& type) override;
  void* findInterface(REFIID iid) override;

 private:
  std::optional<Format> parse(const AM_MEDIA_TYPE& type) const;
  MediaType typeOf(const Format& format) const;

  VideoCaptureFilter& camera_;
  const Kind kind_;
  mutable std::mutex mutex_;
  std::optional<Format> chosen_;
};

// IAMCameraControl or IAMVideoProcAmp (the same three operations) over one
// group of the sensor's controls; its IUnknown is the filter's.
template <class Interface, hw::ControlGroup Group>
class SensorControls final : public Interface {
 public:
  explicit SensorControls(VideoCaptureFilter& filter) : filter_(filter) {}
  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  // E_POINTER for a null out pointer; E_PROP_ID_UNSUPPORTED for a property the
  // driver lacks; E_INVALIDARG for a value or flags it refuses.
  HRESULT GetRange(long property, long* minimum, long* maximum, long* step, long* defaultValue, long* flags) override;
  HRESULT Set(long property, long value, long flags) override;
  HRESULT Get(long property, long* value, long* flags) override;

 private:
  VideoCaptureFilter& filter_;
};

class VideoCaptureFilter final : public BaseFilter, public IPersistPropertyBag, public IAMVideoControl {
 public:
  explicit VideoCaptureFilter(Phone& phone);

  KELO_DSHOW_FORWARD_IUNKNOWN(BaseFilter)
  HRESULT GetClassID(CLSID* classId) override { return BaseFilter::GetClassID(classId); }

  // IPersistPropertyBag. Load: E_POINTER without a bag; the bag's failure when
  // it has no "VCapName"; E_INVALIDARG when that is no VT_BSTR;
  // HRESULT_FROM_WIN32(ERROR_DEV_NOT_EXIST) for a device other than the camera
  // driver's; E_UNEXPECTED when a device is loaded already. InitNew and Save:
  // E_NOTIMPL (the camera needs its device name).
  HRESULT InitNew() override;
  HRESULT Load(IPropertyBag* bag, IErrorLog* errorLog) override;
  HRESULT Save(IPropertyBag* bag, BOOL clearDirty, BOOL saveAllProperties) override;

  // IAMVideoControl. The still pin's only mode is VideoControlFlag_Trigger, the
  // capture pin has none (E_INVALIDARG for other flags or another pin). A
  // trigger needs the filter paused or running (VFW_E_WRONG_STATE) and the still
  // pin connected (VFW_E_NOT_CONNECTED); it returns at once and the picture
  // follows on the filter's thread.
  HRESULT GetCaps(IPin* pin, long* caps) override;
  HRESULT SetMode(IPin* pin, long mode) override;
  HRESULT GetMode(IPin* pin, long* mode) override;
  HRESULT GetCurrentActualFrameRate(IPin* pin, LONGLONG* interval) override;
  HRESULT GetMaxAvailableFrameRate(IPin* pin, long index, SIZE dimensions, LONGLONG* interval) override;
  HRESULT GetFrameRateList(IPin* pin, long index, SIZE dimensions, long* count, LONGLONG** intervals) override;

  hw::CameraSensor& sensor() const { return sensor_; }
  CameraPin& capturePin() const { return *capture_; }
  CameraPin& stillPin() const { return *still_; }
  bool deviceLoaded() const { return loaded_.load(std::memory_order_acquire); }

 protected:
  ~VideoCaptureFilter() override;
  HRESULT onPause(FILTER_STATE from) override;
  HRESULT onRun(REFERENCE_TIME start) override;
  void onStop() override;
  void* findInterface(REFIID iid) override;

 private:
  // The frame buffers of the connected pins, taken from the phone's program
  // memory when streaming starts and given back when it stops.
  uint64_t bufferBytes() const;
  bool streamFrame(Duration due);
  void shootStill();
  CameraPin* pinOf(IPin* pin) const;

  hw::CameraSensor& sensor_;
  hw::ProgramMemory& memory_;
  uint64_t buffersTaken_ = 0;  // bytes held while paused or running
  CameraPin* capture_ = nullptr;
  CameraPin* still_ = nullptr;
  SensorControls<IAMCameraControl, hw::ControlGroup::Camera> cameraControl_;
  SensorControls<IAMVideoProcAmp, hw::ControlGroup::VideoProcessing> videoProcAmp_;
  std::atomic<bool> loaded_{false};
  StreamingThread streaming_;
  TriggerThread stills_;
  // The streaming thread's own.
  bool firstFrame_ = true;
  hw::Frame frame_;
  MediaSample sample_;
};

}  // namespace kelo::dshow
