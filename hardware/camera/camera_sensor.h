// The phone's camera: a picture source behind the camera driver's controls and
// image processing. The capture filter renders every frame through capture();
// the simulator and tests choose the source and can make the driver refuse a
// control or offer fewer sizes.
//
// Controls, by the property numbers of the camera-control and video-processing
// interfaces (flags: 1 automatic, 2 manual; every control takes either):
//
//   camera control        range            default  effect
//   3  zoom               100..400         100      centre crop of 100/value
//   6  focus              0..255           0        auto flag: the lens is focused on the scene;
//                                                   manual: the lens stays where macro puts it
//   11 macro              1 off, 2 on      1        on focuses close: the scene is soft unless
//                                                   focus is automatic
//   12 colour effect      1..5             1        normal, mono, sepia, negative, cool tint
//   13 mains frequency    1 50 Hz, 2 60 Hz 1        remembered
//   15 metering           1..3             1        remembered (centre, average, spot)
//   16 capture state      0..0x7FFFFFFF    0        remembered (the driver's own codes)
//
//   video processing      range            default  effect
//   0  brightness         -10..10          0        adds 10 levels a step
//   1  contrast           -10..10          0        slope (10 + value) / 10 about mid grey
//   4  sharpness          -10..10          0        negative blurs, positive sharpens
//   7  white balance      0..6             0        0 (or the auto flag) automatic; presets
//                                                   1..6 shift colour (kWhiteBalanceGains)
//   11 scene              1..3             1        auto, night (brighter), snow (darker)
//
// Results are HRESULT values: 0 for success, kUnsupported for a property the
// driver does not have, kInvalidArgument for a value or flags outside the
// range, or the error a test made the driver refuse with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "hardware/camera/camera_source.h"
#include "hardware/camera/frame.h"
#include "hardware/camera/image_processor.h"

namespace kelo::hw {

enum class ControlGroup { Camera, VideoProcessing };

struct ControlRange {
  int32_t minimum = 0;
  int32_t maximum = 0;
  int32_t step = 1;
  int32_t defaultValue = 0;
  int32_t flags = 0;  // the flags the control accepts (1 auto | 2 manual)
  bool operator==(const ControlRange&) const = default;
};

struct ControlValue {
  int32_t value = 0;
  int32_t flags = 0;
  bool operator==(const ControlValue&) const = default;
};

// One accepted Set, for tests that check what the driver was told.
struct ControlSet {
  ControlGroup group;
  int32_t property;
  int32_t value;
  int32_t flags;
  bool operator==(const ControlSet&) const = default;
};

// Thread-safe.
class CameraSensor {
 public:
  // Camera control properties.
  static constexpr int32_t kZoom = 3;
  static constexpr int32_t kFocus = 6;
  static constexpr int32_t kMacro = 11;
  static constexpr int32_t kEffect = 12;
  static constexpr int32_t kMainsFrequency = 13;
  static constexpr int32_t kMetering = 15;
  static constexpr int32_t kCaptureState = 16;
  // Video processing properties.
  static constexpr int32_t kBrightness = 0;
  static constexpr int32_t kContrast = 1;
  static constexpr int32_t kSharpness = 4;
  static constexpr int32_t kWhiteBalance = 7;
  static constexpr int32_t kScene = 11;

  static constexpr int32_t kFlagAuto = 1;
  static constexpr int32_t kFlagManual = 2;

  static constexpr int32_t kInvalidArgument = static_cast<int32_t>(0x80070057);
  static constexpr int32_t kUnsupported = static_cast<int32_t>(0x80070490);

  // The most recent accepted sets kept by sets().
  static constexpr size_t kSetHistory = 256;

  // The formats the driver offers, in the order its capabilities list them.
  static const std::vector<FrameSize>& defaultVideoSizes();
  static const std::vector<FrameSize>& defaultStillSizes();
  static constexpr int kFramesPerSecond = 30;

  // Starts with the synthetic scene and every control at its default.
  CameraSensor();

  // The picture source; never null. Replacing it takes effect at the next frame.
  std::shared_ptr<CameraSource> source() const;
  void setSource(std::shared_ptr<CameraSource> source);

  int32_t set(ControlGroup group, int32_t property, int32_t value, int32_t flags);
  int32_t get(ControlGroup group, int32_t property, ControlValue& out) const;
  int32_t range(ControlGroup group, int32_t property, ControlRange& out) const;
  // The accepted sets, oldest first (at most kSetHistory).
  std::vector<ControlSet> sets() const;
  // Puts every control back to its default and forgets the history.
  void resetControls();

  // Fault injection: set() of this property fails with error (a failure
  // HRESULT) until the refusal is lifted with error 0. get() and range() still
  // answer.
  void refuse(ControlGroup group, int32_t property, int32_t error);

  std::vector<FrameSize> videoSizes() const;
  std::vector<FrameSize> stillSizes() const;
  // For tests: a driver that offers fewer (or other) sizes.
  void setVideoSizes(std::vector<FrameSize> sizes);
  void setStillSizes(std::vector<FrameSize> sizes);

  // How the camera module is fitted against the panel: the clockwise quarter
  // turns (0..3) that the preview path adds to the rotation code it is given.
  // The module of some models sits a half turn from the others', so the same
  // code shows the preview the way up that model's screen layout is drawn.
  // Stills and clips are not affected: the sensor's pictures stand upright.
  int panelQuarterTurns() const;
  void setPanelQuarterTurns(int turns);

  // The settings that the next frame is processed with.
  ImageSettings imageSettings() const;
  // The viewport of the source for a frame of width x height: the centred
  // crop of the frame's aspect ratio, shrunk by the zoom.
  Viewport viewport(int width, int height) const;

  // Renders the frame at phone time t through the zoom and the image
  // processing. False when the source gives no picture.
  bool capture(PhoneTime t, int width, int height, Frame& out) const;

 private:
  struct Control {
    ControlRange range;
    ControlValue current;
    int32_t refusal = 0;
  };
  using Key = std::pair<ControlGroup, int32_t>;
  static std::map<Key, Control> defaultControls();
  ImageSettings imageSettingsLocked() const;
  Viewport viewportLocked(double sourceAspect, int width, int height) const;

  mutable std::mutex mutex_;
  std::shared_ptr<CameraSource> source_;
  std::map<Key, Control> controls_;
  std::deque<ControlSet> sets_;
  std::vector<FrameSize> videoSizes_;
  std::vector<FrameSize> stillSizes_;
  int panelQuarterTurns_ = 0;
};

}  // namespace kelo::hw
