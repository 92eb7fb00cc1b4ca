// GDI objects and handles: stock objects, selection, deletion, stale and foreign
// handles, logical records, device capabilities and DC attributes.
#include <gtest/gtest.h>

#include <thread>

#include "gdi/device_context.h"
#include "gdi_fixture.h"
#include "kernel/kernel.h"
#include "winerror.h"

namespace kelo::test {
namespace {

using ObjectTest = GdiTest;

// Reads the calling thread's own context, so it has to run on the thread whose call failed, and
// before another failing call replaces the value.
DWORD lastError() { return threadContext().lastError; }

TEST_F(ObjectTest, StockObjectsHaveTheirKindsAndAreNeverDeleted) {
  const struct {
    int index;
    DWORD type;
  } stock[] = {{WHITE_BRUSH, OBJ_BRUSH}, {LTGRAY_BRUSH, OBJ_BRUSH}, {GRAY_BRUSH, OBJ_BRUSH},
               {DKGRAY_BRUSH, OBJ_BRUSH}, {BLACK_BRUSH, OBJ_BRUSH},  {NULL_BRUSH, OBJ_BRUSH},
               {WHITE_PEN, OBJ_PEN},      {BLACK_PEN, OBJ_PEN},      {NULL_PEN, OBJ_PEN},
               {SYSTEM_FONT, OBJ_FONT},   {DEFAULT_GUI_FONT, OBJ_FONT}};
  for (const auto& entry : stock) {
    SCOPED_TRACE(entry.index);
    HGDIOBJ object = GetStockObject(entry.index);
    ASSERT_NE(object, nullptr);
    // The handle has to be stable from call to call, because the selection tests compare what
    // SelectObject and GetCurrentObject return with a fresh GetStockObject.
    EXPECT_EQ(GetStockObject(entry.index), object);
    EXPECT_EQ(GetObjectType(object), entry.type);
    EXPECT_FALSE(DeleteObject(object));
    EXPECT_EQ(GetObjectType(object), entry.type) << "still usable after the refused deletion";
  }
  // Index 9 is the gap between NULL_PEN (8) and the first stock font (10); the other two lie below
  // and above the whole range.
  EXPECT_EQ(GetStockObject(9), nullptr);
  EXPECT_EQ(GetStockObject(-1), nullptr);
  EXPECT_EQ(GetStockObject(1000), nullptr);
}

TEST_F(ObjectTest, StockBrushColoursAndStyles) {
  const struct {
    int index;
    UINT style;
    COLORREF colour;
  } brushes[] = {{WHITE_BRUSH, BS_SOLID, RGB(255, 255, 255)}, {LTGRAY_BRUSH, BS_SOLID, RGB(192, 192, 192)},
                 {GRAY_BRUSH, BS_SOLID, RGB(128, 128, 128)},  {DKGRAY_BRUSH, BS_SOLID, RGB(64, 64, 64)},
                 {BLACK_BRUSH, BS_SOLID, RGB(0, 0, 0)},       {NULL_BRUSH, BS_NULL, 0}};
  for (const auto& entry : brushes) {
    LOGBRUSH brush{};
    // GetObjectW returns the bytes it stored. The size has to be asserted first: an untouched,
    // zeroed LOGBRUSH already reads as BS_SOLID with colour 0 and would pass for BLACK_BRUSH.
    ASSERT_EQ(GetObjectW(GetStockObject(entry.index), sizeof brush, &brush), static_cast<int>(sizeof brush));
    EXPECT_EQ(brush.lbStyle, entry.style) << entry.index;
    EXPECT_EQ(brush.lbColor, entry.colour) << entry.index;
  }
}

TEST_F(ObjectTest, StockObjectsWorkOnAThreadWithoutAPhoneButNewObjectsDoNot) {
  HGDIOBJ white = nullptr;
  // Starts as a non-null dummy, so the nullptr expected below can only have come from
  // CreateSolidBrush.
  HBRUSH created = reinterpret_cast<HBRUSH>(1);
  DWORD error = 0;
  std::thread([&] {
    white = GetStockObject(WHITE_BRUSH);
    created = CreateSolidBrush(RGB(1, 2, 3));
    // The error is copied out inside the lambda because it belongs to this thread's context; after
    // the join the test thread would only see its own.
    error = threadContext().lastError;
  }).join();
  EXPECT_EQ(white, GetStockObject(WHITE_BRUSH));
  EXPECT_EQ(created, nullptr);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(ObjectTest, DeletedHandlesFailCleanlyEvenAfterTheirSlotIsReused) {
  HBRUSH brush = CreateSolidBrush(RGB(10, 20, 30));
  ASSERT_NE(brush, nullptr);
  ASSERT_TRUE(DeleteObject(brush));
  // The first deletion already invalidated the handle, so repeating it is an invalid-handle error
  // and not a silent success.
  EXPECT_FALSE(DeleteObject(brush));
  EXPECT_EQ(lastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  HPEN reuse = CreatePen(PS_SOLID, 1, RGB(1, 1, 1));  // takes the freed slot
  ASSERT_NE(reuse, nullptr);
  Canvas canvas(8, 8);
  ASSERT_TRUE(canvas.valid());
  const RECT all{0, 0, 8, 8};
  // A lookup by slot alone would find the new pen here and select it. The old handle must differ
  // from the one now living in its slot, and must not resolve to any type, which is why
  // GetObjectType gives 0 below.
  EXPECT_EQ(SelectObject(canvas.dc(), brush), nullptr);
  EXPECT_FALSE(FillRect(canvas.dc(), &all, brush));
  EXPECT_EQ(GetObjectType(brush), 0u);
  EXPECT_EQ(canvas.count(kKey), 64) << "nothing drawn with the stale brush";
  EXPECT_TRUE(DeleteObject(reuse));
}

TEST_F(ObjectTest, ForeignHandlesAreRefused) {
  // An empty kernel object, inserted in the phone's own handle table, gives a handle that is
  // perfectly valid there but belongs to a different family from GDI handles.
  struct NotGdi : KernelObject {};
  void* kernelObject = phone_.phone().kernel().handles().insert(std::make_shared<NotGdi>());
  Canvas canvas(4, 4);
  ASSERT_TRUE(canvas.valid());
  const RECT all{0, 0, 4, 4};
  // A real pen behind a brush type. It stays out of the table below because SelectObject and
  // DeleteObject rightly accept a pen; only FillRect, which needs a brush, has to refuse it.
  HBRUSH pen = reinterpret_cast<HBRUSH>(CreatePen(PS_SOLID, 1, 0));
  const struct {
    const char* what;
    HGDIOBJ handle;
  } foreign[] = {{"a kernel object", kernelObject},
                 {"a DC", canvas.dc()},
                 {"garbage", reinterpret_cast<HGDIOBJ>(0x1234567)},
                 {"a stock-looking value past the table", reinterpret_cast<HGDIOBJ>(0x47440002 + 16 * 40)}};
  for (const auto& entry : foreign) {
    SCOPED_TRACE(entry.what);
    EXPECT_FALSE(FillRect(canvas.dc(), &all, static_cast<HBRUSH>(entry.handle)));
    EXPECT_EQ(SelectObject(canvas.dc(), entry.handle), nullptr);
    EXPECT_FALSE(DeleteObject(entry.handle));
  }
  EXPECT_FALSE(FillRect(canvas.dc(), &all, pen)) << "a pen is not a brush";
  EXPECT_EQ(SetBkMode(static_cast<HDC>(kernelObject), OPAQUE), 0) << "a kernel object is not a DC";
  EXPECT_EQ(canvas.count(kKey), 16);
  EXPECT_TRUE(DeleteObject(pen));
  // Closing succeeds only if the refused DeleteObject above left the kernel object in its table.
  EXPECT_TRUE(phone_.phone().kernel().handles().close(kernelObject));
}

TEST_F(ObjectTest, SelectObjectReturnsThePreviousObjectPerKind) {
  HDC dc = CreateCompatibleDC(nullptr);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), GetStockObject(BLACK_PEN));
  EXPECT_EQ(GetCurrentObject(dc, OBJ_BRUSH), GetStockObject(WHITE_BRUSH));
  EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), GetStockObject(SYSTEM_FONT));
  // A new memory DC already holds a bitmap. It is kept so that the test can check it is handed
  // back and can later put it back, which frees the test's own bitmap.
  HGDIOBJ defaultBitmap = GetCurrentObject(dc, OBJ_BITMAP);
  EXPECT_NE(defaultBitmap, nullptr);

  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  HPEN wide = CreatePen(PS_SOLID, 3, RGB(0, 0, 255));
  EXPECT_EQ(SelectObject(dc, red), GetStockObject(WHITE_BRUSH));
  EXPECT_EQ(SelectObject(dc, wide), GetStockObject(BLACK_PEN));
  // Each kind has its own place in the DC: the stock brush pushes out red and leaves the wide pen
  // selected. That is why red can be deleted below while wide is still busy.
  EXPECT_EQ(SelectObject(dc, GetStockObject(NULL_BRUSH)), red);
  EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), wide);

  HBITMAP bitmap = CreateCompatibleBitmap(dc, 10, 10);
  EXPECT_EQ(SelectObject(dc, bitmap), defaultBitmap);
  EXPECT_EQ(SelectObject(dc, defaultBitmap), bitmap);

  EXPECT_TRUE(DeleteObject(red));
  EXPECT_FALSE(DeleteObject(wide)) << "still selected";
  EXPECT_EQ(lastError(), static_cast<DWORD>(ERROR_BUSY));
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_TRUE(DeleteObject(wide)) << "DeleteDC let go of it";
  EXPECT_TRUE(DeleteObject(bitmap));
  EXPECT_FALSE(DeleteDC(dc));
}

