// The display of one phone: its panel and its display driver, which answers
// ExtEscape and ChangeDisplaySettingsEx. Private escapes are registered by the
// areas that implement them; the OSD overlay's (osd_overlay.h) come with the
// display.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "display/panel.h"
#include "wingdi.h"

namespace kelo {

class Phone;
class OsdOverlay;

struct EscapeRequest {
  int escape = 0;
  int inputSize = 0;
  const void* input = nullptr;  // inputSize bytes, or null when 0
  int outputSize = 0;
  void* output = nullptr;  // outputSize bytes, or null when 0
};

// Returns what ExtEscape returns: > 0 done, 0 not supported, < 0 failed.
using EscapeHandler = std::function<int(const EscapeRequest&)>;

class Display {
 public:
  // Becomes the display that the phone's GDI calls reach (ExtEscape,
  // ChangeDisplaySettingsEx); there is one per phone, owned by the phone.
  explicit Display(Phone& phone);
  ~Display();
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

  // The display of a phone, or null when it has none.
  static Display* of(const Phone* phone);

  Panel& panel() { return panel_; }
  // The OSD overlay and its escapes (display/osd_overlay.h).
  OsdOverlay& osd() { return *osd_; }

  // Installs the handler of one escape code (an empty handler removes it). A
  // handler runs on the caller's thread without any display lock held, so it
  // may call back into the display.
  void setEscapeHandler(int escape, EscapeHandler handler);
  bool supportsEscape(int escape) const;
  // QUERYESCSUPPORT is answered here; unknown escapes return 0.
  int escape(const EscapeRequest& request);

  // ChangeDisplaySettingsEx for this display (the mode may be null).
  LONG changeSettings(DEVMODEW* mode, DWORD flags, void* parameter);

 private:
  const Phone* phone_;
  Panel panel_;
  mutable std::mutex mutex_;
  std::map<int, EscapeHandler> escapes_;
  std::unique_ptr<OsdOverlay> osd_;
};

}  // namespace kelo
