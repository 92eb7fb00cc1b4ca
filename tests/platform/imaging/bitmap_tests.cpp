// Bitmap images and the factory: new bitmaps, LockBits in every mode, scaling
// with each interpolation hint, interfaces, thumbnails and refused arguments.
#include <gtest/gtest.h>

#include <cstring>

#include "imaging/bitmap_image.h"
#include "imaging_fixture.h"

namespace kelo::test {
namespace {

using BitmapImageTest = ImagingTest;

// One row of grey levels as a 24-bit BMP image.
HRESULT greyRow(ImagingTest& test, IImagingFactory* factory, std::vector<uint8_t> levels, Ref<IImage>& image) {
  (void)test;
  // The image is one pixel high and as wide as the list, with the same level in all three
  // channels, so scaling is tested along x alone.
  const std::vector<uint8_t> bmp = makeBmp(static_cast<int>(levels.size()), 1, BmpKind::Rgb24, RowOrder::TopDown,
                                           [&](int x, int, int, int) { return Rgb{levels[x], levels[x], levels[x]}; });
  return factory->CreateImageFromBuffer(bmp.data(), static_cast<UINT>(bmp.size()), BufferDisposalFlagNone,
                                        image.out());
}

// Reads the top row and only its green channel, which is enough because the sources are grey.
std::vector<int> greyLevels(IBitmapImage* bitmap) {
  const BitmapPixels pixels(bitmap);
  std::vector<int> levels;
  for (int x = 0; x < pixels.width(); ++x) levels.push_back(pixels.at(x, 0).g);
  return levels;
}

TEST_F(BitmapImageTest, EachHintScalesAsItSays) {
  struct Case {
    const char* name;
    std::vector<uint8_t> source;
    UINT width;
    InterpolationHint hint;
    // Bilinear sampling puts pixel centres at halves. Going from 2 to 4 pixels, target 1 lies at
    // 1.5 * 0.5 - 0.5 = 0.25 between the sources, so 0 and 255 give 63.75, rounded to 64. Target 0
    // lies at -0.25, before the first centre, and keeps that pixel's value.
    std::vector<int> expected;
  };
  // Nearest neighbour takes the source pixel under the target's centre: from 4 to 2 pixels the
  // centres fall at 1.0 and 3.0, which picks 20 and 40. Averaging weights by coverage: from 3 to 2
  // pixels each target spans 1.5 sources, giving 255 * 0.5 / 1.5 = 85. The default hint has to
  // match bilinear when enlarging and averaging when reducing.
  const Case cases[] = {
      {"nearest, enlarging", {0, 255}, 4, InterpolationHintNearestNeighbor, {0, 0, 255, 255}},
      {"nearest, reducing", {10, 20, 30, 40}, 2, InterpolationHintNearestNeighbor, {20, 40}},
      {"bilinear, enlarging", {0, 255}, 4, InterpolationHintBilinear, {0, 64, 191, 255}},
      {"default, enlarging", {0, 255}, 4, InterpolationHintDefault, {0, 64, 191, 255}},
      {"averaging, reducing", {0, 255, 0, 255}, 2, InterpolationHintAveraging, {128, 128}},
      {"default, reducing", {0, 0, 255, 255, 90, 30}, 3, InterpolationHintDefault, {0, 255, 60}},
      {"default, reducing by a fraction", {0, 255, 0}, 2, InterpolationHintDefault, {85, 85}},
      {"bicubic, constant", {77, 77, 77}, 7, InterpolationHintBicubic, {77, 77, 77, 77, 77, 77, 77}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<IImage> image;
    ASSERT_EQ(greyRow(*this, factory_.get(), c.source, image), S_OK);
    Ref<IBitmapImage> bitmap;
    ASSERT_EQ(factory_->CreateBitmapFromImage(image.get(), c.width, 1, PixelFormat24bppRGB, c.hint, bitmap.out()),
              S_OK);
    EXPECT_EQ(greyLevels(bitmap.get()), c.expected);
  }

  // Bicubic enlarging rises from black to white without leaving the range.
  Ref<IImage> image;
  ASSERT_EQ(greyRow(*this, factory_.get(), {0, 0, 255, 255}, image), S_OK);
  Ref<IBitmapImage> bitmap;
  ASSERT_EQ(factory_->CreateBitmapFromImage(image.get(), 16, 1, PixelFormat24bppRGB, InterpolationHintBicubic,
                                            bitmap.out()),
            S_OK);
  const std::vector<int> levels = greyLevels(bitmap.get());
  EXPECT_EQ(levels.front(), 0);
  EXPECT_EQ(levels.back(), 255);
  // A cubic curve can overshoot next to a step. If that wrapped around in an 8-bit level, white
  // would turn dark and the row would fall somewhere.
  for (size_t i = 1; i < levels.size(); ++i) EXPECT_GE(levels[i], levels[i - 1]) << i;
}

TEST_F(BitmapImageTest, ConvertingToEveryFormatKeepsTheColours) {
  Ref<IImage> image;
  ASSERT_EQ(load(makeBmp(6, 4, BmpKind::Rgb24, RowOrder::BottomUp, gradient), image), S_OK);
  struct Case {
    PixelFormatID format;
    BmpKind quantised;  // what the format keeps of a colour
  };
  // ARGB is checked against the 32-bit RGB rounding, as only the colours are compared here and not
  // the alpha.
  for (const Case c : {Case{PixelFormat16bppRGB555, BmpKind::Rgb555}, Case{PixelFormat16bppRGB565, BmpKind::Rgb565},
                       Case{PixelFormat24bppRGB, BmpKind::Rgb24}, Case{PixelFormat32bppRGB, BmpKind::Rgb32},
                       Case{PixelFormat32bppARGB, BmpKind::Rgb32}}) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.format);
    Ref<IBitmapImage> bitmap;
    // The target has the source's size, so no neighbouring pixels are mixed and any difference
    // comes from the format alone.
    ASSERT_EQ(factory_->CreateBitmapFromImage(image.get(), 6, 4, c.format, InterpolationHintDefault, bitmap.out()),
              S_OK);
    PixelFormatID format = 0;
    ASSERT_EQ(bitmap->GetPixelFormatID(&format), S_OK);
    EXPECT_EQ(format, c.format);
    const BitmapPixels pixels(bitmap.get());
    ASSERT_EQ(pixels.result(), S_OK);
    // The expected colour goes through the same loss of bits as the format, so the 15 and 16-bit
    // cases compare exactly, without a tolerance.
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x) EXPECT_EQ(pixels.at(x, y), bmpRoundTrip(c.quantised, gradient(x, y, 6, 4)));
  }
}

