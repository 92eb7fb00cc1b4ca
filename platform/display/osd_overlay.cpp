/*
 * Moves the overlay between Off, Prepared and On as escapes arrive, and copies the application's
 * words to the panel while it is On. install() routes the escape codes to the methods; prepare()
 * and enable() first pass their block through describesPanel(), and enable() also needs a
 * prepare() since the last disable(). present() is the path from the application's buffer to the
 * panel's own words. Where both mutexes are held, the overlay's is taken before the panel's, and
 * new code must keep that order.
 */
#include "display/osd_overlay.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "gdi/gdi_log.h"

namespace kelo {

namespace {

constexpr size_t kWords = static_cast<size_t>(kPanelWidth) * kPanelHeight;
constexpr uint32_t kBufferBytes = static_cast<uint32_t>(kWords * sizeof(uint32_t));

// Copying the bytes lets the block sit at any alignment.
uint32_t readWord(const void* block, int offset) {
  uint32_t value;
  std::memcpy(&value, static_cast<const uint8_t*>(block) + offset, sizeof value);
  return value;
}

int refuse(int escape, const std::string& why) {
  gdi::logMessage("ExtEscape " + std::to_string(escape) + ": " + why);
  return -1;
}

// Whether the request carries a block that describes this panel's overlay;
// logs what is wrong with it otherwise.
bool describesPanel(const EscapeRequest& request) {
  // The length check comes first because the reads below reach as far as byte 52 (offset 48 plus
  // 4).
  if (!request.input || request.inputSize < kOsdBlockSize) {
    refuse(request.escape, "needs the 64-byte overlay block as input");
    return false;
  }
  const uint32_t width = readWord(request.input, kOsdBlockWidth);
  const uint32_t height = readWord(request.input, kOsdBlockHeight);
  const bool panelSize = (width == kPanelHeight && height == kPanelWidth) ||
                         (width == kPanelWidth && height == kPanelHeight);
  if (!panelSize) {
    refuse(request.escape, "the block's size " + std::to_string(width) + " x " + std::to_string(height) +
                               " is not the panel's");
    return false;
  }
  if (const uint32_t format = readWord(request.input, kOsdBlockFormat); format != kOsdFormat18Bit) {
    refuse(request.escape, "pixel format " + std::to_string(format) + " is not supported (only 7)");
    return false;
  }
  if (const uint32_t bytes = readWord(request.input, kOsdBlockBytes); bytes != kBufferBytes) {
    refuse(request.escape, "buffer size " + std::to_string(bytes) + " is not " + std::to_string(kBufferBytes));
    return false;
  }
  return true;
}

// Copies the words inside area (the whole buffer when it is null), clipped to
// the panel.
void copyArea(uint32_t* to, const uint32_t* from, const RECT* area) {
  if (!area) {
    std::memcpy(to, from, kBufferBytes);
    return;
  }
  const int left = std::clamp<int>(area->left, 0, kPanelWidth), right = std::clamp<int>(area->right, 0, kPanelWidth);
  const int top = std::clamp<int>(area->top, 0, kPanelHeight);
  const int bottom = std::clamp<int>(area->bottom, 0, kPanelHeight);
  // An area that is empty or wholly to one side of the panel ends here; a negative width cast to
  // size_t would become a huge byte count. Left -10 and right 20 clamp to 0 and 20, so each row
  // copies 80 bytes.
  if (left >= right) return;
  const size_t bytes = static_cast<size_t>(right - left) * sizeof(uint32_t);
  for (int y = top; y < bottom; ++y) {
    const size_t first = static_cast<size_t>(y) * kPanelWidth + static_cast<size_t>(left);
    std::memcpy(to + first, from + first, bytes);
  }
}

}  // namespace

OsdOverlay::OsdOverlay(Panel& panel) : panel_(panel) {}

void OsdOverlay::install(Display& display) {
  display.setEscapeHandler(kOsdEscapeStop, [this](const EscapeRequest& r) { return stopVideo(r); });
  display.setEscapeHandler(kOsdEscapePrepare, [this](const EscapeRequest& r) { return prepare(r); });
  display.setEscapeHandler(kOsdEscapeDisable, [this](const EscapeRequest& r) { return disable(r); });
  display.setEscapeHandler(kOsdEscapeEnable, [this](const EscapeRequest& r) { return enable(r); });
}

int OsdOverlay::prepare(const EscapeRequest& request) {
  if (!describesPanel(request)) return -1;
  std::lock_guard lock(mutex_);
  // Preparing a layer that is on keeps it on: the application prepares and
  // enables again to get the buffer once more.
  if (state_ == State::Off) state_ = State::Prepared;
  return 1;
}

int OsdOverlay::enable(const EscapeRequest& request) {
  if (!describesPanel(request)) return -1;
  // The address goes into the output block when one is given, else into the
  // caller's own block, which the device's driver treats as in-out.
  void* target = request.output;
  if (target) {
    if (request.outputSize < kOsdBlockSize) return refuse(request.escape, "the output block is shorter than 64 bytes");
    // memmove allows the output block to overlap the input. The copy carries the caller's other
    // fields over; the address is written into it below.
    std::memmove(target, request.input, kOsdBlockSize);
  } else {
    target = const_cast<void*>(request.input);
  }

  std::lock_guard lock(mutex_);
  if (state_ == State::Off) return refuse(request.escape, "the overlay was not prepared (escape 100008)");
  if (!buffer_) {
    // With nothrow a failed allocation gives null instead of an exception, so the caller gets -1
    // and the state stays Prepared for another try.
    buffer_.reset(new (std::nothrow) uint32_t[kWords]);
    if (!buffer_) return refuse(request.escape, "no memory for the overlay buffer");
    std::fill_n(buffer_.get(), kWords, overlayFormat18().clearWord);
  }
  void* address = buffer_.get();
  std::memcpy(static_cast<uint8_t*>(target) + kOsdBlockAddress, &address, sizeof address);
  // The panel starts transparent; what the application draws shows from its
  // next present().
  panel_.clearOverlay();
  // Enabled only after the clear: the panel keeps the words of the last present() through a
  // disable(), and in the other order they could show again for a moment.
  panel_.setOverlayEnabled(true);
  state_ = State::On;
  return 1;
}

int OsdOverlay::disable(const EscapeRequest&) {
  std::lock_guard lock(mutex_);
  state_ = State::Off;
  panel_.setOverlayEnabled(false);
  return 1;
}

// Leaves state_ alone, so an OSD layer that is on stays on.
int OsdOverlay::stopVideo(const EscapeRequest&) {
  panel_.hideVideo();
  return 1;
}

bool OsdOverlay::enabled() const {
  std::lock_guard lock(mutex_);
  return state_ == State::On;
}

uint32_t* OsdOverlay::buffer() const {
  std::lock_guard lock(mutex_);
  return buffer_.get();
}

void OsdOverlay::present(std::vector<OsdTextSource> sources, const RECT* area) {
  std::lock_guard lock(mutex_);
  // On also guarantees a buffer, since enable() sets it only after the allocation succeeded.
  if (state_ != State::On) return;
  // Read before panelLock is taken: overlayFormat() locks the same non-recursive mutex and would
  // deadlock under it.
  const OverlayFormat format = panel_.overlayFormat();
  const uint32_t* words = buffer_.get();
  std::vector<unsigned> turns;
  turns.reserve(sources.size());
  if (!sources.empty()) {
    const auto overlayPixel = [&](int x, int y) -> std::optional<uint32_t> {
      const uint32_t word = words[static_cast<size_t>(y) * kPanelWidth + static_cast<size_t>(x)];
      if (format.transparent(word)) return std::nullopt;
      return format.toRgb565(word);
    };
    for (const OsdTextSource& source : sources)
      turns.push_back(gdi::copyTurns(source.texts, gdi::PixelFormat::Rgb565, kPanelWidth, kPanelHeight, overlayPixel));
  }
  {
    // Words and texts change under one lock, so a reader holding it can't pair new words with old
    // texts. The turns had to be worked out above, because the loop moves the texts out of
    // sources.
    std::lock_guard panelLock(panel_.overlayMutex());
    copyArea(panel_.overlayWords(), buffer_.get(), area);
    for (size_t i = 0; i < sources.size(); ++i)
      panel_.overlayTextsLocked().copied(sources[i].surface, std::move(sources[i].texts), turns[i]);
  }
  panel_.markChanged();
}

}  // namespace kelo
