// The texts the composed panel shows, read from the records of what was drawn
// (gdi/text_record.h) and checked against the composed pixels.
#include <algorithm>
#include <unordered_map>

#include "display/panel.h"

namespace kelo {

namespace {

std::optional<ShownText> shownPart(const gdi::TextRecord& record, const std::vector<uint16_t>& pixels) {
  const gdi::PixelReader read = [&pixels](int x, int y) -> std::optional<uint32_t> {
    return pixels[static_cast<size_t>(y) * kPanelWidth + static_cast<size_t>(x)];
  };
  const std::vector<float> shown = gdi::glyphsShown(record, kPanelWidth, kPanelHeight, read);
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
  std::vector<uint8_t> inked(static_cast<size_t>(kPanelWidth) * kPanelHeight, 0);
  for (const gdi::TextPoint& p : record.ink)
    if (p.x >= 0 && p.y >= 0 && p.x < kPanelWidth && p.y < kPanelHeight)
      inked[static_cast<size_t>(p.y) * kPanelWidth + static_cast<size_t>(p.x)] = 1;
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
    records = frameBuffer_.texts().all();
    if (overlayEnabled_) {
      // Overlay records hold RGB565 colours, as the composed picture does.
      records.insert(records.end(), overlayTexts_.begin(), overlayTexts_.end());
    }
  }
  std::vector<ShownText> texts;
  for (const gdi::TextRecord& record : records) {
    auto text = shownPart(record, pixels);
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