TEST_F(ObjectTest, ABitmapLivesInOneDCAtATimeAndNotInAWindowDC) {
  HDC first = CreateCompatibleDC(nullptr);
  HDC second = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(first, 4, 4);
  ASSERT_NE(SelectObject(first, bitmap), nullptr);
  EXPECT_EQ(SelectObject(second, bitmap), nullptr);
  EXPECT_EQ(lastError(), static_cast<DWORD>(ERROR_BUSY));
  // The previous bitmap returned here is the same bitmap, so the one-DC rule has to compare the
  // owner and not just ask whether there is one.
  EXPECT_NE(SelectObject(first, bitmap), nullptr) << "selecting it again where it is works";

  gdi::Surface screen(16, 16);
  HDC window = gdi::createDC(screen, POINT{0, 0}, RECT{0, 0, 16, 16});
  EXPECT_EQ(SelectObject(window, bitmap), nullptr);
  EXPECT_TRUE(DeleteDC(window));
  // Deleting the DC releases its bitmap without an explicit deselection, so the second DC can take
  // it on the next line.
  EXPECT_TRUE(DeleteDC(first));
  EXPECT_NE(SelectObject(second, bitmap), nullptr);
  EXPECT_TRUE(DeleteDC(second));
  EXPECT_TRUE(DeleteObject(bitmap));
}

