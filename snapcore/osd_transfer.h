// The canvas (320 x 240 RGB565, landscape) turned a quarter into the OSD layer
// (240 x 320 words of 18-bit colour, portrait). Layout A puts canvas pixel
// (row i, column j) at word (319 - j) * 240 + i, layout B at j * 240 + 239 - i.
// Key-coloured pixels (0xF81F) become `key`; the others OsdWord(c).
#pragma once

#include <cstdint>

namespace osd {

enum class Turn { A, B };

// Rows [top, bottom) and columns [left, right) of the canvas, which has
// pitchWords words a row; the rectangle must lie inside 320 x 240.
void Transfer(const uint16_t* canvas, int pitchWords, uint32_t* osd, Turn turn, int top, int bottom, int left,
              int right, uint32_t key);

// The forms of the copy: Transfer takes the fastest this machine runs.
enum class Form { Scalar, Sse2, Avx2 };
bool Runs(Form form);
Form Fastest();
const char* Name(Form form);
// The copy in one given form (which must run here).
void TransferWith(Form form, const uint16_t* canvas, int pitchWords, uint32_t* osd, Turn turn, int top, int bottom,
                  int left, int right, uint32_t key);

}  // namespace osd
