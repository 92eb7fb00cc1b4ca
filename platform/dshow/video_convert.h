// Pixel conversions between the capture formats: I420 (BT.601, video range) to
// RGB565, quarter turns and nearest-neighbour scaling of RGB565 pictures and of
// I420 frames (converted on the way), and RGB565 to 24-bit bottom-up bitmap rows.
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
// the picture's pixels, or an I420 frame's luma plane) and, in an I420 frame,
// the chroma sample chromaColumn[x] + chromaRow[y] of each chroma plane. Made
// once for a geometry and reused for every frame; a map serves one thread.
struct TurnMap {
  int pictureWidth = 0, pictureHeight = 0, turns = 0, width = 0, height = 0;
  std::vector<int> column, row;
  std::vector<int> chromaColumn, chromaRow;
  bool plainTurn = false;  // a quarter, half or no turn with no scaling
  // For an I420 frame drawn scaled: along[x] is the position of target pixel
  // x along the picture line its row shows (a picture row when the turn is
  // none or a half, a column when a quarter); the line's samples gathered and
  // converted, kept between frames.
  std::vector<int> along;
  std::vector<uint8_t> gathered;
  std::vector<uint16_t> line;
  void prepare(int pictureWidth, int pictureHeight, int quarterTurns, int width, int height);
};
// The part of a map's target to draw: columns [left, right), rows [top, bottom).
struct TargetPart {
  int left = 0, top = 0, right = 0, bottom = 0;
};
// Draws the picture into the target (rows `stride` words apart, target
// pointing at the map's pixel (0, 0)) as the map says; map must be prepared
// for the picture's size. With a part, only that part of the target.
void turnInto(const uint16_t* picture, const TurnMap& map, uint16_t* target, ptrdiff_t stride);
void turnInto(const uint16_t* picture, const TurnMap& map, uint16_t* target, ptrdiff_t stride,
              const TargetPart& part);
inline void turnInto(const Picture565& picture, const TurnMap& map, uint16_t* target, ptrdiff_t stride) {
  turnInto(picture.pixels.data(), map, target, stride);
}
// The same drawing straight from an I420 frame of the map's picture size (as
// i420ToRgb565 takes it), converted to RGB565 on the way, exactly as
// i420ToRgb565 converts, in one pass over the target.
void turnI420Into(const uint8_t* frame, TurnMap& map, uint16_t* target, ptrdiff_t stride);
void turnI420Into(const uint8_t* frame, TurnMap& map, uint16_t* target, ptrdiff_t stride, const TargetPart& part);
// A 24-bit bitmap file (BITMAPFILEHEADER + BITMAPINFOHEADER + bottom-up B,G,R rows
// padded to four bytes) of the picture.
std::vector<uint8_t> bitmapFile(const Picture565& picture);

}  // namespace kelo::dshow
