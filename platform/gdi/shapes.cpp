// Pixels, rectangles, ellipses, polygons and lines.
#include <algorithm>
#include <optional>
#include <vector>

#include "gdi/device_context.h"
#include "winerror.h"

using namespace kelo::gdi;

namespace {

// Takes 64-bit input so that callers can pass any int or LONG coordinate without narrowing.
Point64 devicePoint(const DeviceContext& dc, int64_t x, int64_t y) { return {dc.deviceX(x), dc.deviceY(y)}; }

// No value means a null pen, which callers take as "draw no outline"; otherwise the pen colour in
// the form the raster functions expect.
std::optional<uint32_t> penNative(const DeviceContext& dc) {
  const Pen& pen = dc.currentPen();
  if (pen.isNull()) return std::nullopt;
  return dc.native(pen.colour());
}

// Only the null style is told apart. Any other brush paints as a solid area of its colour.
std::optional<uint32_t> brushNative(const DeviceContext& dc) {
  const Brush& brush = dc.currentBrush();
  if (brush.isNull()) return std::nullopt;
  return dc.native(brush.colour());
}

// Outlines a closed or open path with the DC's pen.
void strokePath(const DeviceContext& dc, const Target& target, const std::vector<Point64>& points, bool closed) {
  // A null pen ends here, so callers need not check for it.
  const auto native = penNative(dc);
  if (!native || points.size() < 2) return;
  // A closed path has one more segment, from the last point back to the first. Each segment leaves
  // out its end point, which the next one draws as its start; an open path therefore leaves its
  // final point unpainted.
  const size_t segments = closed ? points.size() : points.size() - 1;
  for (size_t i = 0; i < segments; ++i)
    drawLine(target, points[i], points[(i + 1) % points.size()], dc.currentPen().width(), *native,
             LastPoint::Exclude);
}

// The false result converts to FALSE or 0, so callers can return it directly.
bool invalidParameter() {
  setLastError(ERROR_INVALID_PARAMETER);
  return false;
}

}  // namespace

// A position outside the clip box yields CLR_INVALID, just like an invalid DC.
COLORREF WINAPI GetPixel(HDC dc, int x, int y) {
  LockedDC locked(dc);
  if (!locked) return CLR_INVALID;
  const Target target = locked->target();
  const int64_t dx = locked->deviceX(x), dy = locked->deviceY(y);
  if (!target.drawable() || dx < target.clip.left || dx >= target.clip.right || dy < target.clip.top ||
      dy >= target.clip.bottom)
    return CLR_INVALID;
  // Reading needs only the surface's mutex, not a SurfaceWrite. It is taken after the drawable
  // check because the target may have no surface.
  std::lock_guard lock(target.surface->mutex());
  return fromNative(target.surface->format(), target.surface->pixel(static_cast<int>(dx), static_cast<int>(dy)));
}

COLORREF WINAPI SetPixel(HDC dc, int x, int y, COLORREF colour) {
  LockedDC locked(dc);
  if (!locked) return CLR_INVALID;
  const Target target = locked->target();
  const int64_t dx = locked->deviceX(x), dy = locked->deviceY(y);
  // setPixel does not clip, so the position must be tested before the coordinates are narrowed to
  // int.
  if (!target.drawable() || dx < target.clip.left || dx >= target.clip.right || dy < target.clip.top ||
      dy >= target.clip.bottom)
    return CLR_INVALID;
  const uint32_t native = locked->native(colour);
  SurfaceWrite write(*target.surface);
  target.surface->setPixel(static_cast<int>(dx), static_cast<int>(dy), native);
  // Returns the colour as stored, converted back from the surface format. On a 16-bit surface it
  // can differ from the one asked for.
  return fromNative(target.surface->format(), native);
}

BOOL WINAPI PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop) {
  LockedDC locked(dc);
  if (!locked) return FALSE;
  // The ternary code is the third byte of the raster operation: PATCOPY, 0x00F00021, gives 0xF0.
  const auto rop3 = static_cast<uint8_t>((rop >> 16) & 0xFF);
  if (ropUsesSource(rop3)) return invalidParameter();
  const auto pattern = brushNative(*locked);
  // Operations that ignore the pattern, such as BLACKNESS and DSTINVERT, still run with a null
  // brush; the pattern value of 0 passed below then has no effect.
  if (ropUsesPattern(rop3) && !pattern) return TRUE;  // a null brush paints nothing
  const Target target = locked->target();
  // A negative extent reaches back from x without including it: x = 10 and width = -4 cover
  // columns 6 to 9. The sum is made in 64 bits so that it cannot overflow.
  const int64_t left = locked->deviceX(std::min<int64_t>(x, int64_t{x} + width));
  const int64_t top = locked->deviceY(std::min<int64_t>(y, int64_t{y} + height));
  SurfaceWrite write(*target.surface);
  patternBox(target, Box{left, top, left + std::abs(int64_t{width}), top + std::abs(int64_t{height})}, rop3,
             pattern.value_or(0));
  return TRUE;
}