TEST_F(BitmapImageTest, NewBitmapsAreBlackAndLockBitsWritesThrough) {
  Ref<IBitmapImage> bitmap;
  ASSERT_EQ(factory_->CreateNewBitmap(5, 3, PixelFormat16bppRGB565, bitmap.out()), S_OK);
  SIZE size{};
  ASSERT_EQ(bitmap->GetSize(&size), S_OK);
  EXPECT_EQ(size.cx, 5);
  EXPECT_EQ(size.cy, 3);
  EXPECT_EQ(BitmapPixels(bitmap.get()).at(4, 2), (Rgb{0, 0, 0}));

  // In its own format the lock hands out the bitmap's memory.
  BitmapData data{};
  // Right and bottom are exclusive, so this is 3 by 2 pixels, and Scan0 points at the bitmap's
  // pixel (1, 1).
  const RECT part{1, 1, 4, 3};
  ASSERT_EQ(bitmap->LockBits(&part, ImageLockModeWrite, PixelFormat16bppRGB565, &data), S_OK);
  EXPECT_EQ(data.Width, 3u);
  EXPECT_EQ(data.Height, 2u);
  EXPECT_EQ(data.PixelFormat, static_cast<PixelFormatID>(PixelFormat16bppRGB565));
  // Rows are reached through Stride, which counts bytes. Since the lock covers only part of the
  // bitmap, the next row does not follow directly after the third pixel.
  for (UINT y = 0; y < data.Height; ++y)
    for (UINT x = 0; x < data.Width; ++x)
      reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(data.Scan0) + y * data.Stride)[x] = 0xF800;  // red
  ASSERT_EQ(bitmap->UnlockBits(&data), S_OK);

  // In another format it converts on the way in and out.
  ASSERT_EQ(bitmap->LockBits(nullptr, ImageLockModeRead | ImageLockModeWrite, PixelFormat24bppRGB, &data), S_OK);
  auto* row0 = static_cast<uint8_t*>(data.Scan0);
  auto* row1 = row0 + data.Stride;
  // A 24-bit pixel is stored as blue, green, red, so byte 3 * x + 2 is the red of pixel x and byte
  // 3 * x its blue.
  EXPECT_EQ(row1[3 * 1 + 2], 255);  // (1, 1) is red
  EXPECT_EQ(row0[3 * 1 + 2], 0);    // (1, 0) was left alone
  row0[0] = 255;                    // (0, 0) blue
  ASSERT_EQ(bitmap->UnlockBits(&data), S_OK);

  // The caller's own buffer, with a stride of its choosing.
  std::vector<uint16_t> mine(5 * 3 * 2, 0xAAAA);
  data = BitmapData{};
  // With ImageLockModeUserInputBuf, Scan0 and Stride are inputs and must be set before the lock. A
  // stride of 20 bytes is 10 values per row: 5 pixels followed by 5 of padding.
  data.Scan0 = mine.data();
  data.Stride = 20;
  ASSERT_EQ(bitmap->LockBits(nullptr, ImageLockModeRead | ImageLockModeUserInputBuf, PixelFormat16bppRGB565, &data),
            S_OK);
  // The blue byte written through the 24-bit lock comes back as full blue in 565, which shows that
  // unlocking stored it.
  EXPECT_EQ(mine[0], 0x001F);
  // Row 1 starts at value 10, so this is pixel (1, 1), which was painted red through the first
  // lock.
  EXPECT_EQ(mine[10 + 1], 0xF800);
  EXPECT_EQ(mine[5], 0xAAAA);  // the stride's padding is the caller's
  ASSERT_EQ(bitmap->UnlockBits(&data), S_OK);
}

