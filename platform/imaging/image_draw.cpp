// IImage::Draw: the visible part of the destination rectangle is scaled from
// the picture and written into the DC's surface, blended where the picture has
// alpha. Only the clipped window is computed, so drawing into a huge rectangle
// costs what is seen.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "gdi/device_context.h"
#include "gdi/raster.h"
#include "imaging/image_source.h"
#include "imaging/resample.h"

namespace kelo::imaging {

namespace {

// The source rectangle (0.01 mm from the picture's top-left) in pixels; false
// when it is empty or reaches outside the picture.
bool sourceRegion(const ImageHeader& header, const RECT* source, SourceRegion& region) {
  if (!source) {
    region = SourceRegion{0, 0, static_cast<double>(header.width), static_cast<double>(header.height)};
    return true;
  }
  const double x0 = source->left * header.xdpi / 2540, x1 = source->right * header.xdpi / 2540;
  const double y0 = source->top * header.ydpi / 2540, y1 = source->bottom * header.ydpi / 2540;
  // Half a pixel of slack, so a rectangle computed from GetPhysicalDimension's
  // rounded size still selects the whole picture.
  const double w = header.width, h = header.height;
  if (x0 < 0 || y0 < 0 || x1 > w + 0.5 || y1 > h + 0.5 || x1 <= x0 || y1 <= y0) return false;
  region = SourceRegion{x0, y0, std::min(x1, w) - x0, std::min(y1, h) - y0};
  return region.width > 0 && region.height > 0;
}

}  // namespace

HRESULT drawImage(ImageSource& source, HDC dc, const RECT* destination, const RECT* sourceRect) {
  if (!destination) return E_INVALIDARG;
  if (destination->right < destination->left || destination->bottom < destination->top) return E_INVALIDARG;
  const ImageHeader header = source.describe();
  SourceRegion region;
  if (!sourceRegion(header, sourceRect, region)) return E_INVALIDARG;
  gdi::LockedDC locked(dc);
  if (!locked) return E_INVALIDARG;
  const int64_t destWidth = int64_t{destination->right} - destination->left;
  const int64_t destHeight = int64_t{destination->bottom} - destination->top;
  if (destWidth == 0 || destHeight == 0) return S_OK;
  const gdi::Target target = locked->target();
  if (!target.drawable()) return S_OK;
  const gdi::Box destBox{locked->deviceX(destination->left), locked->deviceY(destination->top),
                         locked->deviceX(destination->right), locked->deviceY(destination->bottom)};
  const gdi::Box visible = gdi::intersect(destBox, target.clip);
  if (visible.empty()) return S_OK;
  const DestWindow window{visible.left - destBox.left, visible.top - destBox.top,
                          static_cast<uint32_t>(visible.right - visible.left),
                          static_cast<uint32_t>(visible.bottom - visible.top)};
  std::vector<uint8_t> bgra;
  try {
    bgra.resize(static_cast<size_t>(window.width) * window.height * 4);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }

  // The decode must give the drawn part at least the destination's size.
  auto needed = [](int64_t dest, uint32_t whole, double part) {
    const double n = std::ceil(static_cast<double>(dest) * whole / part);
    return static_cast<uint32_t>(std::min<double>(n, whole));
  };
  const uint32_t minWidth = needed(destWidth, header.width, region.width);
  const uint32_t minHeight = needed(destHeight, header.height, region.height);
  const bool blend = IsAlphaPixelFormat(header.format);
  return source.withPixels(minWidth, minHeight, [&](const PixelBuffer& pixels) {
    const double sx = static_cast<double>(pixels.width()) / header.width;
    const double sy = static_cast<double>(pixels.height()) / header.height;
    const SourceRegion scaled{region.x * sx, region.y * sy, region.width * sx, region.height * sy};
    const bool oneToOne = scaled.width == static_cast<double>(destWidth) &&
                          scaled.height == static_cast<double>(destHeight) && scaled.x == std::floor(scaled.x) &&
                          scaled.y == std::floor(scaled.y);
    if (oneToOne) {  // the review page's redraw: a plain copy
      const size_t pixelBytes = static_cast<size_t>(bytesPerPixel(pixels.format()));
      for (uint32_t y = 0; y < window.height; ++y) {
        const auto row = static_cast<uint32_t>(scaled.y + static_cast<double>(window.y + y));
        const auto column = static_cast<size_t>(scaled.x + static_cast<double>(window.x));
        toBgra(pixels.row(row) + column * pixelBytes, pixels.format(), &bgra[static_cast<size_t>(y) * window.width * 4],
               window.width);
      }
    } else {
      resample(pixels, scaled, destWidth, destHeight, window, InterpolationHintDefault, bgra.data());
    }

    gdi::Surface& surface = *target.surface;
    gdi::SurfaceWrite write(surface);
    const uint8_t* p = bgra.data();
    if (!blend && surface.format() == gdi::PixelFormat::Rgb565) {  // the canvas and the panel
      for (uint32_t y = 0; y < window.height; ++y) {
        uint16_t* out = surface.row16(static_cast<int>(visible.top + y)) + visible.left;
        for (uint32_t x = 0; x < window.width; ++x, p += 4)
          out[x] = static_cast<uint16_t>((p[2] >> 3) << 11 | (p[1] >> 2) << 5 | p[0] >> 3);
      }
      return;
    }
    for (uint32_t y = 0; y < window.height; ++y) {
      const int sy0 = static_cast<int>(visible.top + y);
      for (uint32_t x = 0; x < window.width; ++x, p += 4) {
        const int sx0 = static_cast<int>(visible.left + x);
        uint32_t r = p[2], g = p[1], b = p[0];
        if (blend && p[3] != 255) {
          const COLORREF under = gdi::fromNative(surface.format(), surface.pixel(sx0, sy0));
          const uint32_t a = p[3];
          r = (r * a + GetRValue(under) * (255 - a) + 127) / 255;
          g = (g * a + GetGValue(under) * (255 - a) + 127) / 255;
          b = (b * a + GetBValue(under) * (255 - a) + 127) / 255;
        }
        surface.setPixel(sx0, sy0, gdi::toNative(surface.format(), RGB(r, g, b)));
      }
    }
  });
}

}  // namespace kelo::imaging
