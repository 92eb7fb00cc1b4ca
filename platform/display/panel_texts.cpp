// The texts the composed panel shows, read from the records of what was drawn
// (gdi/text_record.h) and checked against the composed pixels.
#include <algorithm>
#include <unordered_map>

#include "display/panel.h"

namespace kelo {

namespace {

// Two records of one line at one place (a line repainted in parts).
bool samePlace(const gdi::TextRecord& a, const gdi::TextRecord& b) {
  if (a.turn != b.turn || a.glyphs.size() != b.glyphs.size()) return false;
  for (size_t i = 0; i < a.glyphs.size(); ++i) {
    const gdi::TextBox& p = a.glyphs[i].cell;
    const gdi::TextBox& q = b.glyphs[i].cell;
    if (a.glyphs[i].character != b.glyphs[i].character || p.left != q.left || p.top != q.top || p.right != q.right ||
        p.bottom != q.bottom)
      return false;
  }
  return true;
}

// `inked` is a panel-sized scratch of zeros, left as it was found.
std::optional<ShownText> shownPart(const gdi::TextRecord& record, const std::vector<float>& shown,
                                   const std::vector<uint16_t>& pixels, std::vector<uint8_t>& inked) {
  size_t first = shown.size(), last = 0;
  for (size_t i = 0; i < shown.size(); ++i) {
    if (shown[i] < gdi::kGlyphShown) continue;
    first = std::min(first, i);
    last = i;
  }
  if (first == shown.size()) return std::nullopt;

  ShownText text;
  gdi::TextBox box;
  std::unordered_map<uint16_t, int> others;
  auto mark = [&](uint8_t value) {
    for (const gdi::TextPoint& p : record.ink)
      if (p.x >= 0 && p.y >= 0 && p.x < kPanelWidth && p.y < kPanelHeight)
        inked[static_cast<size_t>(p.y) * kPanelWidth + static_cast<size_t>(p.x)] = value;
  };
  mark(1);
  for (size_t i = first; i <= last; ++i) {
    const gdi::TextGlyph& glyph = record.glyphs[i];
    // A blank counts between shown characters; a character that is not shown
    // there is one the user cannot read.
    text.text.push_back(shown[i] < 0 || shown[i] >= gdi::kGlyphShown ? glyph.character : U'?');
    const gdi::TextBox cell = gdi::meet(glyph.cell, gdi::TextBox{0, 0, kPanelWidth, kPanelHeight});
    box = gdi::unite(box, cell);
    for (int y = cell.top; y < cell.bottom; ++y)
      for (int x = cell.left; x < cell.right; ++x) {
        const size_t at = static_cast<size_t>(y) * kPanelWidth + static_cast<size_t>(x);
        if (!inked[at]) ++others[pixels[at]];
      }
  }
  mark(0);
  text.box = RECT{box.left, box.top, box.right, box.bottom};
  text.turn = record.turn;
  text.colour = static_cast<uint16_t>(record.native);
  int most = 0;
  for (const auto& [colour, count] : others)
    if (count > most || (count == most && colour < text.background)) {
      most = count;
      text.background = colour;
    }
  text.pixelSize = record.pixelSize;
  text.bold = record.bold;
  text.group = record.group;
  text.line = record.line;
  return text;
}

}  // namespace

std::vector<ShownText> Panel::shownTexts() const {
  std::vector<uint16_t> pixels;
  std::vector<gdi::TextRecord> records;
  {
    std::scoped_lock lock(frameBuffer_.mutex(), video_.mutex(), mutex_);
    pixels = composeLocked();
    frameBuffer_.texts().settle(frameBuffer_);
    for (const gdi::SharedText& record : frameBuffer_.texts().all()) records.push_back(*record);
    if (overlayEnabled_) {
      // Carried onto the overlay's words as RGB565 colours, as the composed
      // picture holds them.
      const OverlayFormat format = format_;
      const OverlayFormat standard = overlayFormat18();
      const bool inline18 = format.transparent == standard.transparent && format.toRgb565 == standard.toRgb565;
      const uint32_t* words = overlay_.get();
      const auto overlayPixel = [&](int x, int y) -> std::optional<uint32_t> {
        const uint32_t word = words[static_cast<size_t>(y) * kPanelWidth + static_cast<size_t>(x)];
        if (inline18) {
          if (word & 0x40000) return std::nullopt;
          return ((word >> 2) & 0xF800) | ((word >> 1) & 0x07FF);
        }
        if (format.transparent(word)) return std::nullopt;
        return format.toRgb565(word);
      };
      for (gdi::TextRecord& record :
           overlayTexts_.carried(gdi::PixelFormat::Rgb565, kPanelWidth, kPanelHeight, overlayPixel))
        records.push_back(std::move(record));
    }
  }
  const auto read = [&pixels](int x, int y) -> std::optional<uint32_t> {
    return pixels[static_cast<size_t>(y) * kPanelWidth + static_cast<size_t>(x)];
  };
  std::vector<std::vector<float>> shown;
  for (const gdi::TextRecord& record : records) shown.push_back(gdi::glyphsShownBy(record, kPanelWidth, kPanelHeight, read));
  // A line whose parts were drawn at different times shows what any part shows.
  std::vector<bool> merged(records.size(), false);
  for (size_t i = 0; i < records.size(); ++i) {
    if (merged[i]) continue;
    for (size_t j = i + 1; j < records.size(); ++j) {
      if (merged[j] || !samePlace(records[i], records[j])) continue;
      // The parts were clipped apart, so what each shows adds up.
      for (size_t k = 0; k < shown[i].size(); ++k)
        shown[i][k] = shown[i][k] < 0 && shown[j][k] < 0
                          ? -1.0f
                          : std::min(1.0f, std::max(shown[i][k], 0.0f) + std::max(shown[j][k], 0.0f));
      merged[j] = true;
    }
  }
  std::vector<ShownText> texts;
  std::vector<uint8_t> inked(static_cast<size_t>(kPanelWidth) * kPanelHeight, 0);
  for (size_t i = 0; i < records.size(); ++i) {
    if (merged[i]) continue;
    const gdi::TextRecord& record = records[i];
    auto text = shownPart(record, shown[i], pixels, inked);
    if (!text) continue;
    const bool repeated = std::any_of(texts.begin(), texts.end(), [&](const ShownText& other) {
      return other.text == text->text && other.box.left == text->box.left && other.box.top == text->box.top &&
             other.box.right == text->box.right && other.box.bottom == text->box.bottom;
    });
    if (!repeated) texts.push_back(std::move(*text));
  }
  return texts;
}

}  // namespace kelo
