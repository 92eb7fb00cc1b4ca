// The display driver's on-screen-display overlay and its private escapes:
//   100008 prepare: checks the 64-byte block that describes the layer;
//   100010 enable: hands out the layer's buffer (its address at offset 24 of the
//          block) and shows the layer;
//   100009 disable: hides the layer;
//   100007 stop the overlay: hides the video layer (the preview under the OSD)
//          until the video's owner shows it again.
// The block: offset 0 width 320, offset 4 height 240 (the panel's 240 x 320 in
// either order), offset 40 pixel format 7 (the 18-bit words of
// overlayFormat18()), offset 48 buffer size 307200 bytes.
//
// The buffer is 240 x 320 32-bit words, row-major in panel orientation (word
// x + y * 240 is panel pixel (x, y)). The application writes it with no lock;
// the panel shows what present() last copied out of it, so that the compositor
// never reads memory while the application writes it. DirectDraw calls
// present() after every Unlock, which is where a frame of the OSD ends; an
// Unlock given a rectangle (panel coordinates) presents only that part.
//
// Lifetime: one buffer per display, made by the first enable and handed out at
// the same address by every later one. Disabling only hides it: the application
// keeps its pointer and may still write (clearing a layer it has switched off),
// so the buffer is freed with the display, after the phone's threads are gone.
//
// Thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "display/display.h"
#include "gdi/text_record.h"

namespace kelo {

inline constexpr int kOsdEscapeStop = 100007;
inline constexpr int kOsdEscapePrepare = 100008;
inline constexpr int kOsdEscapeDisable = 100009;
inline constexpr int kOsdEscapeEnable = 100010;

inline constexpr int kOsdBlockSize = 64;
inline constexpr int kOsdBlockWidth = 0;
inline constexpr int kOsdBlockHeight = 4;
inline constexpr int kOsdBlockAddress = 24;
inline constexpr int kOsdBlockFormat = 40;
inline constexpr int kOsdBlockBytes = 48;
inline constexpr uint32_t kOsdFormat18Bit = 7;

// Texts of a surface the application may have copied from into the buffer
// itself (taken while it held the surface).
struct OsdTextSource {
  const void* surface = nullptr;
  gdi::TextSnapshot texts;
};

class OsdOverlay {
 public:
  explicit OsdOverlay(Panel& panel);
  OsdOverlay(const OsdOverlay&) = delete;
  OsdOverlay& operator=(const OsdOverlay&) = delete;

  // Registers the four escapes with the display. The overlay must outlive them
  // there (the display owns both).
  void install(Display& display);

  // What the escapes return: > 0 done, < 0 refused.
  int prepare(const EscapeRequest& request);
  int enable(const EscapeRequest& request);
  int disable(const EscapeRequest& request);
  int stopVideo(const EscapeRequest& request);

  bool enabled() const;
  // The buffer handed out, or null before the first enable.
  uint32_t* buffer() const;

  // Copies the buffer onto the panel's overlay while the layer is on. Called on
  // the thread that wrote the buffer (or one ordered after it). The texts of
  // the sources go with it, with the turn under which the buffer holds them;
  // the panel carries them when its texts are read. With an area, only the
  // words inside it (clipped to the panel) are copied; the rest of the panel's
  // overlay keeps what it showed.
  void present(std::vector<OsdTextSource> sources = {}, const RECT* area = nullptr);

 private:
  enum class State { Off, Prepared, On };

  Panel& panel_;
  mutable std::mutex mutex_;  // guards state_ and buffer_ (the pointer, not the words)
  State state_ = State::Off;
  std::unique_ptr<uint32_t[]> buffer_;
};

}  // namespace kelo
