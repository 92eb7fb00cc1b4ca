/*
 * Turns SVG frames into one-bit masks with RGB565 pixels, then packs them into one file image.
 * BuildFrame has to succeed for a frame before EncodeFrames gets it, since the encoder copies both
 * vectors as they are and the record size rests on their lengths.
 */
#include "frames.h"

#include "raster.h"

namespace kelo::skin {

bool BuildFrame(const std::filesystem::path& svg, FrameRecord& frame, std::string& error) {
  Raster raster;
  if (!RenderSvg(svg, raster, error)) return false;
  if (raster.width != kFrameWidth || raster.height != kFrameHeight) {
    error = svg.string() + ": a frame is " + std::to_string(kFrameWidth) + " x " + std::to_string(kFrameHeight) +
            ", this one is " + std::to_string(raster.width) + " x " + std::to_string(raster.height);
    return false;
  }
  frame.mask.assign(kFrameMaskBytes, 0);
  frame.pixels.assign(static_cast<size_t>(kFrameWidth) * kFrameHeight, 0);
  for (size_t p = 0; p < frame.pixels.size(); ++p) {
    if (raster.alpha[p] < kAlphaThreshold) continue;
    // The leftmost pixel is the top bit: pixel 10 sets 0x80 >> 2 = 0x20 in byte 1. Only the mask
    // tells a drawn black pixel from an undrawn one, as both are stored as 0.
    frame.mask[p / 8] = static_cast<uint8_t>(frame.mask[p / 8] | 0x80 >> (p % 8));
    frame.pixels[p] = ToRgb565(raster.rgb[p]);
  }
  return true;
}

std::vector<unsigned char> EncodeFrames(const std::vector<FrameRecord>& frames, uint16_t word) {
  std::vector<unsigned char> out;
  // Eight magic bytes and a two-byte word come first, so one frame makes 10 + 163200 bytes.
  out.reserve(10 + kFrameRecordBytes * frames.size());
  const char magic[] = "CamFrame";
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<unsigned char>(magic[i]));
  out.push_back(static_cast<unsigned char>(word));
  out.push_back(static_cast<unsigned char>(word >> 8));
  for (const FrameRecord& frame : frames) {
    out.insert(out.end(), frame.mask.begin(), frame.mask.end());
    for (uint16_t pixel : frame.pixels) {
      out.push_back(static_cast<unsigned char>(pixel));
      out.push_back(static_cast<unsigned char>(pixel >> 8));
    }
  }
  return out;
}

}  // namespace kelo::skin
