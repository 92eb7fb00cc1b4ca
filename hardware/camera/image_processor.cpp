#include "hardware/camera/image_processor.h"

#include <algorithm>
#include <array>
#include <vector>

namespace kelo::hw {

namespace {

uint8_t clampByte(int value) { return static_cast<uint8_t>(std::clamp(value, 0, 255)); }

// A box blur of the given radius along rows and then columns, with running
// sums so its cost does not grow with the radius; the column pass walks whole
// rows at a time so it reads memory in order.
void boxBlur(const Frame& in, Frame& out, int radius) {
  const int w = in.width, h = in.height;
  const int taps = 2 * radius + 1;
  // Division by the tap count as a multiply and shift.
  const uint32_t scale = (1u << 16) / static_cast<uint32_t>(taps) + 1;
  Frame rows(w, h);
  for (int y = 0; y < h; ++y) {
    const uint8_t* src = in.pixel(0, y);
    uint8_t* dst = rows.pixel(0, y);
    for (int c = 0; c < 3; ++c) {
      uint32_t sum = 0;
      for (int k = -radius; k <= radius; ++k) sum += src[std::clamp(k, 0, w - 1) * 3 + c];
      for (int x = 0; x < w; ++x) {
        dst[x * 3 + c] = static_cast<uint8_t>((sum * scale) >> 16);
        sum += src[std::min(x + radius + 1, w - 1) * 3 + c];
        sum -= src[std::max(x - radius, 0) * 3 + c];
      }
    }
  }
  out = Frame(w, h);
  const size_t stride = in.stride();
  std::vector<uint32_t> sums(stride, 0);
  const auto row = [&](int y) { return rows.rgb.data() + static_cast<size_t>(std::clamp(y, 0, h - 1)) * stride; };
  for (int k = -radius; k <= radius; ++k) {
    const uint8_t* r = row(k);
    for (size_t i = 0; i < stride; ++i) sums[i] += r[i];
  }
  for (int y = 0; y < h; ++y) {
    uint8_t* dst = out.rgb.data() + static_cast<size_t>(y) * stride;
    const uint8_t* entering = row(y + radius + 1);
    const uint8_t* leaving = row(y - radius);
    for (size_t i = 0; i < stride; ++i) {
      dst[i] = static_cast<uint8_t>((sums[i] * scale) >> 16);
      sums[i] += entering[i];
      sums[i] -= leaving[i];
    }
  }
}

// Sharpness and focus. Soft focus blurs with a radius that follows the frame
// width, so a still and a preview look equally out of focus.
void applyDetail(const ImageSettings& settings, Frame& frame) {
  if (settings.soft) {
    const int radius = std::max(1, frame.width / 80);
    Frame blurred;
    boxBlur(frame, blurred, radius);
    boxBlur(blurred, frame, radius);
  }
  if (settings.sharpness == 0) return;
  Frame blurred;
  boxBlur(frame, blurred, 1);
  // out = in + k * (in - blur), k from -1 (the blur itself) to 2 in 1/10
  // steps, as a multiply and shift.
  const int k = settings.sharpness < 0 ? settings.sharpness : settings.sharpness * 2;
  const int gain = k * 6554;  // k / 10 in 1/65536
  for (size_t i = 0; i < frame.rgb.size(); ++i) {
    const int value = frame.rgb[i];
    frame.rgb[i] = clampByte(value + ((gain * (value - blurred.rgb[i]) + 32768) >> 16));
  }
}

}  // namespace

void processImage(const ImageSettings& settings, Frame& frame) {
  if (frame.width < 1 || frame.height < 1) return;
  applyDetail(settings, frame);

  const WhiteBalanceGains& wb = kWhiteBalanceGains[std::clamp(settings.whiteBalance, 0, 6)];
  const int exposure = kSceneGain[std::clamp(settings.scene, 1, 3)];
  const int gains[3] = {wb.red, wb.green, wb.blue};
  std::array<std::array<uint8_t, 256>, 3> tone{};
  const int contrast = 10 + std::clamp(settings.contrast, -10, 10);  // tenths of the slope
  const int brightness = std::clamp(settings.brightness, -10, 10) * 10;
  for (int c = 0; c < 3; ++c) {
    for (int v = 0; v < 256; ++v) {
      int value = v * gains[c] / 256 * exposure / 256 + brightness;
      value = (value - 128) * contrast / 10 + 128;
      tone[c][v] = clampByte(value);
    }
  }

  bool identity = true;
  for (int c = 0; c < 3; ++c)
    for (int v = 0; v < 256; ++v) identity = identity && tone[c][v] == v;
  if (identity && settings.effect == ColourEffect::Normal) return;  // the default: nothing to change

  uint8_t* const begin = frame.rgb.data();
  uint8_t* const end = begin + frame.rgb.size();
  // One loop per effect, so that no pixel chooses.
  const auto each = [&](auto&& effect) {
    for (uint8_t* p = begin; p != end; p += 3) effect(p, tone[0][p[0]], tone[1][p[1]], tone[2][p[2]]);
  };
  switch (settings.effect) {
    case ColourEffect::Normal:
      each([](uint8_t* p, int r, int g, int b) {
        p[0] = static_cast<uint8_t>(r), p[1] = static_cast<uint8_t>(g), p[2] = static_cast<uint8_t>(b);
      });
      break;
    case ColourEffect::Mono:
      each([](uint8_t* p, int r, int g, int b) {
        const uint8_t y = static_cast<uint8_t>((77 * r + 150 * g + 29 * b) >> 8);
        p[0] = p[1] = p[2] = y;
      });
      break;
    case ColourEffect::Sepia:
      each([](uint8_t* p, int r, int g, int b) {
        const int y = (77 * r + 150 * g + 29 * b) >> 8;
        p[0] = clampByte(y * 280 / 256 + 10);
        p[1] = clampByte(y * 220 / 256 + 5);
        p[2] = clampByte(y * 160 / 256);
      });
      break;
    case ColourEffect::Negative:
      each([](uint8_t* p, int r, int g, int b) {
        p[0] = static_cast<uint8_t>(255 - r), p[1] = static_cast<uint8_t>(255 - g);
        p[2] = static_cast<uint8_t>(255 - b);
      });
      break;
    case ColourEffect::CoolTint:
      each([](uint8_t* p, int r, int g, int b) {
        p[0] = clampByte(r * 180 / 256);
        p[1] = clampByte(g * 230 / 256 + 10);
        p[2] = clampByte(b * 200 / 256 + 60);
      });
      break;
  }
}

}  // namespace kelo::hw
