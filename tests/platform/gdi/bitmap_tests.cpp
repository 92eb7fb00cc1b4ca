// Bitmaps, DIB sections and blits: formats, raster operations, stretching,
// mirroring, overlapping copies and the transparent key.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gdi_fixture.h"
#include "winerror.h"

namespace kelo::test {
namespace {

using BitmapTest = GdiTest;

// Writes a recognisable pattern: each pixel holds its own coordinates.
void pattern(Canvas& canvas) {
  // The row goes in the high byte and the column in the low one: x 3, y 2 gives 0x0203. The pairs
  // stay distinct while both are below 256, and the tests compute the expected source position
  // from this layout.
  for (int y = 0; y < canvas.height(); ++y)
    for (int x = 0; x < canvas.width(); ++x) canvas.set(x, y, static_cast<uint16_t>((y << 8) | x));
}

TEST_F(BitmapTest, BitBltCopiesAndClipsToBothBitmaps) {
  Canvas source(8, 8);
  pattern(source);
  Canvas dest(10, 10);
  ASSERT_TRUE(BitBlt(dest.dc(), 2, 3, 4, 4, source.dc(), 1, 2, SRCCOPY));
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) {
      const bool copied = x >= 2 && x < 6 && y >= 3 && y < 7;
      // Target (2,3) takes source (1,2), so it holds 0x0201. Everything outside the 4 by 4 target
      // keeps the key colour that the canvas started with.
      const uint16_t expected = copied ? static_cast<uint16_t>(((y - 3 + 2) << 8) | (x - 2 + 1)) : kKey;
      ASSERT_EQ(dest.at(x, y), expected) << x << "," << y;
    }

  // A source rectangle hanging over the source's edges copies only what exists.
  dest.fill(kKey);
  // Target (x,y) reads source (x-2, y+5). Column 2 is therefore the first with a source pixel, and
  // (9,2) reads the last one, (7,7). Row 3 would need source row 8, which does not exist, so it
  // stays untouched.
  ASSERT_TRUE(BitBlt(dest.dc(), 0, 0, 10, 10, source.dc(), -2, 5, SRCCOPY));
  EXPECT_EQ(dest.at(1, 0), kKey);
  EXPECT_EQ(dest.at(2, 0), (5 << 8) | 0);
  EXPECT_EQ(dest.at(9, 2), (7 << 8) | 7);
  EXPECT_EQ(dest.at(2, 3), kKey);
}

TEST_F(BitmapTest, RasterOperations) {
  // The operations work on the bits of the whole 16-bit pixel. SRCERASE is source AND NOT
  // destination: 0x0FF0 & 0xC3C3 = 0x03C0. MERGECOPY is source AND brush: 0x0FF0 & 0xF800 =
  // 0x0800.
  const struct {
    DWORD rop;
    uint16_t expected;  // source 0x0FF0, destination 0x3C3C, red brush 0xF800
  } operations[] = {
      {SRCCOPY, 0x0FF0},    {SRCPAINT, 0x3FFC},  {SRCAND, 0x0C30},    {SRCINVERT, 0x33CC}, {NOTSRCCOPY, 0xF00F},
      {SRCERASE, 0x03C0},   {MERGECOPY, 0x0800}, {BLACKNESS, 0x0000}, {WHITENESS, 0xFFFF}, {PATCOPY, 0xF800},
      {DSTINVERT, 0xC3C3},  {NOTSRCERASE, 0xC003},
  };
  for (const auto& entry : operations) {
    SCOPED_TRACE(std::to_string(entry.rop));
    // Fresh canvases each round, so one operation's result is not the next one's destination.
    Canvas source(2, 2, 0x0FF0);
    Canvas dest(2, 2, 0x3C3C);
    // A COLORREF keeps red in its lowest byte, so 0x0000FF is red and becomes 0xF800 in a 16-bit
    // pixel.
    HBRUSH red = CreateSolidBrush(0x0000FF);
    SelectObject(dest.dc(), red);
    ASSERT_TRUE(BitBlt(dest.dc(), 0, 0, 2, 2, source.dc(), 0, 0, entry.rop));
    EXPECT_EQ(dest.at(1, 1), entry.expected);
    // The brush is taken out of the DC first, since an object must not be deleted while it is
    // selected.
    SelectObject(dest.dc(), GetStockObject(WHITE_BRUSH));
    DeleteObject(red);
  }
}

TEST_F(BitmapTest, OverlappingCopiesWithinOneBitmap) {
  Canvas canvas(8, 8);
  pattern(canvas);
  // A plain copy from the top left would read pixels it had already overwritten: (1,1) receives
  // 0x0000 from (0,0), and (2,2) would then get that value instead of 0x0101.
  ASSERT_TRUE(BitBlt(canvas.dc(), 1, 1, 6, 6, canvas.dc(), 0, 0, SRCCOPY));  // scroll down-right
  for (int y = 1; y < 7; ++y)
    for (int x = 1; x < 7; ++x) ASSERT_EQ(canvas.at(x, y), ((y - 1) << 8) | (x - 1)) << x << "," << y;
  // The first copy changed the canvas, so the pattern is drawn again. The second copy moves the
  // other way, where a copy running from the bottom right would go wrong.
  pattern(canvas);
  ASSERT_TRUE(BitBlt(canvas.dc(), 0, 0, 6, 6, canvas.dc(), 2, 2, SRCCOPY));  // scroll up-left
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) ASSERT_EQ(canvas.at(x, y), ((y + 2) << 8) | (x + 2)) << x << "," << y;
}

