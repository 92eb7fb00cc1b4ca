// What texts a surface shows: every line GDI draws leaves a record on its
// surface (its characters, each character's cell and the pixels its glyph set),
// and copies of pixels carry the records along: blits onto other surfaces, and
// the quarter turns a program makes itself while it holds two surfaces (its
// landscape canvas onto the portrait panel or overlay). A record says what was
// drawn; whether it is still shown is read from the pixels each time: a
// character counts as shown while the pixels its glyph set still hold the text
// colour and its cell is not all of that colour. Drawing over a text, or the
// panel's upper layers covering it, therefore hides it without any bookkeeping.
//
// A program's own copy of a surface (the camera turning its canvas onto the
// overlay on every redraw) costs little: it keeps the source's records as they
// were and how the copy turned them, and the records are carried over and
// checked against the pixels only when the texts are read (CopiedTexts).
//
// Records of a surface are guarded by the surface's mutex, as its pixels are.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gdi/surface.h"

namespace kelo::gdi {

struct TextBox {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool empty() const { return right <= left || bottom <= top; }
  int64_t area() const { return empty() ? 0 : int64_t{right - left} * (bottom - top); }
};
TextBox unite(const TextBox& a, const TextBox& b);
TextBox meet(const TextBox& a, const TextBox& b);

struct TextPoint {
  int x = 0, y = 0;
};

struct TextGlyph {
  char32_t character = 0;
  TextBox cell;  // the character's advance by the line's height
  // The part of the glyph's pixels that reached this surface (the rest was
  // clipped when drawn or left out by a copy).
  float reached = 1;
  uint32_t inkBegin = 0, inkEnd = 0;  // its pixels in TextRecord::ink
  bool inked() const { return inkEnd > inkBegin || reached < 1; }
};

struct TextRecord {
  std::vector<TextGlyph> glyphs;
  std::vector<TextPoint> ink;  // the pixels the glyphs set, on the surface
  uint32_t native = 0;         // their colour in the surface's format
  // How far the text's baseline is turned counter-clockwise on the surface:
  // 0, 90, 180 or 270 degrees.
  int turn = 0;
  int pixelSize = 0;
  bool bold = false;
  uint64_t group = 0;  // the lines of one drawing call share it
  int line = 0;        // the line's place in its call
  TextBox inkBox;      // bounds of ink

