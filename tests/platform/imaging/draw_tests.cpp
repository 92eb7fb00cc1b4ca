// IImage::Draw into GDI device contexts: where the pixels land, scaling into the
// destination, clipping by the DC and its surface, source rectangles, alpha,
// and the calls that must fail.
#include <gtest/gtest.h>

#include <cstring>

#include "gdi/device_context.h"
#include "gdi/surface.h"
#include "imaging/bitmap_image.h"
#include "imaging_fixture.h"

namespace kelo::test {
namespace {

uint16_t native(Rgb c) { return gdi::rgb565(RGB(c.r, c.g, c.b)); }

class ImageDrawTest : public ImagingTest {
 protected:
  // A bitmap image of a BMP of the pattern (exact colours, no JPEG blur).
  void makeBitmap(int width, int height, const Pattern& pattern, Ref<IImage>& image) {
    Ref<IImage> decoded;
    ASSERT_EQ(load(makeBmp(width, height, BmpKind::Rgb24, RowOrder::BottomUp, pattern), decoded), S_OK);
    Ref<IBitmapImage> bitmap;
    ASSERT_EQ(factory_->CreateBitmapFromImage(decoded.get(), static_cast<UINT>(width), static_cast<UINT>(height),
                                              PixelFormatDontCare, InterpolationHintDefault, bitmap.out()),
              S_OK);
    ASSERT_EQ(bitmap->QueryInterface(IID_IImage, image.outVoid()), S_OK);
  }

  // The centre of each quadrant of rect holds that quadrant's colour.
  static void expectQuadrants(const Canvas& canvas, RECT rect) {
    const int w = rect.right - rect.left, h = rect.bottom - rect.top;
    for (int qy = 0; qy < 2; ++qy)
      for (int qx = 0; qx < 2; ++qx) {
        const int x = rect.left + w / 4 + qx * w / 2, y = rect.top + h / 4 + qy * h / 2;
        EXPECT_EQ(canvas.at(x, y), native(quadrants(qx, qy, 2, 2))) << "quadrant " << qx << "," << qy;
      }
  }