TEST_F(BitmapTest, DibSectionsOfOtherFormatsConvert) {
  // A bottom-up 24-bit DIB: the bits start with the last row.
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = 3;
  info.bmiHeader.biHeight = 2;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(dib, nullptr);
  ASSERT_NE(bits, nullptr);
  auto* bytes = static_cast<uint8_t*>(bits);
  const size_t stride = 12;  // 9 bytes padded to 4
  std::memset(bytes, 0, stride * 2);
  // Each pixel is stored as blue, green, red, so offset 2 is red and offset 1 is green.
  bytes[stride + 2] = 0xFF;  // row 0 (stored second), pixel 0: red
  bytes[1] = 0xFF;           // row 1 (stored first), pixel 0: green
  HDC dc = CreateCompatibleDC(nullptr);
  SelectObject(dc, dib);
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(dc, 0, 1), RGB(0, 255, 0));

  Canvas canvas(3, 2);
  ASSERT_TRUE(BitBlt(canvas.dc(), 0, 0, 3, 2, dc, 0, 0, SRCCOPY));
  EXPECT_EQ(canvas.at(0, 0), 0xF800);
  EXPECT_EQ(canvas.at(0, 1), 0x07E0);
  EXPECT_EQ(canvas.at(2, 1), 0x0000);

  // And back: drawing on the 24-bit DIB writes its bytes.
  ASSERT_TRUE(BitBlt(dc, 0, 0, 1, 1, canvas.dc(), 0, 1, SRCCOPY));
  // The green pixel at (0,1) was copied over the red one at (0,0), whose three bytes start at
  // offset 12. Green is now set and red has to be cleared.
  EXPECT_EQ(bytes[stride + 0], 0x00);
  EXPECT_EQ(bytes[stride + 1], 0xFF);
  EXPECT_EQ(bytes[stride + 2], 0x00);
  // Deleting the DC first releases the bitmap, which can then be deleted.
  DeleteDC(dc);
  DeleteObject(dib);
}

