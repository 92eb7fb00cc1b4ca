/*
 * Cuts a fractional viewport out of a picture as whole pixels and has libswscale resample that
 * crop. The swscale context is kept between calls, so frames of unchanged geometry skip its setup.
 */
#include "hardware/camera/frame_scaler.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libswscale/swscale.h>
}

namespace kelo::hw {

FrameScaler::~FrameScaler() { sws_freeContext(context_); }

bool FrameScaler::scale(const Frame& source, const Viewport& view, int width, int height, Frame& out) {
  if (width < 1 || height < 1 || source.width < 1 || source.height < 1) return false;
  // Stops at source.width - 1 so that the crop keeps at least one column: of 640 columns, x = 0.25
  // and width = 0.5 give left 160 and cropWidth 320.
  const int left = std::clamp(static_cast<int>(std::lround(view.x * source.width)), 0, source.width - 1);
  const int top = std::clamp(static_cast<int>(std::lround(view.y * source.height)), 0, source.height - 1);
  const int cropWidth = std::clamp(static_cast<int>(std::lround(view.width * source.width)), 1, source.width - left);
  const int cropHeight =
      std::clamp(static_cast<int>(std::lround(view.height * source.height)), 1, source.height - top);

  // Area averaging when shrinking keeps fine detail from aliasing; bicubic
  // when enlarging (a zoomed-in crop).
  const int flags = (cropWidth >= width && cropHeight >= height) ? SWS_AREA : SWS_BICUBIC;
  // Frees the old context when the sizes or filter differ, so the result must replace context_
  // even when it is null.
  context_ = sws_getCachedContext(context_, cropWidth, cropHeight, AV_PIX_FMT_RGB24, width, height, AV_PIX_FMT_RGB24,
                                  flags, nullptr, nullptr, nullptr);
  if (context_ == nullptr) return false;
  out.reshape(width, height);
  // The crop is only a pointer offset; the full picture's stride still steps from row to row.
  const uint8_t* sourcePlanes[1] = {source.rgb.data() + static_cast<size_t>(top) * source.stride() +
                                    static_cast<size_t>(left) * 3};
  const int sourceStrides[1] = {static_cast<int>(source.stride())};
  uint8_t* targetPlanes[1] = {out.rgb.data()};
  const int targetStrides[1] = {static_cast<int>(out.stride())};
  return sws_scale(context_, sourcePlanes, sourceStrides, 0, cropHeight, targetPlanes, targetStrides) == height;
}

}  // namespace kelo::hw