  Canvas canvas_;
};

TEST_F(ImageDrawTest, PixelsFillExactlyTheDestination) {
  struct Case {
    const char* name;
    int width, height;
    RECT destination;
  };
  const Case cases[] = {
      {"own size", 8, 8, {10, 20, 18, 28}},
      {"enlarged", 8, 8, {100, 50, 180, 130}},
      {"reduced", 64, 48, {0, 0, 16, 12}},
      {"stretched unevenly", 8, 8, {30, 30, 37, 91}},
      {"review page, centred small picture", 160, 120, {80, 60, 240, 180}},
      {"review page, whole canvas", 320, 240, {0, 0, 320, 240}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    canvas_.fill(kKey);
    Ref<IImage> image;
    makeBitmap(c.width, c.height, quadrants, image);
    ASSERT_EQ(image->Draw(canvas_.dc(), &c.destination, nullptr), S_OK);
    const RECT bounds = canvas_.boundsOfOthers();
    EXPECT_EQ(bounds.left, c.destination.left);
    EXPECT_EQ(bounds.top, c.destination.top);
    EXPECT_EQ(bounds.right, c.destination.right);
    EXPECT_EQ(bounds.bottom, c.destination.bottom);
    EXPECT_EQ(canvas_.count(kKey), canvas_.width() * canvas_.height() - (c.destination.right - c.destination.left) *
                                                                         (c.destination.bottom - c.destination.top));
    expectQuadrants(canvas_, c.destination);
  }
}

TEST_F(ImageDrawTest, AnUnscaledDrawCopiesEveryPixel) {
  Ref<IImage> image;
  makeBitmap(31, 17, gradient, image);
  const RECT destination{5, 7, 36, 24};
  ASSERT_EQ(image->Draw(canvas_.dc(), &destination, nullptr), S_OK);
  for (int y = 0; y < 17; ++y)
    for (int x = 0; x < 31; ++x) ASSERT_EQ(canvas_.at(5 + x, 7 + y), native(gradient(x, y, 31, 17))) << x << "," << y;
}

TEST_F(ImageDrawTest, DestinationsOffTheSurfaceAreClipped) {
  Ref<IImage> image;
  makeBitmap(8, 8, quadrants, image);
  const RECT partly{-40, -20, 40, 60};
  ASSERT_EQ(image->Draw(canvas_.dc(), &partly, nullptr), S_OK);
  const RECT bounds = canvas_.boundsOfOthers();
  EXPECT_EQ(bounds.left, 0);
  EXPECT_EQ(bounds.top, 0);
  EXPECT_EQ(bounds.right, 40);
  EXPECT_EQ(bounds.bottom, 60);
  EXPECT_EQ(canvas_.at(30, 30), native(Rgb{255, 255, 255}));  // the bottom-right quadrant starts at (0, 20)
  EXPECT_EQ(canvas_.at(10, 5), native(Rgb{0, 255, 0}));

  canvas_.fill(kKey);
  for (const RECT away : {RECT{320, 0, 400, 80}, RECT{-100, -100, 0, 0}, RECT{0, -2000000000, 10, 2000000000}}) {
    ASSERT_EQ(image->Draw(canvas_.dc(), &away, nullptr), S_OK);
  }
  // The tall strip is seen only where it crosses the canvas.
  const RECT strip = canvas_.boundsOfOthers();
  EXPECT_EQ(strip.left, 0);
  EXPECT_EQ(strip.right, 10);
  EXPECT_EQ(strip.top, 0);
  EXPECT_EQ(strip.bottom, 240);
}

// A DC over a surface with an origin and a clip of its own (a window's DC):
// drawing lands shifted by the origin and only inside the clip, and pieces
// drawn through tiles of clips add up to the drawing made at once.
TEST_F(ImageDrawTest, TheDCsOriginAndClipApply) {
  Ref<IImage> image;
  makeBitmap(37, 23, gradient, image);
  const RECT destination{0, 0, 150, 110};
  gdi::Surface whole(160, 120);
  HDC dc = gdi::createDC(whole, POINT{5, 5}, RECT{0, 0, 160, 120});
  ASSERT_NE(dc, nullptr);
  ASSERT_EQ(image->Draw(dc, &destination, nullptr), S_OK);
  DeleteDC(dc);

  gdi::Surface tiled(160, 120);
  for (int ty = 0; ty < 120; ty += 40)
    for (int tx = 0; tx < 160; tx += 40) {
      HDC tile = gdi::createDC(tiled, POINT{5, 5}, RECT{tx, ty, tx + 40, ty + 40});
      ASSERT_EQ(image->Draw(tile, &destination, nullptr), S_OK);
      DeleteDC(tile);
    }
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 160; ++x) ASSERT_EQ(tiled.pixel(x, y), whole.pixel(x, y)) << x << "," << y;
  EXPECT_EQ(whole.pixel(4, 4), 0u);  // before the origin
  EXPECT_EQ(whole.pixel(5, 5), native(gradient(0, 0, 37, 23)));
  EXPECT_EQ(whole.pixel(155, 115), 0u);  // past the destination

  gdi::Surface clipped(160, 120);
  HDC narrow = gdi::createDC(clipped, POINT{5, 5}, RECT{20, 30, 60, 50});
  ASSERT_EQ(image->Draw(narrow, &destination, nullptr), S_OK);
  DeleteDC(narrow);
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 160; ++x) {
      const bool inside = x >= 20 && x < 60 && y >= 30 && y < 50;
      ASSERT_EQ(clipped.pixel(x, y), inside ? whole.pixel(x, y) : 0u) << x << "," << y;
    }
}

// The source rectangle is in 0.01 mm of the picture, as GetPhysicalDimension
// measures it.
TEST_F(ImageDrawTest, ASourceRectangleSelectsPartOfThePicture) {
  Ref<IImage> image;
  makeBitmap(8, 8, quadrants, image);
  SIZE size{};
  ASSERT_EQ(image->GetPhysicalDimension(&size), S_OK);
  const RECT topRight{size.cx / 2, 0, size.cx, size.cy / 2};
  const RECT destination{10, 10, 50, 50};
  ASSERT_EQ(image->Draw(canvas_.dc(), &destination, &topRight), S_OK);
  EXPECT_EQ(canvas_.count(native(Rgb{0, 255, 0})), 40 * 40);

  const RECT whole{0, 0, size.cx, size.cy};
  canvas_.fill(kKey);
  ASSERT_EQ(image->Draw(canvas_.dc(), &destination, &whole), S_OK);
  expectQuadrants(canvas_, destination);

  for (const RECT bad : {RECT{0, 0, size.cx * 2, size.cy}, RECT{-10, 0, 100, 100}, RECT{50, 50, 50, 100},
                         RECT{100, 0, 50, 100}}) {
    EXPECT_EQ(image->Draw(canvas_.dc(), &destination, &bad), E_INVALIDARG);
  }
}

// Drawing a JPEG image decodes it at the reduced scale that covers the
// destination.
TEST_F(ImageDrawTest, DrawingAJpegDecodesItAtTheDestinationsScale) {
  Ref<IImage> image;
  // At 254 dpi a pixel is 0.1 mm, so source rectangles are exact.
  ASSERT_EQ(load(withDensity(makeJpeg(640, 480, quadrants), 254), image), S_OK);
  const RECT destination{0, 0, 80, 60};
  ASSERT_EQ(image->Draw(canvas_.dc(), &destination, nullptr), S_OK);
  const imaging::DecodeStats stats = statsOf(image.get());
  EXPECT_EQ(stats.lastWidth, 80u);
  EXPECT_EQ(stats.lastHeight, 60u);
  for (const auto& [x, y] : {std::pair{20, 15}, std::pair{60, 15}, std::pair{20, 45}, std::pair{60, 45}})
    EXPECT_TRUE(near(fromRgb565(canvas_.at(x, y)), quadrants(x, y, 80, 60), 16)) << x << "," << y;

  // Only the top-left quarter of the picture into 80 x 60 needs a half-size decode.
  const RECT quarter{0, 0, 1600, 1200};
  ASSERT_EQ(image->Draw(canvas_.dc(), &destination, &quarter), S_OK);
  EXPECT_EQ(statsOf(image.get()).lastWidth, 320u);
}

TEST_F(ImageDrawTest, AlphaBlendsOverWhatIsThere) {
  Ref<IBitmapImage> bitmap;
  ASSERT_EQ(factory_->CreateNewBitmap(2, 1, PixelFormat32bppARGB, bitmap.out()), S_OK);
  BitmapData data{};
  ASSERT_EQ(bitmap->LockBits(nullptr, ImageLockModeWrite, PixelFormat32bppARGB, &data), S_OK);
  const uint8_t pixels[8] = {0, 0, 255, 128, /**/ 0, 0, 255, 0};  // half red, transparent
  std::memcpy(data.Scan0, pixels, sizeof pixels);
  ASSERT_EQ(bitmap->UnlockBits(&data), S_OK);
  Ref<IImage> image;
  ASSERT_EQ(bitmap->QueryInterface(IID_IImage, image.outVoid()), S_OK);
  canvas_.fill(native(Rgb{255, 255, 255}));
  const RECT destination{0, 0, 2, 1};
  ASSERT_EQ(image->Draw(canvas_.dc(), &destination, nullptr), S_OK);
  EXPECT_TRUE(near(fromRgb565(canvas_.at(0, 0)), Rgb{255, 127, 127}, 8)) << fromRgb565(canvas_.at(0, 0));
  EXPECT_EQ(canvas_.at(1, 0), native(Rgb{255, 255, 255}));
}

TEST_F(ImageDrawTest, BadCallsFailAndDrawNothing) {
  Ref<IImage> image;
  makeBitmap(8, 8, quadrants, image);
  const RECT destination{0, 0, 8, 8};
  EXPECT_EQ(image->Draw(canvas_.dc(), nullptr, nullptr), E_INVALIDARG);
  const RECT inverted{8, 8, 0, 0};
  EXPECT_EQ(image->Draw(canvas_.dc(), &inverted, nullptr), E_INVALIDARG);
  EXPECT_EQ(image->Draw(nullptr, &destination, nullptr), E_INVALIDARG);
  EXPECT_EQ(image->Draw(reinterpret_cast<HDC>(static_cast<uintptr_t>(0x7FFF0001)), &destination, nullptr),
            E_INVALIDARG);
  const RECT empty{5, 5, 5, 9};
  EXPECT_EQ(image->Draw(canvas_.dc(), &empty, nullptr), S_OK);

  // A locked bitmap cannot be drawn until it is unlocked.
  Ref<IBitmapImage> bitmap;
  ASSERT_EQ(image->QueryInterface(IID_IBitmapImage, bitmap.outVoid()), S_OK);
  BitmapData data{};
  ASSERT_EQ(bitmap->LockBits(nullptr, ImageLockModeRead, PixelFormatDontCare, &data), S_OK);
  EXPECT_EQ(image->Draw(canvas_.dc(), &destination, nullptr), imaging::kBitmapBusy);
  EXPECT_EQ(canvas_.count(kKey), canvas_.width() * canvas_.height());
  ASSERT_EQ(bitmap->UnlockBits(&data), S_OK);
  EXPECT_EQ(image->Draw(canvas_.dc(), &destination, nullptr), S_OK);
}

}  // namespace
}  // namespace kelo::test
