// What a text looks like where the camera draws it: the pixels that the camera's
// own text helper sets for the text in a canvas rectangle, drawn alone on a
// blank landscape canvas. A test compares them with the screen to tell which
// text a row or box shows. Call it on a thread of the phone.
#pragma once

#include <windows.h>

#include <vector>

#include "helpers.h"

namespace kelo::test {

inline std::vector<POINT> DrawnTextPixels(const WCHAR* text, RECT rect, int points, UINT format) {
  std::vector<POINT> out;
  constexpr int kWidth = 320, kHeight = 240;
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return out;
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = kWidth;
  info.bmiHeader.biHeight = -kHeight;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap && bits) {
    HGDIOBJ old = SelectObject(dc, bitmap);
    auto* pixels = static_cast<DWORD*>(bits);
    for (int i = 0; i < kWidth * kHeight; ++i) pixels[i] = 0xFFFFFF;
    DrawPlainText(dc, &rect, text, points, RGB(0, 0, 0), format);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        if ((pixels[y * kWidth + x] & 0xFFFFFF) == 0) out.push_back(POINT{x, y});
    SelectObject(dc, old);
  }
  if (bitmap) DeleteObject(bitmap);
  DeleteDC(dc);
  return out;
}

}  // namespace kelo::test
