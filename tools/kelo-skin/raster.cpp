/*
 * Renders an SVG through librsvg and cairo and reduces the result to 16-bit pixels. RenderSvg
 * undoes cairo's premultiplied alpha, so that a Raster holds plain colours with separate coverage.
 * KeyedRgb565 then replaces the coverage with a drawn-or-key decision, using ToRgb565 for the
 * pixels that stay.
 */
#include "raster.h"

#include <librsvg/rsvg.h>

#include <cmath>
#include <memory>

namespace kelo::skin {

namespace {

struct GObjectUnref {
  void operator()(RsvgHandle* handle) const { g_object_unref(handle); }
};
struct SurfaceDestroy {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextDestroy {
  void operator()(cairo_t* context) const { cairo_destroy(context); }
};

// Consumes the error: the text is copied before the GError is freed, so the caller must not use
// the pointer afterwards. A null error gives a general message.
std::string TakeMessage(GError* gerror) {
  std::string message = gerror && gerror->message ? gerror->message : "unknown error";
  if (gerror) g_error_free(gerror);
  return message;
}

}  // namespace

bool RenderSvg(const std::filesystem::path& path, Raster& out, std::string& error) {
  GError* gerror = nullptr;
  std::unique_ptr<RsvgHandle, GObjectUnref> handle(rsvg_handle_new_from_file(path.c_str(), &gerror));
  if (!handle) {
    error = path.string() + ": cannot read: " + TakeMessage(gerror);
    return false;
  }
  gdouble width = 0;
  gdouble height = 0;
  if (!rsvg_handle_get_intrinsic_size_in_pixels(handle.get(), &width, &height)) {
    error = path.string() + ": the root element needs a width and a height in pixels";
    return false;
  }
  if (width < 0 || height < 0 || width > 4096 || height > 4096 || width != std::floor(width) ||
      height != std::floor(height)) {
    error = path.string() + ": size " + std::to_string(width) + " x " + std::to_string(height) +
            " is not a whole number of pixels";
    return false;
  }
  out.width = static_cast<int>(width);
  out.height = static_cast<int>(height);
  const size_t count = static_cast<size_t>(out.width) * static_cast<size_t>(out.height);
  out.rgb.assign(count, 0);
  out.alpha.assign(count, 0);
  // A zero-sized image is a success with empty vectors and does not reach cairo.
  if (count == 0) return true;

  std::unique_ptr<cairo_surface_t, SurfaceDestroy> surface(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, out.width, out.height));
  std::unique_ptr<cairo_t, ContextDestroy> context(cairo_create(surface.get()));
  const RsvgRectangle viewport{0, 0, width, height};
  if (!rsvg_handle_render_document(handle.get(), context.get(), &viewport, &gerror)) {
    error = path.string() + ": cannot render: " + TakeMessage(gerror);
    return false;
  }
  // Cairo needs pending drawing flushed before its pixel memory is read directly. A row may be
  // longer than its pixels, so rows are found by stride and not by width.
  cairo_surface_flush(surface.get());
  const unsigned char* data = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  for (int y = 0; y < out.height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
    for (int x = 0; x < out.width; ++x) {
      const uint32_t p = row[x];  // premultiplied, native order
      const uint32_t a = p >> 24;
      const size_t i = static_cast<size_t>(y) * static_cast<size_t>(out.width) + static_cast<size_t>(x);
      out.alpha[i] = static_cast<uint8_t>(a);
      // The colour stays 0 here, and the division below does not meet a zero alpha.
      if (a == 0) continue;
      // Adding a / 2 rounds to nearest: a stored 64 at alpha 128 gives (16320 + 64) / 128 = 128.
      auto straight = [a](uint32_t c) { return std::min<uint32_t>(255, (c * 255 + a / 2) / a); };
      out.rgb[i] = straight(p >> 16 & 0xFF) << 16 | straight(p >> 8 & 0xFF) << 8 | straight(p & 0xFF);
    }
  }
  return true;
}

// Keeps the top 5, 6 and 5 bits: 0xFF8040 becomes 31, 32 and 8, packed as 0xFC08.
uint16_t ToRgb565(uint32_t rgb) {
  const uint32_t r = rgb >> 16 & 0xFF;
  const uint32_t g = rgb >> 8 & 0xFF;
  const uint32_t b = rgb & 0xFF;
  return static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
}

std::vector<uint16_t> KeyedRgb565(const Raster& raster) {
  std::vector<uint16_t> pixels(raster.rgb.size(), kKeyColour);
  for (size_t i = 0; i < pixels.size(); ++i) {
    if (raster.alpha[i] < kAlphaThreshold) continue;
    const uint16_t c = ToRgb565(raster.rgb[i]);
    // Pure magenta 0xFF00FF converts to the key 0xF81F and is stored as 0xF81E, one step less
    // blue.
    pixels[i] = c == kKeyColour ? static_cast<uint16_t>(kKeyColour - 1) : c;
  }
  return pixels;
}

}  // namespace kelo::skin
