// Crops a viewport out of an RGB24 picture and scales it to a frame size with
// libswscale. Used by the sources that hold a picture of their own (files, a
// webcam).
#pragma once

#include <cstdint>

#include "hardware/camera/frame.h"

struct SwsContext;

namespace kelo::hw {

// Not thread-safe: one per source, used under the source's lock.
class FrameScaler {
 public:
  FrameScaler() = default;
  ~FrameScaler();
  FrameScaler(const FrameScaler&) = delete;
  FrameScaler& operator=(const FrameScaler&) = delete;

  // The viewport of source (RGB24, stride source.stride()) scaled to
  // width x height. False when swscale refuses the sizes.
  bool scale(const Frame& source, const Viewport& view, int width, int height, Frame& out);

 private:
  SwsContext* context_ = nullptr;
};

}  // namespace kelo::hw