TEST_F(BitmapImageTest, LockBitsRefusesWhatItCannotDo) {
  Ref<IBitmapImage> bitmap;
  ASSERT_EQ(factory_->CreateNewBitmap(4, 4, PixelFormat24bppRGB, bitmap.out()), S_OK);
  BitmapData data{};
  struct Case {
    const char* name;
    RECT rect;
    UINT flags;
    PixelFormatID format;
  };
  const Case bad[] = {
      {"no mode", {0, 0, 4, 4}, 0, PixelFormat24bppRGB},
      {"unknown mode", {0, 0, 4, 4}, ImageLockModeRead | 0x100, PixelFormat24bppRGB},
      {"past the right", {0, 0, 5, 4}, ImageLockModeRead, PixelFormat24bppRGB},
      {"before the top", {0, -1, 4, 4}, ImageLockModeRead, PixelFormat24bppRGB},
      {"empty", {2, 2, 2, 3}, ImageLockModeRead, PixelFormat24bppRGB},
      {"inverted", {3, 3, 1, 1}, ImageLockModeRead, PixelFormat24bppRGB},
      {"indexed format", {0, 0, 4, 4}, ImageLockModeRead, 3 | (8 << 8) | PixelFormatIndexed | PixelFormatGDI},
      {"user buffer without memory", {0, 0, 4, 4}, ImageLockModeRead | ImageLockModeUserInputBuf, PixelFormat24bppRGB},
  };
  for (const Case& c : bad) {
    SCOPED_TRACE(c.name);
    // Cleared for each case, which also leaves Scan0 null for the user buffer case.
    data = BitmapData{};
    // A refusal must not leave the bitmap locked either, or the valid lock further down would fail
    // as busy.
    EXPECT_EQ(bitmap->LockBits(&c.rect, c.flags, c.format, &data), E_INVALIDARG);
  }
  uint8_t small[4];
  data = BitmapData{};
  data.Scan0 = small;
  // A row needs 4 * 3 = 12 bytes, so a stride of 4 would make the rows overlap.
  data.Stride = 4;  // shorter than a row of 4 pixels
  EXPECT_EQ(bitmap->LockBits(nullptr, ImageLockModeRead | ImageLockModeUserInputBuf, PixelFormat24bppRGB, &data),
            E_INVALIDARG);
  EXPECT_EQ(bitmap->LockBits(nullptr, ImageLockModeRead, PixelFormat24bppRGB, nullptr), E_POINTER);

  ASSERT_EQ(bitmap->LockBits(nullptr, ImageLockModeRead, PixelFormat24bppRGB, &data), S_OK);
  BitmapData second{};
  // Even two read locks exclude each other: a bitmap has at most one lock at a time.
  EXPECT_EQ(bitmap->LockBits(nullptr, ImageLockModeRead, PixelFormat24bppRGB, &second), imaging::kBitmapBusy);
  BitmapData other = data;
  other.Scan0 = small;
  // The data passed to UnlockBits has to describe the lock that was handed out. A mismatch is
  // refused and the lock stays in place, so the correct call after it still succeeds.
  EXPECT_EQ(bitmap->UnlockBits(&other), E_INVALIDARG);
  EXPECT_EQ(bitmap->UnlockBits(&data), S_OK);
  EXPECT_EQ(bitmap->UnlockBits(&data), E_INVALIDARG);  // not locked any more
}

