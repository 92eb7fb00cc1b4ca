/*
 * Holds a table of driver controls and turns their current values into the crop and the image
 * settings of each captured frame. A set() checks and stores a value; capture() takes a consistent
 * snapshot of source, settings and viewport under the mutex, then renders and processes the
 * picture outside it. The table is built from defaultControls() and its keys never change
 * afterwards, which the lookups for imaging rely on. Methods ending in Locked expect the caller to
 * hold the mutex.
 */
#include "hardware/camera/camera_sensor.h"

#include <algorithm>

#include "hardware/camera/synthetic_scene.h"

namespace kelo::hw {

namespace {

constexpr int32_t kBothFlags = CameraSensor::kFlagAuto | CameraSensor::kFlagManual;

}  // namespace

const std::vector<FrameSize>& CameraSensor::defaultVideoSizes() {
  static const std::vector<FrameSize> sizes = {{320, 240}, {176, 144}, {128, 96}, {160, 120}, {80, 60}};
  return sizes;
}

const std::vector<FrameSize>& CameraSensor::defaultStillSizes() {
  static const std::vector<FrameSize> sizes = {{1600, 1200}, {1280, 960}, {640, 480},
                                               {320, 240},   {160, 120},  {80, 60}};
  return sizes;
}

// Builds a fresh table for the constructor and for resetControls(). Each entry steps by 1, accepts
// both flags, starts at its default and carries no refusal. Only white balance starts with the
// automatic flag.
std::map<CameraSensor::Key, CameraSensor::Control> CameraSensor::defaultControls() {
  const auto control = [](int32_t minimum, int32_t maximum, int32_t defaultValue, int32_t defaultFlags) {
    return Control{{minimum, maximum, 1, defaultValue, kBothFlags}, {defaultValue, defaultFlags}, 0};
  };
  using G = ControlGroup;
  return {
      {{G::Camera, kZoom}, control(100, 400, 100, kFlagManual)},
      {{G::Camera, kFocus}, control(0, 255, 0, kFlagManual)},
      {{G::Camera, kMacro}, control(1, 2, 1, kFlagManual)},
      {{G::Camera, kEffect}, control(1, 5, 1, kFlagManual)},
      {{G::Camera, kMainsFrequency}, control(1, 2, 1, kFlagManual)},
      {{G::Camera, kMetering}, control(1, 3, 1, kFlagManual)},
      {{G::Camera, kCaptureState}, control(0, 0x7FFFFFFF, 0, kFlagManual)},
      {{G::VideoProcessing, kBrightness}, control(-10, 10, 0, kFlagManual)},
      {{G::VideoProcessing, kContrast}, control(-10, 10, 0, kFlagManual)},
      {{G::VideoProcessing, kSharpness}, control(-10, 10, 0, kFlagManual)},
      {{G::VideoProcessing, kWhiteBalance}, control(0, 6, 0, kFlagAuto)},
      {{G::VideoProcessing, kScene}, control(1, 3, 1, kFlagManual)},
  };
}

CameraSensor::CameraSensor()
    : source_(std::make_shared<SyntheticScene>()),
      controls_(defaultControls()),
      videoSizes_(defaultVideoSizes()),
      stillSizes_(defaultStillSizes()) {}

std::shared_ptr<CameraSource> CameraSensor::source() const {
  std::lock_guard lock(mutex_);
  return source_;
}

void CameraSensor::setSource(std::shared_ptr<CameraSource> source) {
  // Null selects the synthetic scene, so source_ is never null and capture() and viewport() can
  // use it unchecked.
  if (!source) source = std::make_shared<SyntheticScene>();
  std::lock_guard lock(mutex_);
  source_ = std::move(source);
}

int32_t CameraSensor::set(ControlGroup group, int32_t property, int32_t value, int32_t flags) {
  std::lock_guard lock(mutex_);
  const auto it = controls_.find({group, property});
  if (it == controls_.end()) return kUnsupported;
  Control& control = it->second;
  // An injected refusal wins over the argument checks, so even a bad value reports the injected
  // error.
  if (control.refusal != 0) return control.refusal;
  // Exactly one flag must be given: 0 and both together (3) are rejected, although the range
  // reports 3 as the flags it supports.
  if (flags != kFlagAuto && flags != kFlagManual) return kInvalidArgument;
  // Checked under the automatic flag too, so the stored value is within its range whichever flag
  // is set.
  if (value < control.range.minimum || value > control.range.maximum) return kInvalidArgument;
  control.current = {value, flags};
  // Only sets that passed every check get here; refused and invalid ones leave no trace in the
  // history.
  sets_.push_back({group, property, value, flags});
  if (sets_.size() > kSetHistory) sets_.pop_front();
  return 0;
}

int32_t CameraSensor::get(ControlGroup group, int32_t property, ControlValue& out) const {
  std::lock_guard lock(mutex_);
  const auto it = controls_.find({group, property});
  if (it == controls_.end()) return kUnsupported;
  out = it->second.current;
  return 0;
}

int32_t CameraSensor::range(ControlGroup group, int32_t property, ControlRange& out) const {
  std::lock_guard lock(mutex_);
  const auto it = controls_.find({group, property});
  if (it == controls_.end()) return kUnsupported;
  out = it->second.range;
  return 0;
}

std::vector<ControlSet> CameraSensor::sets() const {
  std::lock_guard lock(mutex_);
  return {sets_.begin(), sets_.end()};
}

void CameraSensor::resetControls() {
  std::lock_guard lock(mutex_);
  // Replacing the whole table also lifts any refusal set by refuse().
  controls_ = defaultControls();
  sets_.clear();
}

void CameraSensor::refuse(ControlGroup group, int32_t property, int32_t error) {
  std::lock_guard lock(mutex_);
  const auto it = controls_.find({group, property});
  // A property the driver does not have is ignored: set() already answers kUnsupported for it.
  if (it != controls_.end()) it->second.refusal = error;
}

std::vector<FrameSize> CameraSensor::videoSizes() const {
  std::lock_guard lock(mutex_);
  return videoSizes_;
}

std::vector<FrameSize> CameraSensor::stillSizes() const {
  std::lock_guard lock(mutex_);
  return stillSizes_;
}

void CameraSensor::setVideoSizes(std::vector<FrameSize> sizes) {
  std::lock_guard lock(mutex_);
  videoSizes_ = std::move(sizes);
}

void CameraSensor::setStillSizes(std::vector<FrameSize> sizes) {
  std::lock_guard lock(mutex_);
  stillSizes_ = std::move(sizes);
}

int CameraSensor::panelQuarterTurns() const {
  std::lock_guard lock(mutex_);
  return panelQuarterTurns_;
}

void CameraSensor::setPanelQuarterTurns(int turns) {
  std::lock_guard lock(mutex_);
  // The remainder of a negative number is negative or zero in C++, so 4 is added before the second
  // remainder: -1 becomes 3, -4 becomes 0 and 5 becomes 1.
  panelQuarterTurns_ = ((turns % 4) + 4) % 4;
}

ImageSettings CameraSensor::imageSettingsLocked() const {
  const auto current = [this](ControlGroup group, int32_t property) {
    // at() throws on a missing key; the properties asked for below are all in defaultControls(),
    // so it finds them.
    return controls_.at({group, property}).current;
  };
  using G = ControlGroup;
  ImageSettings settings;
  settings.brightness = current(G::VideoProcessing, kBrightness).value;
  settings.contrast = current(G::VideoProcessing, kContrast).value;
  settings.sharpness = current(G::VideoProcessing, kSharpness).value;
  const ControlValue whiteBalance = current(G::VideoProcessing, kWhiteBalance);
  // The automatic flag overrides the stored preset: value 3 with the automatic flag gives 0, with
  // the manual flag 3.
  settings.whiteBalance = whiteBalance.flags == kFlagAuto ? 0 : whiteBalance.value;
  settings.scene = current(G::VideoProcessing, kScene).value;
  settings.effect = static_cast<ColourEffect>(current(G::Camera, kEffect).value);
  const bool macro = current(G::Camera, kMacro).value == 2;
  const bool autoFocus = current(G::Camera, kFocus).flags == kFlagAuto;
  // Soft takes macro on (2) together with manual focus; with macro off the focus flag makes no
  // difference.
  settings.soft = macro && !autoFocus;
  return settings;
}

ImageSettings CameraSensor::imageSettings() const {
  std::lock_guard lock(mutex_);
  return imageSettingsLocked();
}

Viewport CameraSensor::viewportLocked(double sourceAspect, int width, int height) const {
  Viewport view;
  const double aspect = static_cast<double>(width) / height;
  if (aspect > sourceAspect) {
    view.height = sourceAspect / aspect;  // wider than the source: crop top and bottom
  } else {
    view.width = aspect / sourceAspect;
  }
  // The control's range starts at 100, so the divisor is at least 1 and zoom never widens the
  // crop.
  const double zoom = controls_.at({ControlGroup::Camera, kZoom}).current.value / 100.0;
  view.width /= zoom;
  view.height /= zoom;
  view.x = (1.0 - view.width) / 2;
  view.y = (1.0 - view.height) / 2;
  return view;
}

Viewport CameraSensor::viewport(int width, int height) const {
  std::lock_guard lock(mutex_);
  // aspectRatio() runs with the mutex held, here and in capture(), so a source must not call back
  // into the sensor from it.
  return viewportLocked(source_->aspectRatio(), width, height);
}

bool CameraSensor::capture(PhoneTime t, int width, int height, Frame& out) const {
  // Keeps a zero height out of the aspect ratio's division and meets render()'s demand for sizes
  // of at least 1.
  if (width < 1 || height < 1) return false;
  std::shared_ptr<CameraSource> source;
  ImageSettings settings;
  Viewport view;
  {
    // All three are taken under one lock, so a frame never mixes the crop for one source with the
    // picture of another. Rendering happens after the lock is released: a slow source does not
    // block set(), and a control changed meanwhile shows in the next frame.
    std::lock_guard lock(mutex_);
    source = source_;
    settings = imageSettingsLocked();
    view = viewportLocked(source->aspectRatio(), width, height);
  }
  if (!source->render(t, view, width, height, out)) return false;
  processImage(settings, out);
  return true;
}

}  // namespace kelo::hw
