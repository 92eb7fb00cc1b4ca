// The phone's display panel: 240 x 320 RGB565, portrait, three layers composed
// front to back:
//   1. the OSD overlay: 32-bit words with per-pixel transparency, switched on and
//      off by the display driver;
//   2. the video layer: an RGB565 picture shown in a rectangle of the panel (the
//      video renderer's preview);
//   3. the frame buffer: the surface that window DCs and the DirectDraw primary
//      surface draw into.
// Front ends compose the panel on demand; changeCount() tells them when to.
//
// Thread-safe. Writers of the frame buffer and the video layer hold the
// surface's mutex while they write and call its markChanged() after (GDI does
// this itself); writers of the overlay hold overlayMutex() and call
// markChanged(). A layer the application writes without a lock (the OSD) is
// handed over with presentOverlay(): compose() takes its words when no write
// of it is bracketed (beginOverlayWrite .. endOverlayWrite), else shows the
// frame taken before.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "display/rgb_image.h"
#include "gdi/surface.h"
#include "windef.h"

namespace kelo {

inline constexpr int kPanelWidth = 240;
inline constexpr int kPanelHeight = 320;

// How overlay words read: which are transparent and which colour the others show.
struct OverlayFormat {
  bool (*transparent)(uint32_t word);
  uint16_t (*toRgb565)(uint32_t word);
  uint32_t clearWord;  // what a cleared overlay holds (transparent)
};

// 18-bit colours: red in bits 17..13, green 11..6, blue 5..1; bit 18 set marks a
// transparent word (0x40000).
OverlayFormat overlayFormat18();
uint32_t overlayWordFromRgb565(uint16_t pixel);

class Panel {
 public:
  Panel();
  Panel(const Panel&) = delete;
  Panel& operator=(const Panel&) = delete;

  gdi::Surface& frameBuffer() { return frameBuffer_; }

  // The overlay's 240 x 320 words, row-major, at one address for the panel's
  // life (the display driver hands it to the application).
  uint32_t* overlayWords() { return overlay_.get(); }
  std::mutex& overlayMutex() const { return mutex_; }
  void setOverlayEnabled(bool enabled);
  bool overlayEnabled() const;
  void setOverlayFormat(const OverlayFormat& format);
  // Fills the overlay with the format's transparent word and drops a frame
  // handed over and not yet taken.
  void clearOverlay();
  // A new frame of the overlay in `words` (kPanelWidth x kPanelHeight, alive
  // while the panel composes): the next compose() outside a write bracket
  // takes it into the overlay. Brackets may nest and run on several threads; a
  // thread inside one may compose (it sees the frame taken before).
  void presentOverlay(const uint32_t* words);
  void beginOverlayWrite();
  void endOverlayWrite();

  // Shows the top-left rect-sized part of videoLayer() at rect (panel
  // coordinates; the part outside the panel is not shown).
  void showVideo(const RECT& rect);
  void hideVideo();
  std::optional<RECT> videoRect() const;
  gdi::Surface& videoLayer() { return video_; }

  // The display orientation the driver reports (DMDO_0, DMDO_90, DMDO_180,
  // DMDO_270). The panel records it; the picture is not turned.
  uint32_t orientation() const;
  void setOrientation(uint32_t orientation);
  // Counts the display mode sets (every setOrientation), so that DirectDraw can
  // tell which surfaces were made before one and are lost.
  uint64_t modeChanges() const { return modeChanges_.load(std::memory_order_acquire); }

  // Grows with every change of any layer or setting; equal values mean an equal
  // picture.
  uint64_t changeCount() const;
  void markChanged();

  // The composed picture, rows top first.
  std::vector<uint16_t> compose() const;
  RgbImage composeRgb() const;

 private:
  mutable gdi::Surface frameBuffer_;
  mutable gdi::Surface video_;
  // Guards the members below it; taken before mutex_, never while a surface's
  // mutex is awaited.
  mutable std::mutex writeMutex_;
  int writers_ = 0;
  mutable const uint32_t* pending_ = nullptr;  // a frame handed over and not yet taken
  mutable std::mutex mutex_;  // guards the overlay words and the members below
  std::unique_ptr<uint32_t[]> overlay_;
  bool overlayEnabled_ = false;
  OverlayFormat format_;
  std::optional<RECT> videoRect_;
  uint32_t orientation_ = 0;
  std::atomic<uint64_t> changes_{0};
  std::atomic<uint64_t> modeChanges_{0};
};

}  // namespace kelo
