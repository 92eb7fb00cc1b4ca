// The photo-frame maker: 320 x 240 SVG frames into "CameraFrame.cfr".
//
// Each frame's drawn pixels (coverage at the raster threshold or above) cover
// the picture; its mask has one bit a pixel, 40 bytes a row, bit 7 of byte k
// for pixel 8k. Records of 9600 mask bytes and 153600 pixel bytes follow the
// 10-byte header without gaps.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kelo::skin {

inline constexpr int kFrameWidth = 320;
inline constexpr int kFrameHeight = 240;
inline constexpr size_t kFrameMaskBytes = kFrameWidth * kFrameHeight / 8;
inline constexpr size_t kFrameRecordBytes = kFrameMaskBytes + 2 * kFrameWidth * kFrameHeight;

struct FrameRecord {
  std::vector<uint8_t> mask;      // kFrameMaskBytes
  std::vector<uint16_t> pixels;   // 320 x 240 RGB565; 0 where the mask is clear
};

// False with a message when the SVG cannot be rendered or is not 320 x 240.
bool BuildFrame(const std::filesystem::path& svg, FrameRecord& frame, std::string& error);

std::vector<unsigned char> EncodeFrames(const std::vector<FrameRecord>& frames, uint16_t word);

}  // namespace kelo::skin