TEST_F(BitmapImageTest, ABitmapIsAlsoAnImage) {
  Ref<IBitmapImage> bitmap;
  ASSERT_EQ(factory_->CreateNewBitmap(8, 6, PixelFormat32bppARGB, bitmap.out()), S_OK);
  Ref<IImage> image;
  ASSERT_EQ(bitmap->QueryInterface(IID_IImage, image.outVoid()), S_OK);
  Ref<IBitmapImage> back;
  ASSERT_EQ(image->QueryInterface(IID_IBitmapImage, back.outVoid()), S_OK);
  EXPECT_EQ(back.get(), bitmap.get());
  Ref<IUnknown> viaBitmap, viaImage;
  ASSERT_EQ(bitmap->QueryInterface(IID_IUnknown, viaBitmap.outVoid()), S_OK);
  ASSERT_EQ(image->QueryInterface(IID_IUnknown, viaImage.outVoid()), S_OK);
  // COM tells objects apart by their IUnknown pointer, so asking through either interface has to
  // give the same address.
  EXPECT_EQ(viaBitmap.get(), viaImage.get());
  Ref<IUnknown> none;
  EXPECT_EQ(bitmap->QueryInterface(IID_IImagingFactory, none.outVoid()), E_NOINTERFACE);
  EXPECT_FALSE(none);

  ImageInfo info{};
  ASSERT_EQ(image->GetImageInfo(&info), S_OK);
  EXPECT_EQ(info.Width, 8u);
  EXPECT_EQ(info.Height, 6u);
  EXPECT_EQ(info.PixelFormat, static_cast<PixelFormatID>(PixelFormat32bppARGB));
  EXPECT_TRUE(info.Flags & ImageFlagsHasAlpha);
  EXPECT_TRUE(info.RawDataFormat == ImageFormatMemoryBMP);
  EXPECT_EQ(image->PushIntoSink(nullptr), E_NOTIMPL);
}

TEST_F(BitmapImageTest, ThumbnailsAreScaledBitmaps) {
  Ref<IImage> image;
  ASSERT_EQ(load(makeJpeg(640, 480, quadrants), image), S_OK);
  Ref<IImage> thumbnail;
  ASSERT_EQ(image->GetThumbnail(80, 60, thumbnail.out()), S_OK);
  Ref<IBitmapImage> bitmap;
  ASSERT_EQ(thumbnail->QueryInterface(IID_IBitmapImage, bitmap.outVoid()), S_OK);
  SIZE size{};
  ASSERT_EQ(bitmap->GetSize(&size), S_OK);
  EXPECT_EQ(size.cx, 80);
  EXPECT_EQ(size.cy, 60);
  // The recorded width is the thumbnail's 80 and not the picture's 640.
  EXPECT_EQ(statsOf(image.get()).lastWidth, 80u);
  // In an 80 by 60 picture (70, 50) lies well inside the lower right quadrant, away from the
  // blurred borders. The tolerance of 12 allows for JPEG's losses.
  EXPECT_TRUE(near(BitmapPixels(bitmap.get()).at(70, 50), Rgb{255, 255, 255}, 12));

  ASSERT_EQ(image->GetThumbnail(0, 0, thumbnail.out()), S_OK);
  ASSERT_EQ(thumbnail->QueryInterface(IID_IBitmapImage, bitmap.outVoid()), S_OK);
  ASSERT_EQ(bitmap->GetSize(&size), S_OK);
  // Zero for both sides selects a default of 120 by 120, which does not keep the picture's 4:3
  // shape.
  EXPECT_EQ(size.cx, 120);
  EXPECT_EQ(size.cy, 120);
}