TEST_F(BitmapTest, DibFormatsAcceptedAndRefused) {
  // BITMAPINFO has room for a single colour entry after the header, but BI_BITFIELDS reads three
  // masks there, hence this wider struct and the cast below.
  struct {
    BITMAPINFOHEADER header;
    DWORD masks[3];
  } info{};
  info.header.biSize = sizeof(BITMAPINFOHEADER);
  info.header.biWidth = 4;
  // A negative height asks for rows stored from the top down.
  info.header.biHeight = -4;
  info.header.biPlanes = 1;
  const struct {
    WORD bits;
    DWORD compression;
    DWORD masks[3];
    bool accepted;
  } formats[] = {
      {16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}, true},  {16, BI_BITFIELDS, {0x7C00, 0x03E0, 0x001F}, true},
      {16, BI_RGB, {}, true},                               {24, BI_RGB, {}, true},
      {32, BI_RGB, {}, true},                               {8, BI_RGB, {}, false},
      {16, BI_BITFIELDS, {0x001F, 0x07E0, 0xF800}, false}, {24, 1 /* BI_RLE8 */, {}, false},
  };
  for (const auto& format : formats) {
    SCOPED_TRACE(format.bits);
    info.header.biBitCount = format.bits;
    info.header.biCompression = format.compression;
    std::memcpy(info.masks, format.masks, sizeof info.masks);
    // Reset each round, so that a refused format is seen to leave the pointer null.
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
    EXPECT_EQ(dib != nullptr, format.accepted);
    EXPECT_EQ(bits != nullptr, format.accepted);
    if (dib) DeleteObject(dib);
  }
}