TEST_F(ObjectTest, FontsAreDerivedFromTheSystemFontsRecord) {
  Canvas canvas(4, 4);
  LOGFONTW font{};
  ASSERT_EQ(GetObjectW(GetStockObject(SYSTEM_FONT), sizeof font, &font), static_cast<int>(sizeof font));
  // A negative height asks for a character height, a positive one for a cell height; the size
  // computed below keeps the negative form.
  EXPECT_LT(font.lfHeight, 0);
  // What the camera does for a 12-point font.
  font.lfHeight = -(12 * GetDeviceCaps(canvas.dc(), LOGPIXELSY) + 36) / 72;
  font.lfWeight = FW_MEDIUM;
  font.lfEscapement = font.lfOrientation = 900;
  HFONT created = CreateFontIndirectW(&font);
  ASSERT_NE(created, nullptr);
  LOGFONTW back{};
  ASSERT_EQ(GetObjectW(created, sizeof back, &back), static_cast<int>(sizeof back));
  // At 96 dots per inch this is -(12 * 96 + 36) / 72 = -1188 / 72, which integer division cuts
  // from -16.5 to -16. The 36 is half the divisor, for rounding.
  EXPECT_EQ(back.lfHeight, -16);
  EXPECT_EQ(back.lfWeight, FW_MEDIUM);
  EXPECT_EQ(back.lfEscapement, 900);
  // With no buffer GetObjectW reports the size the record needs instead of failing.
  EXPECT_EQ(GetObjectW(created, 0, nullptr), static_cast<int>(sizeof(LOGFONTW)));
  EXPECT_EQ(CreateFontIndirectW(nullptr), nullptr);
  EXPECT_TRUE(DeleteObject(created));
}

