/*
 * Keeps the panel's three layers and merges them into one RGB565 picture on request. The setters
 * change their member under mutex_, release it and then call markChanged(), so whoever sees the
 * new count finds the change in the next compose(). compose() holds the mutexes of both surfaces
 * and the panel's own while composeLocked() paints frame buffer, video and overlay in that order,
 * each over the last.
 */
#include "display/panel.h"

#include <algorithm>
#include <cstring>

namespace kelo {

namespace {

bool transparent18(uint32_t word) { return (word & 0x40000) != 0; }

// Bits 17..13 move down by two and bits 11..1 by one; the masks drop bit 12. 0x3EFFE gives 0xF800
// | 0x07FF = 0xFFFF, and overlayWordFromRgb565(0xFFFF) gives 0x3EFFE back.
uint16_t rgb565From18(uint32_t word) { return static_cast<uint16_t>(((word >> 2) & 0xF800) | ((word >> 1) & 0x07FF)); }

}  // namespace

OverlayFormat overlayFormat18() { return OverlayFormat{transparent18, rgb565From18, 0x40000}; }

uint32_t overlayWordFromRgb565(uint16_t pixel) { return ((pixel & 0xF800u) << 2) | ((pixel & 0x07FFu) << 1); }

Panel::Panel()
    : frameBuffer_(kPanelWidth, kPanelHeight),
      video_(kPanelWidth, kPanelHeight),
      overlay_(std::make_unique<uint32_t[]>(static_cast<size_t>(kPanelWidth) * kPanelHeight)),
      format_(overlayFormat18()) {
  // make_unique fills the words with 0, which reads as opaque black because bit 18 is clear, so
  // the transparent word has to be written over them.
  clearOverlay();
}

void Panel::setOverlayEnabled(bool enabled) {
  {
    std::lock_guard lock(mutex_);
    overlayEnabled_ = enabled;
  }
  markChanged();
}

bool Panel::overlayEnabled() const {
  std::lock_guard lock(mutex_);
  return overlayEnabled_;
}

void Panel::setOverlayFormat(const OverlayFormat& format) {
  {
    std::lock_guard lock(mutex_);
    format_ = format;
  }
  markChanged();
}

void Panel::clearOverlay() {
  {
    std::lock_guard lock(mutex_);
    std::fill_n(overlay_.get(), static_cast<size_t>(kPanelWidth) * kPanelHeight, format_.clearWord);
    // The recorded texts describe copies into the words just wiped, so they go under the same
    // lock.
    overlayTexts_.clear();
  }
  markChanged();
}

void Panel::showVideo(const RECT& rect) {
  {
    std::lock_guard lock(mutex_);
    videoRect_ = rect;
  }
  markChanged();
}

void Panel::hideVideo() {
  {
    std::lock_guard lock(mutex_);
    videoRect_.reset();
  }
  markChanged();
}

std::optional<RECT> Panel::videoRect() const {
  std::lock_guard lock(mutex_);
  return videoRect_;
}

uint32_t Panel::orientation() const {
  std::lock_guard lock(mutex_);
  return orientation_;
}

void Panel::setOrientation(uint32_t orientation) {
  {
    std::lock_guard lock(mutex_);
    orientation_ = orientation;
  }
  modeChanges_.fetch_add(1, std::memory_order_acq_rel);
  markChanged();
}

uint64_t Panel::changeCount() const {
  return changes_.load(std::memory_order_acquire) + frameBuffer_.version() + video_.version();
}

void Panel::markChanged() { changes_.fetch_add(1, std::memory_order_acq_rel); }

OverlayFormat Panel::overlayFormat() const {
  std::lock_guard lock(mutex_);
  return format_;
}

std::vector<uint16_t> Panel::compose() const {
  // scoped_lock takes the three with deadlock avoidance, so their order here does not matter.
  std::scoped_lock lock(frameBuffer_.mutex(), video_.mutex(), mutex_);
  return composeLocked();
}

std::vector<uint16_t> Panel::composeLocked() const {
  std::vector<uint16_t> out(static_cast<size_t>(kPanelWidth) * kPanelHeight);
  for (int y = 0; y < kPanelHeight; ++y)
    std::memcpy(&out[static_cast<size_t>(y) * kPanelWidth], frameBuffer_.row16(y), kPanelWidth * sizeof(uint16_t));

  if (videoRect_) {
    const RECT& r = *videoRect_;
    // 64-bit arithmetic keeps x - r.left from overflowing for a rectangle far outside the panel.
    // With r.left = -10 the loop starts at x = 0 and reads source column 10.
    const int64_t top = std::max<int64_t>(r.top, 0), bottom = std::min<int64_t>(r.bottom, kPanelHeight);
    const int64_t left = std::max<int64_t>(r.left, 0), right = std::min<int64_t>(r.right, kPanelWidth);
    for (int64_t y = top; y < bottom; ++y) {
      const int64_t sourceY = y - r.top;
      if (sourceY >= video_.height()) break;
      const uint16_t* source = video_.row16(static_cast<int>(sourceY));
      for (int64_t x = left; x < right; ++x) {
        const int64_t sourceX = x - r.left;
        // Where the rectangle is larger than the video surface, the frame buffer's pixels stay.
        if (sourceX >= video_.width()) break;
        out[static_cast<size_t>(y) * kPanelWidth + static_cast<size_t>(x)] = source[sourceX];
      }
    }
  }

  if (overlayEnabled_) {
    for (size_t i = 0; i < out.size(); ++i) {
      const uint32_t word = overlay_[i];
      if (!format_.transparent(word)) out[i] = format_.toRgb565(word);
    }
  }
  return out;
}

RgbImage Panel::composeRgb() const {
  const std::vector<uint16_t> pixels = compose();
  RgbImage image;
  image.width = kPanelWidth;
  image.height = kPanelHeight;
  image.pixels.resize(pixels.size() * 3);
  for (size_t i = 0; i < pixels.size(); ++i) {
    const uint32_t r = (pixels[i] >> 11) & 0x1F, g = (pixels[i] >> 5) & 0x3F, b = pixels[i] & 0x1F;
    // Repeating the top bits in the low ones stretches 5 or 6 bits over the full 0..255: r = 31
    // gives 248 | 7 = 255, and r = 16 gives 128 | 4 = 132.
    image.pixels[i * 3] = static_cast<uint8_t>((r << 3) | (r >> 2));
    image.pixels[i * 3 + 1] = static_cast<uint8_t>((g << 2) | (g >> 4));
    image.pixels[i * 3 + 2] = static_cast<uint8_t>((b << 3) | (b >> 2));
  }
  return image;
}

}  // namespace kelo