// Paints with the brush passed in, not the one selected in the DC. A bad handle fails with
// ERROR_INVALID_HANDLE set by findObjectAs.
int WINAPI FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  if (!rect) return invalidParameter();
  auto fill = findObjectAs<Brush>(brush);
  if (!fill) return FALSE;
  LockedDC locked(dc);
  if (!locked) return FALSE;
  if (fill->isNull()) return TRUE;
  const Target target = locked->target();
  SurfaceWrite write(*target.surface);
  // The corners are not sorted, so a rectangle with right below left or bottom above top is empty
  // and paints nothing, yet the call succeeds.
  fillBox(target,
          Box{locked->deviceX(rect->left), locked->deviceY(rect->top), locked->deviceX(rect->right),
              locked->deviceY(rect->bottom)},
          locked->native(fill->colour()));
  return TRUE;
}

// Right and bottom are exclusive. With a one-pixel pen, (0, 0, 4, 3) is outlined through (0, 0),
// (3, 0), (3, 2) and (0, 2) and filled at columns 1 and 2 of row 1.
BOOL WINAPI Rectangle(HDC dc, int left, int top, int right, int bottom) {
  LockedDC locked(dc);
  if (!locked) return FALSE;
  const int64_t l = locked->deviceX(std::min(left, right)), r = locked->deviceX(std::max(left, right));
  const int64_t t = locked->deviceY(std::min(top, bottom)), b = locked->deviceY(std::max(top, bottom));
  const Target target = locked->target();
  SurfaceWrite write(*target.surface);
  const auto pen = penNative(*locked);
  // The fill comes first, so that a pen wider than one pixel covers the fill next to the edges.
  if (const auto fill = brushNative(*locked)) {
    // The outline covers the edge pixels; without a pen the platform leaves the
    // right and bottom edges out as well.
    const Box inside = pen ? Box{l + 1, t + 1, r - 1, b - 1} : Box{l, t, r - 1, b - 1};
    fillBox(target, inside, *fill);
  }
  if (pen && r > l && b > t) {
    const std::vector<Point64> corners{{l, t}, {r - 1, t}, {r - 1, b - 1}, {l, b - 1}};
    // A 1 x 1 rectangle has four zero-length sides, which strokePath would draw as nothing. One
    // line that includes its last point covers every rectangle a single pixel thick.
    if (r - l == 1 || b - t == 1) {
      drawLine(target, corners[0], corners[2], locked->currentPen().width(), *pen, LastPoint::Include);
    } else {
      strokePath(*locked, target, corners, true);
    }
  }
  return TRUE;
}

BOOL WINAPI Ellipse(HDC dc, int left, int top, int right, int bottom) {
  LockedDC locked(dc);
  if (!locked) return FALSE;
  const Target target = locked->target();
  SurfaceWrite write(*target.surface);
  // drawEllipse sorts the corners itself, and it ignores the width when the pen is null.
  drawEllipse(target,
              Box{locked->deviceX(left), locked->deviceY(top), locked->deviceX(right), locked->deviceY(bottom)},
              locked->currentPen().width(), penNative(*locked), brushNative(*locked));
  return TRUE;
}

// Two points are accepted: fillPolygon skips them, and the closed outline runs there and back,
// painting both ends.
BOOL WINAPI Polygon(HDC dc, const POINT* points, int count) {
  if (!points || count < 2) return invalidParameter();
  LockedDC locked(dc);
  if (!locked) return FALSE;
  std::vector<Point64> path;
  path.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) path.push_back(devicePoint(*locked, points[i].x, points[i].y));
  const Target target = locked->target();
  SurfaceWrite write(*target.surface);
  // Filled before the outline, so the pen stays on top. Any mode other than WINDING counts as
  // even-odd.
  if (const auto fill = brushNative(*locked))
    fillPolygon(target, path, locked->fillMode == WINDING ? FillRule::NonZero : FillRule::EvenOdd, *fill);
  strokePath(*locked, target, path, true);
  return TRUE;
}

// Draws an open path that neither starts from the current position nor changes it. The last point
// itself is not painted.
BOOL WINAPI Polyline(HDC dc, const POINT* points, int count) {
  if (!points || count < 2) return invalidParameter();
  LockedDC locked(dc);
  if (!locked) return FALSE;
  std::vector<Point64> path;
  path.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) path.push_back(devicePoint(*locked, points[i].x, points[i].y));
  const Target target = locked->target();
  SurfaceWrite write(*target.surface);
  strokePath(*locked, target, path, false);
  return TRUE;
}

BOOL WINAPI MoveToEx(HDC dc, int x, int y, LPPOINT previous) {
  LockedDC locked(dc);
  if (!locked) return FALSE;
  // The position is kept in logical coordinates and mapped to the device only when LineTo draws.
  if (previous) *previous = locked->position;
  locked->position = POINT{x, y};
  return TRUE;
}

// Paints from the current position up to, but not including, the new point. After moving to (0,
// 0), a line to (3, 0) paints columns 0 to 2, and the next LineTo starts with (3, 0).
BOOL WINAPI LineTo(HDC dc, int x, int y) {
  LockedDC locked(dc);
  if (!locked) return FALSE;
  const Target target = locked->target();
  {
    // The inner block ends the surface write as soon as the line is drawn.
    SurfaceWrite write(*target.surface);
    strokePath(*locked, target,
               {devicePoint(*locked, locked->position.x, locked->position.y), devicePoint(*locked, x, y)}, false);
  }
  // The position moves even if a null pen or the clip box kept the line from showing.
  locked->position = POINT{x, y};
  return TRUE;
}