TEST_F(ObjectTest, PensRecordTheirStyleAndWidth) {
  HPEN pen = CreatePen(PS_SOLID, 4, RGB(1, 2, 3));
  LOGPEN logical{};
  ASSERT_EQ(GetObjectW(pen, sizeof logical, &logical), static_cast<int>(sizeof logical));
  EXPECT_EQ(logical.lopnStyle, static_cast<UINT>(PS_SOLID));
  // lopnWidth is a POINT, and the pen's width is in its x alone.
  EXPECT_EQ(logical.lopnWidth.x, 4);
  EXPECT_EQ(logical.lopnColor, RGB(1, 2, 3));
  EXPECT_TRUE(DeleteObject(pen));
  EXPECT_EQ(CreatePen(PS_DASH, 1, 0), nullptr) << "dashes are not drawn, so not pretended";
  EXPECT_EQ(threadContext().lastError, static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(ObjectTest, BitmapRecordsDescribeSizeDepthAndDibBits) {
  Canvas canvas(30, 20);
  ASSERT_TRUE(canvas.valid());
  BITMAP plain{};
  HBITMAP compatible = CreateCompatibleBitmap(canvas.dc(), 31, 7);
  ASSERT_EQ(GetObjectW(compatible, sizeof plain, &plain), static_cast<int>(sizeof plain));
  EXPECT_EQ(plain.bmWidth, 31);
  EXPECT_EQ(plain.bmHeight, 7);
  EXPECT_EQ(plain.bmBitsPixel, 16);
  EXPECT_EQ(plain.bmPlanes, 1);
  // 31 pixels of 2 bytes make 62. A DIB section of that width would pad its rows to 64, a multiple
  // of four; the canvas's 30 pixels need no padding and give 60 either way.
  EXPECT_EQ(plain.bmWidthBytes, 62);
  EXPECT_EQ(plain.bmBits, nullptr);

  // Passing the larger DIBSECTION size brings back the header and colour masks as well, here the
  // ones Canvas gave to CreateDIBSection.
  DIBSECTION section{};
  ASSERT_EQ(GetObjectW(canvas.bitmap(), sizeof section, &section), static_cast<int>(sizeof section));
  EXPECT_EQ(section.dsBm.bmWidth, 30);
  EXPECT_EQ(section.dsBm.bmWidthBytes, 60);
  EXPECT_NE(section.dsBm.bmBits, nullptr);
  EXPECT_EQ(section.dsBmih.biCompression, static_cast<DWORD>(BI_BITFIELDS));
  EXPECT_EQ(section.dsBitfields[0], 0xF800u);
  EXPECT_EQ(GetObjectW(compatible, 4, &plain), 0) << "too small for a BITMAP";
  EXPECT_TRUE(DeleteObject(compatible));
}

TEST_F(ObjectTest, DeviceCapabilitiesAreThePhonesScreen) {
  Canvas canvas(4, 4);
  gdi::Surface screen(240, 320);
  HDC window = gdi::createDC(screen, POINT{0, 0}, RECT{0, 0, 240, 320});
  const struct {
    int index;
    int value;
  } caps[] = {{LOGPIXELSX, 96}, {LOGPIXELSY, 96}, {HORZRES, 240},  {VERTRES, 320},
              {BITSPIXEL, 16},  {PLANES, 1},      {TECHNOLOGY, DT_RASDISPLAY}, {NUMCOLORS, -1}};
  // The 4 by 4 canvas has to report 240 by 320 too: a memory DC answers for the screen, not for
  // its selected bitmap.
  for (HDC dc : {canvas.dc(), window}) {
    for (const auto& cap : caps) EXPECT_EQ(GetDeviceCaps(dc, cap.index), cap.value) << cap.index;
    const int raster = GetDeviceCaps(dc, RASTERCAPS);
    EXPECT_TRUE(raster & RC_BITBLT);
    EXPECT_TRUE(raster & RC_STRETCHBLT);
  }
  EXPECT_EQ(GetDeviceCaps(nullptr, LOGPIXELSY), 0);
  EXPECT_TRUE(DeleteDC(window));
}

TEST_F(ObjectTest, AttributesReturnTheirPreviousValuesAndRefuseBadOnes) {
  Canvas canvas(4, 4);
  HDC dc = canvas.dc();
  EXPECT_EQ(GetBkMode(dc), OPAQUE);
  EXPECT_EQ(SetBkMode(dc, TRANSPARENT), OPAQUE);
  // Zero means failure, as no background mode has that value; the next line checks that the
  // refused call kept TRANSPARENT.
  EXPECT_EQ(SetBkMode(dc, 7), 0);
  EXPECT_EQ(GetBkMode(dc), TRANSPARENT);
  EXPECT_EQ(GetTextColor(dc), RGB(0, 0, 0));
  EXPECT_EQ(SetTextColor(dc, 0x00FFFFFF), RGB(0, 0, 0));
  EXPECT_EQ(GetTextColor(dc), 0x00FFFFFFu);
  EXPECT_EQ(GetBkColor(dc), RGB(255, 255, 255));
  EXPECT_EQ(SetBkColor(dc, RGB(1, 2, 3)), RGB(255, 255, 255));
  EXPECT_EQ(GetBkColor(dc), RGB(1, 2, 3));
  EXPECT_EQ(SetTextAlign(dc, TA_BASELINE | TA_CENTER), static_cast<UINT>(TA_TOP | TA_LEFT));
  EXPECT_EQ(GetTextAlign(dc), static_cast<UINT>(TA_BASELINE | TA_CENTER));
  EXPECT_EQ(SetPolyFillMode(dc, WINDING), ALTERNATE);
  EXPECT_EQ(SetPolyFillMode(dc, 0), 0);

  HDC gone = CreateCompatibleDC(nullptr);
  DeleteDC(gone);
  // The failure value depends on the call: colours use CLR_INVALID because 0 is black, a
  // legitimate previous colour, while modes can use 0.
  EXPECT_EQ(SetTextColor(gone, 0), CLR_INVALID);
  EXPECT_EQ(GetBkMode(gone), 0);
  EXPECT_EQ(CreateCompatibleDC(gone), nullptr);
}

}  // namespace
}  // namespace kelo::test