TEST_F(BitmapTest, BitmapSizesThatCannotBeMade) {
  Canvas canvas(1, 1);
  EXPECT_EQ(CreateCompatibleBitmap(canvas.dc(), 0, 10), nullptr);
  EXPECT_EQ(threadContext().lastError, static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(CreateCompatibleBitmap(canvas.dc(), -5, 10), nullptr);
  // Both sides are valid numbers, but at two bytes a pixel this would take 1.8 billion bytes, so
  // it fails for its size and not as a bad parameter.
  EXPECT_EQ(CreateCompatibleBitmap(canvas.dc(), 30000, 30000), nullptr);
  EXPECT_EQ(threadContext().lastError, static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_EQ(CreateBitmap(4, 4, 1, 1, nullptr), nullptr) << "monochrome bitmaps are not supported";
  EXPECT_EQ(CreateBitmap(4, 4, 2, 16, nullptr), nullptr);
}

TEST_F(BitmapTest, CreateBitmapTakesWordAlignedRows) {
  // Two 16-bit pixels fill four bytes, so the rows need no padding. The first pair is the top row.
  const uint16_t bits[] = {0xF800, 0x07E0, 0x001F, 0xFFFF};  // 2 x 2
  HBITMAP bitmap = CreateBitmap(2, 2, 1, 16, bits);
  ASSERT_NE(bitmap, nullptr);
  HDC dc = CreateCompatibleDC(nullptr);
  SelectObject(dc, bitmap);
  Canvas canvas(2, 2);
  ASSERT_TRUE(BitBlt(canvas.dc(), 0, 0, 2, 2, dc, 0, 0, SRCCOPY));
  EXPECT_EQ(canvas.at(0, 0), 0xF800);
  EXPECT_EQ(canvas.at(1, 0), 0x07E0);
  EXPECT_EQ(canvas.at(0, 1), 0x001F);
  EXPECT_EQ(canvas.at(1, 1), 0xFFFF);
  DeleteDC(dc);
  DeleteObject(bitmap);
}

TEST_F(BitmapTest, StretchBltPicksTheNearestPixelAndMirrors) {
  Canvas source(2, 2);
  source.set(0, 0, 1);
  source.set(1, 0, 2);
  source.set(0, 1, 3);
  source.set(1, 1, 4);
  Canvas dest(4, 4);
  ASSERT_TRUE(StretchBlt(dest.dc(), 0, 0, 4, 4, source.dc(), 0, 0, 2, 2, SRCCOPY));
  const uint16_t doubled[4][4] = {{1, 1, 2, 2}, {1, 1, 2, 2}, {3, 3, 4, 4}, {3, 3, 4, 4}};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(dest.at(x, y), doubled[y][x]) << x << "," << y;

  // A negative width runs leftwards from x 3 to x 0, so the source's left pixel, 1, ends up at x 3
  // and its right one, 2, at x 0.
  ASSERT_TRUE(StretchBlt(dest.dc(), 3, 0, -4, 2, source.dc(), 0, 0, 2, 2, SRCCOPY));  // mirrored
  EXPECT_EQ(dest.at(0, 0), 2);
  EXPECT_EQ(dest.at(3, 0), 1);
  EXPECT_EQ(dest.at(0, 1), 4);

  Canvas big(8, 8);
  pattern(big);
  Canvas small(2, 2);
  ASSERT_TRUE(StretchBlt(small.dc(), 0, 0, 2, 2, big.dc(), 0, 0, 8, 8, SRCCOPY));
  // Sampling is taken at pixel centres: shrinking 8 to 2, target 0 reads (0 + 0.5) * 4 = 2 and
  // target 1 reads 1.5 * 4 = 6.
  EXPECT_EQ(small.at(0, 0), (2 << 8) | 2);
  EXPECT_EQ(small.at(1, 1), (6 << 8) | 6);
}

TEST_F(BitmapTest, TransparentImageSkipsTheKeyColour) {
  Canvas sprite(3, 1);
  sprite.set(0, 0, 0xF800);
  sprite.set(1, 0, kKey);
  sprite.set(2, 0, 0x001F);
  Canvas dest(6, 2, 0x07E0);
  ASSERT_TRUE(TransparentImage(dest.dc(), 0, 0, 3, 1, sprite.dc(), 0, 0, 3, 1, RGB(255, 0, 255)));
  EXPECT_EQ(dest.at(0, 0), 0xF800);
  EXPECT_EQ(dest.at(1, 0), 0x07E0) << "the key pixel is not copied";
  EXPECT_EQ(dest.at(2, 0), 0x001F);

  // The source may be a bitmap handle as well, and the copy may stretch.
  HBITMAP bitmap = sprite.bitmap();
  ASSERT_TRUE(TransparentImage(dest.dc(), 0, 1, 6, 1, bitmap, 0, 0, 3, 1, RGB(255, 0, 255)));
  // Each source pixel covers two target pixels; the two under the key keep the green that was
  // there.
  const uint16_t row[] = {0xF800, 0xF800, 0x07E0, 0x07E0, 0x001F, 0x001F};
  for (int x = 0; x < 6; ++x) EXPECT_EQ(dest.at(x, 1), row[x]) << x;
  EXPECT_TRUE(TransparentBlt(dest.dc(), 0, 0, 3, 1, sprite.dc(), 0, 0, 3, 1, RGB(255, 0, 255)));
  // A negative width, which mirrors in StretchBlt, is refused here.
  EXPECT_FALSE(TransparentBlt(dest.dc(), 0, 0, -3, 1, sprite.dc(), 0, 0, 3, 1, 0));
  // A pen is neither a DC nor a bitmap, so it cannot serve as the source.
  EXPECT_FALSE(TransparentImage(dest.dc(), 0, 0, 3, 1, GetStockObject(BLACK_PEN), 0, 0, 3, 1, 0));
}

TEST_F(BitmapTest, BlitsNeedALiveSourceWhenTheOperationReadsIt) {
  Canvas dest(2, 2);
  // Deleted at once, to give a handle that is not null but no longer names a DC.
  HDC gone = CreateCompatibleDC(nullptr);
  DeleteDC(gone);
  EXPECT_FALSE(BitBlt(dest.dc(), 0, 0, 2, 2, gone, 0, 0, SRCCOPY));
  EXPECT_FALSE(BitBlt(dest.dc(), 0, 0, 2, 2, nullptr, 0, 0, SRCCOPY));
  // BLACKNESS reads no source, so a null one is accepted and all four pixels turn black.
  EXPECT_TRUE(BitBlt(dest.dc(), 0, 0, 2, 2, nullptr, 0, 0, BLACKNESS));
  EXPECT_EQ(dest.count(0x0000), 4);
}

}  // namespace
}  // namespace kelo::test