  std::u32string text() const;
  void updateInkBox();
};

// A new group number for the lines of one drawing call.
uint64_t newTextGroup();

// Pixels read for a check: the value at (x, y) in the format the record's
// colour is in, or nothing where no opaque pixel is.
using PixelReader = std::function<std::optional<uint32_t>(int x, int y)>;

// How much of each glyph is shown in an area of width x height read through
// `read`: its reached part times the part of its pixels that hold the text
// colour; 0 when the pixels round them mostly hold that colour too, as on a
// block of it. Glyphs without pixels (blanks) get -1.
std::vector<float> glyphsShown(const TextRecord& record, int width, int height, const PixelReader& read);

// A glyph counts as shown from this part up.
inline constexpr float kGlyphShown = 0.75f;

namespace detail {
// A glyph shows as a letter where the pixels round its own differ from the
// text colour (the background, or an outline); covered by a block of that
// colour it shows none, whatever its pixels hold.
inline constexpr float kLeastContrast = 0.5f;

inline TextBox recordBounds(const TextRecord& record) {
  TextBox box = record.inkBox;
  for (const TextGlyph& glyph : record.glyphs) box = unite(box, glyph.cell);
  return box;
}
}  // namespace detail

// glyphsShown with the reader inlined: read(x, y) returns std::optional<uint32_t>.
template <class Read>
std::vector<float> glyphsShownBy(const TextRecord& record, int width, int height, Read&& read) {
  std::vector<float> shown(record.glyphs.size(), -1.0f);
  const TextBox box = meet(detail::recordBounds(record), TextBox{0, 0, width, height});
  // Which pixels of the record's bounds are ink of any of its glyphs.
  const int boxWidth = box.right - box.left;
  std::vector<uint8_t> inked(static_cast<size_t>(std::max<int64_t>(box.area(), 0)), 0);
  auto inBox = [&](int x, int y) { return x >= box.left && x < box.right && y >= box.top && y < box.bottom; };
  for (const TextPoint& p : record.ink)
    if (inBox(p.x, p.y)) inked[static_cast<size_t>((p.y - box.top) * boxWidth + (p.x - box.left))] = 1;

  for (size_t i = 0; i < record.glyphs.size(); ++i) {
    const TextGlyph& glyph = record.glyphs[i];
    if (!glyph.inked()) continue;
    const uint32_t count = glyph.inkEnd - glyph.inkBegin;
    if (count == 0) {
      shown[i] = 0;
      continue;
    }
    uint32_t matched = 0;
    for (uint32_t k = glyph.inkBegin; k < glyph.inkEnd; ++k) {
      const TextPoint& p = record.ink[k];
      if (p.x < 0 || p.y < 0 || p.x >= width || p.y >= height) continue;
      const auto value = read(p.x, p.y);
      if (value && *value == record.native) ++matched;
    }
    uint32_t others = 0, differing = 0;
    for (uint32_t k = glyph.inkBegin; k < glyph.inkEnd; ++k) {
      const TextPoint& p = record.ink[k];
      static constexpr int kSides[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
      for (const auto& side : kSides) {
        const int x = p.x + side[0], y = p.y + side[1];
        if (x < 0 || y < 0 || x >= width || y >= height) continue;
        if (inBox(x, y) && inked[static_cast<size_t>((y - box.top) * boxWidth + (x - box.left))]) continue;
        ++others;
        const auto value = read(x, y);
        if (!value || *value != record.native) ++differing;
      }
    }
    if (others > 0 && static_cast<float>(differing) < detail::kLeastContrast * static_cast<float>(others)) {
      shown[i] = 0;
      continue;
    }
    shown[i] = glyph.reached * static_cast<float>(matched) / static_cast<float>(count);
  }
  return shown;
}

// Puts a record after the others. The characters of older records whose cells
// the new record's wholly drawn letters mostly cover are gone (a text drawn
// over another, the passes of an outlined text), and records left without
// any go.
void placeText(std::vector<TextRecord>& records, TextRecord record);

// Records are shared and never change once placed: a copy of a surface's
// records is a copy of pointers, and a record some of whose characters a later
// one wipes is replaced by a changed copy.
using SharedText = std::shared_ptr<const TextRecord>;

// The records of a surface that still show there, their glyphs' reached parts
// scaled by what shows; call with the surface's mutex held.
std::vector<TextRecord> liveTexts(const Surface& surface);

// A blit's pixel map: destination pixel (area.left + c, area.top + r) was
// copied from source pixel (columns[c], rows[r]); -1 where nothing was.
// Carries the live records of the source (taken before the copy) onto the
// destination, keeping the pixels that arrived with their colour unchanged.
// With the destination's mutex held, after the copy.
void carryTexts(const std::vector<TextRecord>& live, PixelFormat sourceFormat, Surface& dest, const TextBox& area,
                std::span<const int> columns, std::span<const int> rows);

// The turns under which a program's copy of a whole surface may have put it on
// a destination of another size or the same, as bits: bit k for k quarter
// turns counter-clockwise (0 when the sizes fit no turn).
unsigned candidateTurns(int sourceWidth, int sourceHeight, int destWidth, int destHeight);
inline constexpr unsigned turnBit(int degrees) { return 1u << ((degrees / 90) & 3); }

// A surface's records as they are now, and a few of its pixels round their
// letters: enough to tell later under which turn a copy of it arrived. With the
// surface's mutex held; costs copying pointers and reading some dozens of pixels.
struct TextSample {
  TextPoint at;
  uint32_t native = 0;  // the text's colour on the source
  bool ink = false;     // a pixel of its letters (else one beside them)
};
struct TextSnapshot {
  std::vector<SharedText> records;
  std::vector<TextSample> samples;
  PixelFormat format = PixelFormat::Rgb565;
  int width = 0, height = 0;
};
TextSnapshot snapshotTexts(const Surface& surface);

// Of the candidate turns from a snapshot's source onto a destination read
// through `read` (in destFormat), the one under which its sampled letters arrived
// as letters; all the candidates when the samples do not tell.
unsigned copyTurns(const TextSnapshot& snapshot, PixelFormat destFormat, int destWidth, int destHeight,
                   const PixelReader& read);

// Records of a source of sourceWidth x sourceHeight that a program copied onto
// a destination read through `read` (in destFormat), as they lie there: those of
// which some pixels arrived. With one turn in `turns` each is taken under it;
// with several, each record's own is the one under which its letters show, and
// it counts as carried when most of its pixels arrived. With onlyShown, only
// records of which some character shows there.
std::vector<TextRecord> carryTurnedTexts(std::span<const SharedText> records, PixelFormat sourceFormat, int sourceWidth,
                                         int sourceHeight, unsigned turns, PixelFormat destFormat, int destWidth,
                                         int destHeight, const PixelReader& read, bool onlyShown);

// The texts that copies a program made itself put on a destination (the panel's
// overlay): for each source, its records as at its last copy and the copy's
// turn; records a source lost since (drawn over there) are kept a while, as the
// destination may still show them where the program did not copy again. They
// are carried onto the destination's pixels when read. Not thread-safe: the
// destination's owner guards it.
class CopiedTexts {
 public:
  void copied(const void* source, TextSnapshot snapshot, unsigned turns);
  void clear();
  bool empty() const { return copies_.empty() && left_.empty(); }
  // Every record carried onto the destination as it is now (placeText order:
  // what was copied later lies over what was copied before); with onlyShown,
  // those of which some character shows there.
  std::vector<TextRecord> carried(PixelFormat destFormat, int destWidth, int destHeight, const PixelReader& read,
                                  bool onlyShown = false) const;

 private:
  struct Copy {
    const void* source = nullptr;
    TextSnapshot texts;  // without samples
    unsigned turns = 0;
  };

  struct Left {
    SharedText record;
    PixelFormat format;
    int width, height;
    unsigned turns;
  };
  std::vector<Copy> copies_;  // the latest last
  std::vector<Left> left_;    // the oldest first
};

// The texts of a surface: those drawn or blitted there, and those of the
// copies programs made onto it themselves (the review pages' turned canvas on
// the frame buffer), carried over when anything next looks at or changes the
// records (settle()).
class TextRecords {
 public:
  // The records as they are now; settle() first.
  const std::vector<SharedText>& all() const { return records_; }
  // Adds a record (placeText); past a few dozen, those that show no more go.
  void add(TextRecord record, const Surface& surface);
  // A program's copy of a source onto this surface, made now.
  void copied(const void* source, TextSnapshot snapshot, unsigned turns) {
    copies_.copied(source, std::move(snapshot), turns);
  }
  // Carries the records of the copies made since onto the surface's pixels as
  // they are now: those of which some character shows there stay.
  void settle(const Surface& surface);
  void clear() {
    records_.clear();
    copies_.clear();
  }

 private:
  void place(TextRecord record, const Surface& surface);

  std::vector<SharedText> records_;
  CopiedTexts copies_;
};

// Adds carried records to a surface (with its mutex held).
void addTexts(Surface& surface, std::vector<TextRecord> records);

}  // namespace kelo::gdi