// An image of someone else's making, which the factory cannot read pixels from.
class ForeignImage final : public IImage {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    // Only these two interfaces are offered, so a query for anything else ends in E_NOINTERFACE
    // with a null pointer.
    if (iid == IID_IUnknown || iid == IID_IImage) {
      *object = static_cast<IImage*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The counts are constants because the object lives on the test's stack: Release never reports
  // 0, and nothing here deletes the object.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT GetPhysicalDimension(SIZE*) override { return E_NOTIMPL; }
  HRESULT GetImageInfo(ImageInfo*) override { return E_NOTIMPL; }
  HRESULT SetImageFlags(UINT) override { return E_NOTIMPL; }
  HRESULT Draw(HDC, const RECT*, const RECT*) override { return E_NOTIMPL; }
  HRESULT PushIntoSink(IUnknown*) override { return E_NOTIMPL; }
  HRESULT GetThumbnail(UINT, UINT, IImage**) override { return E_NOTIMPL; }
};

TEST_F(BitmapImageTest, TheFactoryRefusesBadArguments) {
  Ref<IImage> image;
  ASSERT_EQ(load(makeBmp(4, 4, BmpKind::Rgb24, RowOrder::TopDown, quadrants), image), S_OK);
  Ref<IBitmapImage> bitmap;
  // The hint is taken as an int so that a value without a name in the enumeration can be passed
  // too.
  auto fromImage = [&](IImage* from, UINT w, UINT h, PixelFormatID format, int hint) {
    return factory_->CreateBitmapFromImage(from, w, h, format, static_cast<InterpolationHint>(hint), bitmap.out());
  };
  EXPECT_EQ(fromImage(nullptr, 4, 4, PixelFormat24bppRGB, 0), E_POINTER);
  EXPECT_EQ(fromImage(image.get(), 0, 4, PixelFormat24bppRGB, 0), E_INVALIDARG);
  EXPECT_EQ(fromImage(image.get(), 4, 0, PixelFormat24bppRGB, 0), E_INVALIDARG);
  EXPECT_EQ(fromImage(image.get(), 4, 4, 0x12345678, 0), E_INVALIDARG);
  // 7: past the last hint, yet inside what the enumeration can hold.
  EXPECT_EQ(fromImage(image.get(), 4, 4, PixelFormat24bppRGB, 7), E_INVALIDARG);
  // At three bytes a pixel this would take 30,000,000,000 bytes, so valid arguments can still fail
  // for their size.
  EXPECT_EQ(fromImage(image.get(), 100000, 100000, PixelFormat24bppRGB, 0), E_OUTOFMEMORY);
  ForeignImage foreign;
  EXPECT_EQ(fromImage(&foreign, 4, 4, PixelFormat24bppRGB, 0), E_NOTIMPL);
  // None of the refused calls may have left a bitmap behind.
  EXPECT_FALSE(bitmap);
  EXPECT_EQ(factory_->CreateBitmapFromImage(image.get(), 4, 4, PixelFormat24bppRGB, InterpolationHintDefault, nullptr),
            E_POINTER);

  EXPECT_EQ(factory_->CreateNewBitmap(0, 4, PixelFormat24bppRGB, bitmap.out()), E_INVALIDARG);
  EXPECT_EQ(factory_->CreateNewBitmap(4, 4, PixelFormatDontCare, bitmap.out()), E_INVALIDARG);
  // 40000 * 40000 * 3 is 4,800,000,000 bytes, just beyond 32 bits. A size computed in 32 bits
  // would wrap to about 505 million and look possible.
  EXPECT_EQ(factory_->CreateNewBitmap(40000, 40000, PixelFormat24bppRGB, bitmap.out()), E_OUTOFMEMORY);
  EXPECT_EQ(factory_->CreateImageFromStream(nullptr, image.out()), E_NOTIMPL);
  // The variable held the loaded picture until the last call, so a failure has to leave the result
  // empty and not the old image.
  EXPECT_FALSE(image);
}

TEST_F(BitmapImageTest, TheFactoryIsABuiltInClassOfThePhone) {
  EXPECT_FALSE(imaging::registerImagingFactory(phone_.phone()));  // the boot registered it
  Ref<IUnknown> unknown;
  // Goes through COM by class identifier instead of the fixture's factory_, so the registration
  // itself is tested.
  ASSERT_EQ(CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, unknown.outVoid()),
            S_OK);
  Ref<IImagingFactory> factory;
  ASSERT_EQ(unknown->QueryInterface(IID_IImagingFactory, factory.outVoid()), S_OK);
  Ref<IImage> none;
  // The factory makes images but is not one, so asking it for IImage has to fail.
  EXPECT_EQ(unknown->QueryInterface(IID_IImage, none.outVoid()), E_NOINTERFACE);
}

}  // namespace
}  // namespace kelo::test
