// Pixel conversions between the capture formats: I420 (BT.601, video range) to
// RGB565, quarter turns and nearest-neighbour scaling of RGB565 pictures, and
// RGB565 to 24-bit bottom-up bitmap rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelo::dshow {

// An RGB565 picture, rows top first, tightly packed.
struct Picture565 {
  int width = 0;
  int height = 0;
  std::vector<uint16_t> pixels;
};

// frame: width*height*3/2 bytes of I420 (even sizes). False when frame is too short.
bool i420ToRgb565(const uint8_t* frame, size_t bytes, int width, int height, Picture565& out);
// frame: width*height RGB565 words, top-down. False when frame is too short.
bool copyRgb565(const uint8_t* frame, size_t bytes, int width, int height, Picture565& out);
// Turns the picture clockwise by quarterTurns (0..3; others are taken modulo 4).
Picture565 rotate(const Picture565& picture, int quarterTurns);

// Where each pixel of a width x height target comes from when a picture is
// turned clockwise by quarterTurns and scaled (nearest neighbour) to fill it:
// target pixel (x, y) shows picture pixel column[x] + row[y] (an index into
// the picture's pixels). Made once for a geometry and reused for every frame.
struct TurnMap {
  int pictureWidth = 0, pictureHeight = 0, turns = 0, width = 0, height = 0;
  std::vector<int> column, row;
  bool plainTurn = false;  // a quarter, half or no turn with no scaling
  void prepare(int pictureWidth, int pictureHeight, int quarterTurns, int width, int height);
};
// Draws the picture into the target (rows `stride` words apart) as the map
// says; map must be prepared for the picture's size.
void turnInto(const Picture565& picture, const TurnMap& map, uint16_t* target, ptrdiff_t stride);
// A 24-bit bitmap file (BITMAPFILEHEADER + BITMAPINFOHEADER + bottom-up B,G,R rows
// padded to four bytes) of the picture.
std::vector<uint8_t> bitmapFile(const Picture565& picture);

}  // namespace kelo::dshow
