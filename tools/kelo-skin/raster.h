// Rendering SVG artwork into the phone's 16-bit pixels.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kelo::skin {

inline constexpr uint16_t kKeyColour = 0xF81F;

// An SVG rendered at its own size: straight (not premultiplied) colour and
// coverage per pixel, row by row from the top.
struct Raster {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> rgb;     // 0xRRGGBB
  std::vector<uint8_t> alpha;    // 0 transparent .. 255 opaque
};

// Coverage at or above this counts as drawn. Nothing is blended: a pixel is
// either the artwork's own colour or not drawn at all, so no edge takes on
// the key colour's pink.
inline constexpr uint8_t kAlphaThreshold = 128;

// Renders `path` at its intrinsic size, which must be whole pixels. False with
// a message in `error` otherwise.
bool RenderSvg(const std::filesystem::path& path, Raster& out, std::string& error);

uint16_t ToRgb565(uint32_t rgb);

// Drawn pixels in RGB565, undrawn ones the key colour. A drawn pixel whose
// colour happens to be the key is moved to the nearest other colour, so it
// stays visible.
std::vector<uint16_t> KeyedRgb565(const Raster& raster);

}  // namespace kelo::skin
