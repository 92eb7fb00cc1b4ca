/*
 * Measures a dialog template whose length is unknown, and rewrites a template's style so that it
 * can serve as a page. dialogTemplateSize steps over the variable-length fields with a bounded
 * Walker and returns where it stops. pageTemplate must be given the length, because it copies the
 * bytes whole and then patches the first four.
 */
#include "commctl/dialog_template.h"

#include <cstring>

#include "modules/resource_format.h"
#include "winuser.h"

namespace kelo::commctl {

namespace {

constexpr uint32_t kModalFrame = 0x0080;   // DS_MODALFRAME
constexpr uint32_t kControl = 0x0400;      // DS_CONTROL
constexpr uint32_t kCentre = 0x0800;       // DS_CENTER
constexpr uint32_t kCentreMouse = 0x1000;  // DS_CENTERMOUSE
constexpr size_t kHeaderSize = 18;         // DLGTEMPLATE
constexpr size_t kItemHeaderSize = 18;     // DLGITEMTEMPLATE

class Walker {
 public:
  Walker(const uint8_t* bytes, size_t limit) : bytes_(bytes), limit_(limit) {}
  bool skip(size_t count) {
    // Position never passes limit_, so the subtraction cannot wrap, whereas at_ + count could.
    if (count > limit_ - at_) return false;
    at_ += count;
    return true;
  }
  bool u16(uint16_t& value) {
    if (limit_ - at_ < 2) return false;
    value = resource_format::readU16(bytes_ + at_);
    at_ += 2;
    return true;
  }
  // A terminated UTF-16 text, or 0xFFFF and an ordinal.
  bool textOrOrdinal() {
    uint16_t first = 0;
    if (!u16(first)) return false;
    if (first == resource_format::kOrdinalMarker) return skip(2);
    for (uint16_t c = first; c != 0;)
      if (!u16(c)) return false;
    return true;
  }
  bool text() {
    for (uint16_t c = 1; c != 0;)
      if (!u16(c)) return false;
    return true;
  }
  // Alignment counts from the template's start: at 26 it skips 2, and at 28 the outer remainder
  // turns 4 into 0.
  bool align4() { return skip((4 - at_ % 4) % 4); }
  size_t at() const { return at_; }

 private:
  const uint8_t* bytes_;
  size_t limit_;
  size_t at_ = 0;
};

}  // namespace

std::optional<size_t> dialogTemplateSize(const uint8_t* bytes, size_t limit) {
  if (!bytes || limit < kHeaderSize) return std::nullopt;
  const uint32_t style = resource_format::readU32(bytes);
  const uint16_t count = resource_format::readU16(bytes + 8);
  Walker in(bytes, limit);
  // Menu, window class and title follow the header in this order; the title cannot be an ordinal.
  if (!in.skip(kHeaderSize) || !in.textOrOrdinal() || !in.textOrOrdinal() || !in.text()) return std::nullopt;
  if ((style & resource_format::kDialogSetFont) && (!in.skip(2) || !in.text())) return std::nullopt;
  for (uint16_t i = 0; i < count; ++i) {
    uint16_t extra = 0;
    if (!in.align4() || !in.skip(kItemHeaderSize) || !in.textOrOrdinal() || !in.textOrOrdinal() || !in.u16(extra))
      return std::nullopt;
    // The size counts itself when there is data, as the platform writes it.
    if (extra > 2 && !in.skip(extra - 2u)) return std::nullopt;
  }
  return in.at();
}

std::vector<uint8_t> pageTemplate(const uint8_t* bytes, size_t size) {
  std::vector<uint8_t> copy(bytes, bytes + size);
  if (size < kHeaderSize) return copy;
  uint32_t style = resource_format::readU32(copy.data());
  style &= ~static_cast<uint32_t>(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_VISIBLE | WS_DISABLED |
                                  kModalFrame | kCentre | kCentreMouse);
  style |= WS_CHILD | kControl;
  // The style is the first field, stored low byte first.
  for (int i = 0; i < 4; ++i) copy[i] = static_cast<uint8_t>(style >> (8 * i));
  return copy;
}

}  // namespace kelo::commctl
