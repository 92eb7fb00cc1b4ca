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
// markChanged().
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "display/rgb_image.h"
#include "gdi/surface.h"
#include "gdi/text_record.h"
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

// A text as the panel shows it (see Panel::shownTexts).
struct ShownText {
  std::u32string text;  // the characters shown; '?' for one hidden between shown ones
  RECT box{};           // the shown characters' cells, panel coordinates
  int turn = 0;         // how far the text is turned counter-clockwise on the panel (0, 90, 180, 270)
  uint16_t colour = 0;      // RGB565
  uint16_t background = 0;  // the colour most of the cells' other pixels have
  int pixelSize = 0;
  bool bold = false;
  uint64_t group = 0;  // the lines of one drawing call share it
  int line = 0;        // the line's place in that call
};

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
  // Fills the overlay with the format's transparent word.
  void clearOverlay();
  OverlayFormat overlayFormat() const;
  // The texts of the copies the application made into the overlay's words
  // (kept with them, under overlayMutex()); shownTexts() carries them.
  gdi::CopiedTexts& overlayTextsLocked() { return overlayTexts_; }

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

  // Every text drawn on the frame buffer or carried onto the overlay of which
  // some characters are on the composed picture now, read from its pixels:
  // what later drawing or an upper layer covers is not shown.
  std::vector<ShownText> shownTexts() const;

 private:
  std::vector<uint16_t> composeLocked() const;

  mutable gdi::Surface frameBuffer_;
  mutable gdi::Surface video_;
  mutable std::mutex mutex_;  // guards the overlay words and the members below
  std::unique_ptr<uint32_t[]> overlay_;
  bool overlayEnabled_ = false;
  OverlayFormat format_;
  std::optional<RECT> videoRect_;
  gdi::CopiedTexts overlayTexts_;
  uint32_t orientation_ = 0;
  std::atomic<uint64_t> changes_{0};
  std::atomic<uint64_t> modeChanges_{0};
};

}  // namespace kelo
