/*
 * Turns shapes and copies into pixel writes on a Target. Each public drawing call returns early if
 * the target is not drawable, cuts its loops down to the clip box in 64-bit coordinates, and only
 * then narrows to int for the surface calls, which is sound because the clip lies inside the
 * surface. Filled shapes are reduced to one or more horizontal spans per row, and blits to one
 * source index per visible column and row. Position arithmetic is done in exact integers, apart
 * from ellipses, which use doubles. Nothing here takes the surface's lock or calls markChanged;
 * SurfaceWrite is the type that does both.
 */
#include "gdi/raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "gdi/text_record.h"

namespace kelo::gdi {

namespace {

// Products of two coordinate differences can pass 64 bits: with differences near 2^32, 2 * i *
// minor is near 2^65. __extension__ keeps pedantic builds from warning about the non-standard
// type.
__extension__ typedef __int128 Int128;

// Division in C++ truncates towards zero, so a negative quotient with a remainder is lowered by
// one: -7 / 2 gives -3, corrected to -4. The quotient must fit in 64 bits.
int64_t floorDiv(Int128 n, Int128 d) {  // d > 0
  Int128 q = n / d;
  if ((n % d) != 0 && n < 0) --q;
  return static_cast<int64_t>(q);
}

int64_t ceilDiv(Int128 n, Int128 d) { return -floorDiv(-n, d); }

int64_t clampTo(int64_t value, int64_t low, int64_t high) { return std::min(std::max(value, low), high); }

// The bits that carry colour in a native pixel. Raster operations that invert set bits above
// these, so their results are masked before being stored.
uint32_t formatMask(PixelFormat format) {
  switch (format) {
    case PixelFormat::Rgb565:
      return 0xFFFF;
    case PixelFormat::Rgb555:
      return 0x7FFF;
    default:
      return 0xFFFFFF;
  }
}

// Evaluates the operation on all 32 bits at once. The switch holds shortcuts that give the same
// results as the loop below. The result may have bits set outside the pixel format, as ~d does, so
// callers must mask it.
uint32_t applyRop(uint8_t rop3, uint32_t p, uint32_t s, uint32_t d) {
  switch (rop3) {
    case 0x00: return 0;
    case 0xFF: return ~0u;
    case 0xCC: return s;
    case 0xF0: return p;
    case 0x55: return ~d;
    case 0x33: return ~s;
    case 0x66: return s ^ d;
    case 0x88: return s & d;
    case 0xEE: return s | d;
    case 0x5A: return p ^ d;
    default: break;
  }
  // Each set bit m of rop3 adds the term for one combination of inputs, with P as bit 2, S as bit
  // 1 and D as bit 0 of m. For 0xB8, bits 3, 4, 5 and 7 are set: 3 and 7 together give s & d, 4
  // and 5 give p & ~s, so the result is (p & ~s) | (s & d).
  uint32_t result = 0;
  for (int m = 0; m < 8; ++m) {
    if (((rop3 >> m) & 1) == 0) continue;
    result |= ((m & 4) ? p : ~p) & ((m & 2) ? s : ~s) & ((m & 1) ? d : ~d);
  }
  return result;
}

// Pixels [xa, xb) of row y inside the ellipse inscribed in box, or an empty span.
std::pair<int64_t, int64_t> ellipseSpan(const Box& box, int64_t y) {
  // Everything is kept at twice its size, so that pixel centres (2x + 1) and the box centre are
  // whole numbers. A pixel belongs to the span when |2x + 1 - cx2| <= half. For the box 0..4 by
  // 0..4 and row 0, dy is -0.75 and half about 2.65, which gives the span [1, 3); row 1 gives [0,
  // 4).
  const double a2 = static_cast<double>(box.right - box.left);
  const double b2 = static_cast<double>(box.bottom - box.top);
  if (a2 <= 0 || b2 <= 0) return {0, 0};
  const double cx2 = static_cast<double>(box.left) + static_cast<double>(box.right);
  const double cy2 = static_cast<double>(box.top) + static_cast<double>(box.bottom);
  const double dy = (2.0 * static_cast<double>(y) + 1.0 - cy2) / b2;
  if (dy * dy > 1.0) return {0, 0};
  const double half = a2 * std::sqrt(1.0 - dy * dy);
  const auto xa = static_cast<int64_t>(std::ceil((cx2 - half - 1.0) / 2.0));
  const auto xb = static_cast<int64_t>(std::floor((cx2 + half - 1.0) / 2.0)) + 1;
  return xb > xa ? std::pair{xa, xb} : std::pair<int64_t, int64_t>{0, 0};
}

// Clips horizontally only: the caller must already have limited y to the clip box. An empty or
// reversed span draws nothing.
void fillRowSpan(const Target& target, int64_t y, int64_t x0, int64_t x1, uint32_t native) {
  x0 = std::max(x0, target.clip.left);
  x1 = std::min(x1, target.clip.right);
  if (x1 > x0) target.surface->fillSpan(static_cast<int>(x0), static_cast<int>(x1), static_cast<int>(y), native);
}

}  // namespace

Box intersect(const Box& a, const Box& b) {
  Box r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  // Boxes that do not overlap would leave reversed edges; they are reduced to the zero box, so
  // loops over the result do not run.
  if (r.empty()) r = Box{};
  return r;
}

void fillBox(const Target& target, const Box& box, uint32_t native) {
  if (!target.drawable()) return;
  const Box visible = intersect(box, target.clip);
  for (int64_t y = visible.top; y < visible.bottom; ++y)
    target.surface->fillSpan(static_cast<int>(visible.left), static_cast<int>(visible.right), static_cast<int>(y),
                             native);
}

// Steps one pixel at a time along the longer axis and computes the shorter axis directly from the
// step number. As no error term is carried from step to step, steps outside the clip can be
// skipped without changing the visible pixels.
void drawLine(const Target& target, Point64 from, Point64 to, int width, uint32_t native, LastPoint last) {
  if (!target.drawable()) return;
  width = std::max(width, 1);
  const int64_t dx = to.x - from.x, dy = to.y - from.y;
  const bool xMajor = std::llabs(dx) >= std::llabs(dy);
  const int64_t major = xMajor ? std::llabs(dx) : std::llabs(dy);
  const int64_t minor = xMajor ? std::llabs(dy) : std::llabs(dx);
  const int64_t majorStep = (xMajor ? dx : dy) < 0 ? -1 : 1;
  const int64_t minorStep = (xMajor ? dy : dx) < 0 ? -1 : 1;
  // With LastPoint::Exclude, a line whose ends coincide has a count of zero and draws nothing;
  // with Include it draws one stamp.
  const int64_t count = major + (last == LastPoint::Include ? 1 : 0);
  if (count <= 0) return;
  // An even width puts the extra pixel on the right and bottom: width 4 gives half = 1, and the
  // stamp covers x - 1 to x + 2.
  const int64_t half = (width - 1) / 2;

  // Only the steps whose stamp can reach the clip box along the major axis.
  const int64_t majorStart = xMajor ? from.x : from.y;
  const int64_t clipLow = xMajor ? target.clip.left : target.clip.top;
  const int64_t clipHigh = xMajor ? target.clip.right : target.clip.bottom;
  // A stamp covers [p - half, p - half + width), and these are the lowest and highest p that still
  // touch the clip. With width 4 and clip [10, 20) they are 8 (covering 7 to 10) and 20 (covering
  // 19 to 22).
  const int64_t reachLow = clipLow - width + half + 1, reachHigh = clipHigh + half - 1;
  int64_t first, lastStep;
  if (majorStep > 0) {
    first = reachLow - majorStart;
    lastStep = reachHigh - majorStart;
  } else {
    // Walking backwards, the high end of the clip is reached first, so the two limits swap roles.
    first = majorStart - reachHigh;
    lastStep = majorStart - reachLow;
  }
  first = std::max<int64_t>(first, 0);
  lastStep = std::min<int64_t>(lastStep, count - 1);

  for (int64_t i = first; i <= lastStep; ++i) {
    // Rounds i * minor / major to the nearest pixel, halves going away from the start. From (0, 0)
    // to (5, 2) the offsets are 0, 0, 1, 1, 2, 2. A major of zero is a single point and must not
    // reach the division.
    const int64_t offset = major == 0 ? 0 : floorDiv(Int128{2} * i * minor + major, Int128{2} * major);
    const int64_t majorPos = majorStart + majorStep * i;
    const int64_t minorPos = (xMajor ? from.y : from.x) + minorStep * offset;
    const int64_t x = xMajor ? majorPos : minorPos;
    const int64_t y = xMajor ? minorPos : majorPos;
    if (width == 1) {
      if (x >= target.clip.left && x < target.clip.right && y >= target.clip.top && y < target.clip.bottom)
        target.surface->setPixel(static_cast<int>(x), static_cast<int>(y), native);
    } else {
      // Neighbouring stamps overlap and write the same pixels again, which is harmless only
      // because a solid colour is stored; an operation that reads the destination would be applied
      // more than once.
      fillBox(target, Box{x - half, y - half, x - half + width, y - half + width}, native);
    }
  }
}

// For each visible row, collects where the edges cross the row's centre line, sorts the crossings
// and fills the stretches that the rule calls inside. The last point is joined to the first; fewer
// than three points draw nothing.
void fillPolygon(const Target& target, std::span<const Point64> points, FillRule rule, uint32_t native) {
  if (!target.drawable() || points.size() < 3) return;
  int64_t minY = points[0].y, maxY = points[0].y;
  for (const auto& p : points) {
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  }
  const int64_t top = std::max(minY, target.clip.top), bottom = std::min(maxY, target.clip.bottom);
  struct Crossing {
    int64_t x;
    // 1 where the edge runs down the surface in point order, -1 where it runs up; only the
    // non-zero rule uses it.
    int direction;
  };
  std::vector<Crossing> crossings;
  crossings.reserve(points.size());
  // One pixel beyond the clip on either side is far enough: clamping keeps the crossings in order,
  // and fillRowSpan trims the rest.
  const int64_t lowX = target.clip.left - 1, highX = target.clip.right + 1;
  for (int64_t y = top; y < bottom; ++y) {
    crossings.clear();
    for (size_t i = 0; i < points.size(); ++i) {
      const Point64& p = points[i];
      const Point64& q = points[(i + 1) % points.size()];
      if (p.y == q.y) continue;
      const Point64& a = p.y < q.y ? p : q;
      const Point64& b = p.y < q.y ? q : p;
      // The lower end is excluded, so a vertex shared by two edges going the same way counts once.
      // Otherwise the inside would flip at that row.
      if (y < a.y || y >= b.y) continue;
      // First pixel whose centre is right of the edge at the row's centre line:
      // ceil(x(y + 0.5) - 0.5), exactly.
      const Int128 ddy = b.y - a.y, ddx = b.x - a.x;
      // The formula multiplied by 2 * ddy to stay in whole numbers. For the edge (0, 0) to (3, 2)
      // and row 0 the numerator is -2 + 3 = 1 and the divisor 4, so x is 1: the edge crosses at
      // 0.75, right of pixel 0's centre. A centre exactly on an edge goes to the shape on its
      // right, so polygons sharing an edge neither overlap nor leave a gap.
      const Int128 numerator = Int128(2 * a.x - 1) * ddy + Int128(2 * y + 1 - 2 * a.y) * ddx;
      const int64_t x = clampTo(ceilDiv(numerator, 2 * ddy), lowX, highX);
      crossings.push_back({x, p.y < q.y ? 1 : -1});
    }
    std::sort(crossings.begin(), crossings.end(), [](const Crossing& l, const Crossing& r) { return l.x < r.x; });
    int winding = 0;
    for (size_t i = 0; i + 1 < crossings.size(); ++i) {
      // Under the even-odd rule this counts crossings; under the non-zero rule it sums directions,
      // so it returns to zero once the outline has been left.
      winding += rule == FillRule::EvenOdd ? 1 : crossings[i].direction;
      const bool inside = rule == FillRule::EvenOdd ? (winding & 1) != 0 : winding != 0;
      if (inside) fillRowSpan(target, y, crossings[i].x, crossings[i + 1].x, native);
    }
  }
}

// Draws each row as the outer ellipse's span minus that of an inner ellipse, inset by the pen
// width. For a box 0..10 each way with a pen of 2, row 5 gets pen on 0 to 1 and 8 to 9 and fill on
// 2 to 7, while row 1 misses the inner ellipse and is all pen.
void drawEllipse(const Target& target, const Box& box, int penWidth, std::optional<uint32_t> penNative,
                 std::optional<uint32_t> fillNative) {
  if (!target.drawable()) return;
  // Corners may come in any order.
  const Box outer{std::min(box.left, box.right), std::min(box.top, box.bottom), std::max(box.left, box.right),
                  std::max(box.top, box.bottom)};
  // Without a pen the ring is zero and the inner ellipse equals the outer one, so the fill reaches
  // the edge.
  const int64_t ring = penNative ? std::max(penWidth, 1) : 0;
  const Box inner{outer.left + ring, outer.top + ring, outer.right - ring, outer.bottom - ring};
  const int64_t top = std::max(outer.top, target.clip.top), bottom = std::min(outer.bottom, target.clip.bottom);
  for (int64_t y = top; y < bottom; ++y) {
    const auto [oa, ob] = ellipseSpan(outer, y);
    if (ob <= oa) continue;
    auto [ia, ib] = inner.empty() ? std::pair<int64_t, int64_t>{0, 0} : ellipseSpan(inner, y);
    if (ib <= ia) {
      // No inside on this row: the ring covers the whole span.
      if (penNative) fillRowSpan(target, y, oa, ob, *penNative);
      else if (fillNative) fillRowSpan(target, y, oa, ob, *fillNative);
      continue;
    }
    if (penNative) {
      fillRowSpan(target, y, oa, ia, *penNative);
      fillRowSpan(target, y, ib, ob, *penNative);
    }
    if (fillNative) fillRowSpan(target, y, ia, ib, *fillNative);
  }
}

// An input matters when switching it alone changes some result bit. Shifting by 2, 4 or 1 lines up
// the results with that input set against those with it clear. For 0xCC the source test compares
// 0x33 with 0, so the source is used; for 0xF0 both sides are 0x30, so it is not.
bool ropUsesSource(uint8_t rop3) { return ((rop3 >> 2) & 0x33) != (rop3 & 0x33); }
bool ropUsesPattern(uint8_t rop3) { return ((rop3 >> 4) & 0x0F) != (rop3 & 0x0F); }
bool ropUsesDestination(uint8_t rop3) { return ((rop3 >> 1) & 0x55) != (rop3 & 0x55); }

// Passes zero as the source, so the result is right only for operations that ignore it; blit
// checks this with ropUsesSource before coming here.
void patternBox(const Target& target, const Box& box, uint8_t rop3, uint32_t patternNative) {
  if (!target.drawable()) return;
  Surface& surface = *target.surface;
  const uint32_t mask = formatMask(surface.format());
  switch (rop3) {
    case 0x00:
      fillBox(target, box, 0);
      return;
    case 0xFF:
      fillBox(target, box, mask);
      return;
    // These three operations do not read the destination and can be filled as whole spans.
    case 0xF0:
      fillBox(target, box, patternNative & mask);
      return;
    default:
      break;
  }
  const Box visible = intersect(box, target.clip);
  for (int64_t y = visible.top; y < visible.bottom; ++y) {
    for (int64_t x = visible.left; x < visible.right; ++x) {
      const int ix = static_cast<int>(x), iy = static_cast<int>(y);
      surface.setPixel(ix, iy, applyRop(rop3, patternNative, 0, surface.pixel(ix, iy)) & mask);
    }
  }
}

// Clips the destination first, then maps each visible column and row back to the source, so
// clipping never shifts or rescales the picture. A call whose operation needs a source but has
// none draws nothing.
void blit(const Target& target, const BlitRequest& request) {
  if (!target.drawable()) return;
  const bool usesSource = ropUsesSource(request.rop3);
  if (usesSource && !request.source) return;

  const int64_t destWidth = std::llabs(request.destWidth), destHeight = std::llabs(request.destHeight);
  // A negative extent mirrors about the start: x, x - 1, ..., x + width + 1.
  auto start = [](int64_t position, int64_t extent) { return extent < 0 ? position + extent + 1 : position; };
  const int64_t destLeft = start(request.destX, request.destWidth);
  const int64_t destTop = start(request.destY, request.destHeight);
  const Box dest = intersect(Box{destLeft, destTop, destLeft + destWidth, destTop + destHeight}, target.clip);
  // Also catches a zero destination size, which mapAxis would otherwise divide by.
  if (dest.empty()) return;
  Surface& out = *target.surface;
  const uint32_t mask = formatMask(out.format());

  if (!usesSource) {
    patternBox(target, dest, request.rop3, request.patternNative);
    return;
  }

  const int64_t sourceWidth = std::llabs(request.sourceWidth), sourceHeight = std::llabs(request.sourceHeight);
  if (sourceWidth == 0 || sourceHeight == 0) return;
  const int64_t sourceLeft = start(request.sourceX, request.sourceWidth);
  const int64_t sourceTop = start(request.sourceY, request.sourceHeight);
  // Mirroring both source and destination cancels out.
  const bool mirrorX = (request.destWidth < 0) != (request.sourceWidth < 0);
  const bool mirrorY = (request.destHeight < 0) != (request.sourceHeight < 0);

  // Source coordinate of every visible destination column and row (-1: outside
  // the source surface).
  auto mapAxis = [](int64_t first, int64_t last, int64_t destStart, int64_t destSize, int64_t sourceStart,
                    int64_t sourceSize, bool mirror, int64_t limit) {
    std::vector<int> map;
    map.reserve(static_cast<size_t>(last - first));
    for (int64_t d = first; d < last; ++d) {
      // Measured from the unclipped start, so a partly hidden stretch picks the same source pixels
      // as a fully visible one.
      int64_t offset = d - destStart;
      if (mirror) offset = destSize - 1 - offset;
      // Samples at the destination pixel's centre. Stretching 2 pixels to 4 gives offsets 0, 0, 1,
      // 1; shrinking 4 to 2 gives 1 and 3.
      const int64_t scaled =
          destSize == sourceSize ? offset : floorDiv(Int128(2 * offset + 1) * sourceSize, Int128{2} * destSize);
      const int64_t s = sourceStart + scaled;
      map.push_back(s >= 0 && s < limit ? static_cast<int>(s) : -1);
    }
    return map;
  };
  const std::vector<int> columns =
      mapAxis(dest.left, dest.right, destLeft, destWidth, sourceLeft, sourceWidth, mirrorX, request.source->width());
  const std::vector<int> rows =
      mapAxis(dest.top, dest.bottom, destTop, destHeight, sourceTop, sourceHeight, mirrorY, request.source->height());

  // Texts travel with a plain copy (a key may leave some of their pixels out);
  // mirrored or combined pixels carry none.
  const bool carries = request.rop3 == 0xCC && !mirrorX && !mirrorY;
  std::vector<TextRecord> live;
  // Must run before any pixel is written, since the source may be the surface being drawn into.
  if (carries) live = liveTexts(*request.source);

  // A blit within one surface reads from a copy, so overlapping rectangles work.
  const Surface* source = request.source;
  std::unique_ptr<Surface> copy;
  if (source == &out) {
    copy = std::make_unique<Surface>(out.width(), out.height(), out.format());
    for (int y = 0; y < out.height(); ++y)
      std::memcpy(copy->row(y), out.row(y), static_cast<size_t>(out.width()) * bytesPerPixel(out.format()));
    source = copy.get();
  }

  const bool sameFormat = source->format() == out.format();
  // Vertical mirroring and stretching are allowed here, as each row is still looked up in rows;
  // only the columns have to be consecutive.
  const bool plainCopy = request.rop3 == 0xCC && sameFormat && !request.key && !mirrorX && destWidth == sourceWidth;
  const int pixelBytes = bytesPerPixel(out.format());
  for (size_t r = 0; r < rows.size(); ++r) {
    if (rows[r] < 0) continue;
    const int y = static_cast<int>(dest.top) + static_cast<int>(r);
    if (plainCopy) {
      // Columns map one to one: copy the run that lies inside the source.
      size_t first = 0;
      while (first < columns.size() && columns[first] < 0) ++first;
      size_t end = first;
      while (end < columns.size() && columns[end] >= 0) ++end;
      // Columns outside the source can occur only at the ends, so one run covers the rest. With
      // sourceX = -2 and a width of 5, columns is -1, -1, 0, 1, 2, and three pixels are copied to
      // dest.left + 2.
      if (end > first)
        std::memcpy(out.row(y) + (dest.left + static_cast<int64_t>(first)) * pixelBytes,
                    source->row(rows[r]) + static_cast<ptrdiff_t>(columns[first]) * pixelBytes,
                    (end - first) * static_cast<size_t>(pixelBytes));
      continue;
    }
    for (size_t c = 0; c < columns.size(); ++c) {
      if (columns[c] < 0) continue;
      const int x = static_cast<int>(dest.left) + static_cast<int>(c);
      uint32_t s = source->pixel(columns[c], rows[r]);
      // The key is in the source's format, so it has to be compared before the conversion below.
      if (request.key && s == *request.key) continue;
      if (!sameFormat) s = toNative(out.format(), fromNative(source->format(), s));
      const uint32_t d = ropUsesDestination(request.rop3) ? out.pixel(x, y) : 0;
      out.setPixel(x, y, applyRop(request.rop3, request.patternNative, s, d) & mask);
    }
  }
  if (!live.empty()) {
    const TextBox area{static_cast<int>(dest.left), static_cast<int>(dest.top), static_cast<int>(dest.right),
                       static_cast<int>(dest.bottom)};
    // Index 0 of columns and rows stands for the left column and top row of area, and -1 still
    // marks destination pixels that were left alone.
    carryTexts(live, request.source->format(), out, area, columns, rows);
  }
}

}  // namespace kelo::gdi
