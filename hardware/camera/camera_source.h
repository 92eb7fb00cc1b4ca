// What a camera sensor looks at: a picture source behind the sensor's image
// processing. The synthetic scene is the default; a V4L2 webcam, an image file
// and a video file can take its place.
#pragma once

#include <string>

#include "hardware/camera/frame.h"

namespace kelo::hw {

class CameraSource {
 public:
  virtual ~CameraSource() = default;

  // What the source shows, for messages ("synthetic", "image:photo.jpg", ...).
  virtual std::string description() const = 0;

  // The aspect ratio (width / height) of the full field of view.
  virtual double aspectRatio() const = 0;

  // Renders the viewport of the field of view at the phone time t into a frame
  // of width x height (both at least 1). Sources that follow time (the scene, a
  // video) give the same frame for the same time and viewport on every call;
  // a webcam gives its latest picture. False when no picture could be made; out
  // is then unspecified. Thread-safe: calls from several threads are
  // serialised by the source.
  virtual bool render(PhoneTime t, const Viewport& view, int width, int height, Frame& out) = 0;
};

}  // namespace kelo::hw
