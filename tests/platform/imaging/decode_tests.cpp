// Reading pictures: what GetImageInfo reports for JPEG and BMP files, the pixels
// a decode gives, the reduced JPEG scale a smaller target selects, and files
// that are missing, damaged or not pictures at all.
#include <gtest/gtest.h>

#include "fileapi.h"
#include "winbase.h"
#include "imaging_fixture.h"

namespace kelo::test {
namespace {

using ImageDecodeTest = ImagingTest;

// Each case is loaded into a fresh image and checked from its header alone. A JPEG reports 24-bit
// RGB even when it is grey, and only the colour space flag tells the two apart, while a BMP
// reports the format it stores, so its 16-bit layouts stay 16-bit.
TEST_F(ImageDecodeTest, InfoOfEveryKindOfPicture) {
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    UINT width, height;
    PixelFormatID format;
    GUID raw;
    UINT colourFlag;
  };
  // A top-down BMP stores its height as a negative number (-5 for the 7 x 5 case), yet both row
  // orders must report the same positive height.
  const Case cases[] = {
      {"jpeg 4:4:4", makeJpeg(640, 480, quadrants), 640, 480, PixelFormat24bppRGB, ImageFormatJPEG,
       ImageFlagsColorSpaceYCBCR},
      {"jpeg 4:2:0 odd size", makeJpeg(33, 17, gradient, TJSAMP_420), 33, 17, PixelFormat24bppRGB, ImageFormatJPEG,
       ImageFlagsColorSpaceYCBCR},
      {"jpeg grey", makeJpeg(64, 48, gradient, TJSAMP_GRAY, 90, TJPF_GRAY), 64, 48, PixelFormat24bppRGB,
       ImageFormatJPEG, ImageFlagsColorSpaceGRAY},
      {"bmp 24 bottom-up", makeBmp(7, 5, BmpKind::Rgb24, RowOrder::BottomUp, gradient), 7, 5, PixelFormat24bppRGB,
       ImageFormatBMP, ImageFlagsColorSpaceRGB},
      {"bmp 24 top-down", makeBmp(7, 5, BmpKind::Rgb24, RowOrder::TopDown, gradient), 7, 5, PixelFormat24bppRGB,
       ImageFormatBMP, ImageFlagsColorSpaceRGB},
      {"bmp 16 555", makeBmp(5, 3, BmpKind::Rgb555, RowOrder::BottomUp, gradient), 5, 3, PixelFormat16bppRGB555,
       ImageFormatBMP, ImageFlagsColorSpaceRGB},
      {"bmp 16 565", makeBmp(5, 3, BmpKind::Rgb565, RowOrder::TopDown, gradient), 5, 3, PixelFormat16bppRGB565,
       ImageFormatBMP, ImageFlagsColorSpaceRGB},
      {"bmp 32", makeBmp(3, 4, BmpKind::Rgb32, RowOrder::BottomUp, gradient), 3, 4, PixelFormat32bppRGB,
       ImageFormatBMP, ImageFlagsColorSpaceRGB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<IImage> image;
    // A failed ASSERT leaves the whole test, not just this case, so later cases go unchecked; the
    // trace names the one that stopped it.
    ASSERT_EQ(load(c.file, image), S_OK);
    ImageInfo info{};
    ASSERT_EQ(image->GetImageInfo(&info), S_OK);
    EXPECT_EQ(info.Width, c.width);
    EXPECT_EQ(info.Height, c.height);
    EXPECT_EQ(info.PixelFormat, c.format);
    EXPECT_TRUE(info.RawDataFormat == c.raw);
    // The flags are compared through a mask because the picture sets other bits as well,
    // ImageFlagsReadOnly among them.
    EXPECT_EQ(info.Flags & c.colourFlag, c.colourFlag);
    EXPECT_EQ(info.Flags & ImageFlagsReadOnly, static_cast<UINT>(ImageFlagsReadOnly));
    // Reading the header decodes nothing.
    EXPECT_EQ(statsOf(image.get()).decodes, 0u);
  }
}

// The bitmap is asked for at the picture's own size and format, so no scaling or conversion hides
// a wrong row order, a skipped padding byte or swapped channels.
TEST_F(ImageDecodeTest, BmpPixelsLandInPlaceForEveryLayout) {
  struct Case {
    BmpKind kind;
    RowOrder order;
  };
  // At width 9 a 24-bit row takes 27 bytes padded to 28 and a 16-bit row takes 18 padded to 20; a
  // 32-bit row is 36 bytes and needs no padding.
  for (const Case c : {Case{BmpKind::Rgb24, RowOrder::BottomUp}, Case{BmpKind::Rgb24, RowOrder::TopDown},
                       Case{BmpKind::Rgb555, RowOrder::BottomUp}, Case{BmpKind::Rgb555, RowOrder::TopDown},
                       Case{BmpKind::Rgb565, RowOrder::BottomUp}, Case{BmpKind::Rgb565, RowOrder::TopDown},
                       Case{BmpKind::Rgb32, RowOrder::BottomUp}, Case{BmpKind::Rgb32, RowOrder::TopDown}}) {
    SCOPED_TRACE(::testing::Message() << "kind " << static_cast<int>(c.kind) << " order " << static_cast<int>(c.order));
    // 9 x 6: odd widths exercise the row padding of every format.
    Ref<IImage> image;
    ASSERT_EQ(load(makeBmp(9, 6, c.kind, c.order, gradient), image), S_OK);
    Ref<IBitmapImage> bitmap;
    ASSERT_EQ(factory_->CreateBitmapFromImage(image.get(), 9, 6, PixelFormatDontCare, InterpolationHintDefault,
                                              bitmap.out()),
              S_OK);
    const BitmapPixels pixels(bitmap.get());
    ASSERT_EQ(pixels.result(), S_OK);
    // The expected colour is the one that survives storage. Pixel (8, 5) is made as (56, 55, 49);
    // Rgb555 gives back (57, 49, 49) and Rgb565 gives (57, 52, 49), while the 24 and 32-bit kinds
    // return it unchanged.
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 9; ++x) ASSERT_EQ(pixels.at(x, y), bmpRoundTrip(c.kind, gradient(x, y, 9, 6))) << x << "," << y;
  }
}

TEST_F(ImageDecodeTest, ResolutionComesFromTheFile) {
  Ref<IImage> image;
  // The file counts pixels per metre: 3780 x 0.0254 is 96.012, which is why the checks below allow
  // a small difference.
  ASSERT_EQ(load(makeBmp(254, 127, BmpKind::Rgb24, RowOrder::BottomUp, gradient, 3780), image), S_OK);  // 96.01 dpi
  ImageInfo info{};
  ASSERT_EQ(image->GetImageInfo(&info), S_OK);
  EXPECT_NEAR(info.Xdpi, 96.0, 0.05);
  EXPECT_TRUE(info.Flags & ImageFlagsHasRealDPI);
  SIZE size{};
  ASSERT_EQ(image->GetPhysicalDimension(&size), S_OK);
  // Physical sizes are in 0.01 mm. 254 pixels at 3780 per metre are 67.196 mm, or 6719.6 units, so
  // the tolerance covers both the rounding and the inexact resolution.
  EXPECT_NEAR(size.cx, 6720, 5);  // 254 pixels at 96 dpi: 67.2 mm
  EXPECT_NEAR(size.cy, 3360, 5);

  // A JPEG without a JFIF density falls back to 96 dpi and says it has none.
  ASSERT_EQ(load(makeJpeg(96, 48, quadrants), image), S_OK);
  // The same info is filled again, so the resolution and flag of the BMP must be overwritten and
  // not left behind.
  ASSERT_EQ(image->GetImageInfo(&info), S_OK);
  EXPECT_EQ(info.Xdpi, 96.0);
  EXPECT_FALSE(info.Flags & ImageFlagsHasRealDPI);

  // At 254 dpi a pixel is exactly 0.1 mm, or 10 units, so 96 x 48 pixels measure 960 x 480 and can
  // be compared without a tolerance.
  ASSERT_EQ(load(withDensity(makeJpeg(96, 48, quadrants), 254), image), S_OK);
  ASSERT_EQ(image->GetImageInfo(&info), S_OK);
  EXPECT_EQ(info.Xdpi, 254.0);
  EXPECT_EQ(info.Ydpi, 254.0);
  EXPECT_TRUE(info.Flags & ImageFlagsHasRealDPI);
  ASSERT_EQ(image->GetPhysicalDimension(&size), S_OK);
  EXPECT_EQ(size.cx, 960);
  EXPECT_EQ(size.cy, 480);
}

// TurboJPEG decodes at eighths of the full size; the smallest that still covers
// the target is the one used, never one below it.
TEST_F(ImageDecodeTest, ScaledDecodeIsTheSmallestThatCoversTheTarget) {
  // The decoded size is what TurboJPEG produced and the target is what the caller gets; the
  // resampler closes the gap between them.
  struct Case {
    int width, height;
    UINT targetWidth, targetHeight;
    uint32_t decodedWidth, decodedHeight;
  };
  // Both sides must be covered at one common scale. For 80 x 400 out of 640 x 480, 6/8 gives only
  // 360 rows, so 7/8 is taken, and its 560 columns are far more than the 80 needed.
  const Case cases[] = {
      {640, 480, 320, 240, 320, 240},     // exactly a half
      {640, 480, 321, 240, 400, 300},     // one pixel more needs 5/8
      {1600, 1200, 320, 240, 400, 300},   // a quarter
      {1600, 1200, 200, 150, 200, 150},   // an eighth
      {1600, 1200, 100, 100, 200, 150},   // nothing below an eighth
      {640, 480, 640, 480, 640, 480},     // own size
      {640, 480, 1280, 960, 640, 480},    // larger: full decode, the resampler enlarges
      {640, 480, 80, 400, 560, 420},      // the taller side decides: 7/8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " to " << c.targetWidth << "x"
                                      << c.targetHeight);
    Ref<IImage> image;
    ASSERT_EQ(load(makeJpeg(c.width, c.height, quadrants, TJSAMP_420, 80), image), S_OK);
    Ref<IBitmapImage> bitmap;
    ASSERT_EQ(factory_->CreateBitmapFromImage(image.get(), c.targetWidth, c.targetHeight, PixelFormat24bppRGB,
                                              InterpolationHintDefault, bitmap.out()),
              S_OK);
    const imaging::DecodeStats stats = statsOf(image.get());
    // One call must cost one decode: the scale is chosen from the header before any pixels are
    // read, not by trying several.
    EXPECT_EQ(stats.decodes, 1u);
    EXPECT_EQ(stats.lastWidth, c.decodedWidth);
    EXPECT_EQ(stats.lastHeight, c.decodedHeight);
    // The bitmap has the target size whatever was decoded: the 100 x 100 case comes from a 200 x
    // 150 decode, and 1280 x 960 from 640 x 480.
    SIZE size{};
    ASSERT_EQ(bitmap->GetSize(&size), S_OK);
    EXPECT_EQ(size.cx, static_cast<LONG>(c.targetWidth));
    EXPECT_EQ(size.cy, static_cast<LONG>(c.targetHeight));
  }
}

// The review page's own call: a 640 x 480 picture becomes a 320 x 240 bitmap
// in the picture's pixel format, with the quadrants where they were.
TEST_F(ImageDecodeTest, A640x480JpegBecomesA320x240Bitmap) {
  Ref<IImage> image;
  ASSERT_EQ(load(makeJpeg(640, 480, quadrants), image, "IMAGE001.jpg"), S_OK);
  ImageInfo info{};
  ASSERT_EQ(image->GetImageInfo(&info), S_OK);
  Ref<IBitmapImage> bitmap;
  ASSERT_EQ(factory_->CreateBitmapFromImage(image.get(), 320, 240, info.PixelFormat, InterpolationHintDefault,
                                            bitmap.out()),
            S_OK);
  Ref<IImage> review;
  ASSERT_EQ(bitmap->QueryInterface(IID_IImage, review.outVoid()), S_OK);
  ImageInfo reviewInfo{};
  ASSERT_EQ(review->GetImageInfo(&reviewInfo), S_OK);
  EXPECT_EQ(reviewInfo.Width, 320u);
  EXPECT_EQ(reviewInfo.Height, 240u);
  EXPECT_EQ(reviewInfo.PixelFormat, static_cast<PixelFormatID>(PixelFormat24bppRGB));
  // The new bitmap is a picture in its own right, so it reports the in-memory format and not the
  // JPEG it came from.
  EXPECT_TRUE(reviewInfo.RawDataFormat == ImageFormatMemoryBMP);

  // The quadrants meet at x = 160 and y = 120, and the nearest samples (155, 165, 115 and 125)
  // stay about five pixels clear of them. The pattern depends only on the halves of the size it is
  // given, so it can be asked at 320 x 240 although the JPEG was drawn at 640 x 480.
  const BitmapPixels pixels(bitmap.get());
  ASSERT_EQ(pixels.result(), S_OK);
  // Away from the edges, where JPEG blurs the colours into each other.
  for (int y : {4, 60, 115, 125, 180, 235})
    for (int x : {4, 80, 155, 165, 240, 315})
      EXPECT_TRUE(near(pixels.at(x, y), quadrants(x, y, 320, 240), 12)) << x << "," << y << " " << pixels.at(x, y);
}

TEST_F(ImageDecodeTest, DecodedPixelsAreKeptOnlyWhenCachingIsAsked) {
  Ref<IImage> image;
  ASSERT_EQ(load(makeJpeg(64, 48, quadrants), image), S_OK);
  Ref<IBitmapImage> bitmap;
  // out() releases the previous bitmap before each call, so the decode count depends on what the
  // image keeps and not on a bitmap still held here.
  auto makeBitmap = [&] {
    return factory_->CreateBitmapFromImage(image.get(), 64, 48, PixelFormatDontCare, InterpolationHintDefault,
                                           bitmap.out());
  };
  ASSERT_EQ(makeBitmap(), S_OK);
  ASSERT_EQ(makeBitmap(), S_OK);
  // Without the caching flag each call decodes again, even for the same size.
  EXPECT_EQ(statsOf(image.get()).decodes, 2u);
  ImageInfo info{};
  ASSERT_EQ(image->GetImageInfo(&info), S_OK);
  // The new flag is added to the current ones, because SetImageFlags takes a whole set of flags
  // and not a change to it.
  ASSERT_EQ(image->SetImageFlags(info.Flags | ImageFlagsCaching), S_OK);
  ASSERT_EQ(makeBitmap(), S_OK);
  ASSERT_EQ(makeBitmap(), S_OK);
  // The count runs on from 2: the first call after setting the flag decodes and keeps the pixels,
  // and the second reuses them.
  EXPECT_EQ(statsOf(image.get()).decodes, 3u);
  ASSERT_EQ(image->GetImageInfo(&info), S_OK);
  EXPECT_TRUE(info.Flags & ImageFlagsCaching);
  // A flag the picture does not have cannot be set.
  EXPECT_EQ(image->SetImageFlags(ImageFlagsHasAlpha), E_INVALIDARG);
}

TEST_F(ImageDecodeTest, MissingFilesFailWithTheFileError) {
  Ref<IImage> image;
  // A missing file and a missing folder give different codes, so a caller can tell them apart.
  EXPECT_EQ(factory_->CreateImageFromFile(u"\\nothing.jpg", image.out()), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(image);
  EXPECT_EQ(factory_->CreateImageFromFile(u"\\No Folder\\a.jpg", image.out()),
            HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
  // A path that climbs above the device root is denied, not reported as missing, so the answer
  // says nothing about the host's own files.
  EXPECT_EQ(factory_->CreateImageFromFile(u"\\..\\..\\etc\\passwd", image.out()),
            HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
  EXPECT_EQ(factory_->CreateImageFromFile(nullptr, image.out()), E_INVALIDARG);
  // The file is missing here too, so this also fixes which error wins: the null result pointer is
  // reported, not the file.
  EXPECT_EQ(factory_->CreateImageFromFile(u"\\nothing.jpg", nullptr), E_POINTER);
  EXPECT_FALSE(image);
}

TEST_F(ImageDecodeTest, APictureBeingWrittenIsRefused) {
  writeFile("busy.jpg", makeJpeg(16, 16, quadrants));
  // A share mode of 0 lets nobody else open the file while this handle lives, so even a reader is
  // turned away.
  HANDLE writer = CreateFileW(u"\\busy.jpg", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  Ref<IImage> image;
  EXPECT_EQ(factory_->CreateImageFromFile(u"\\busy.jpg", image.out()), HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION));
  // The same path must open once the handle is closed, which shows that the refusal came from
  // sharing and not from the file's contents.
  CloseHandle(writer);
  EXPECT_EQ(factory_->CreateImageFromFile(u"\\busy.jpg", image.out()), S_OK);
}

// These three helpers take their bytes by value, so one good file can serve many cases without
// being changed. at() throws when an offset lies outside the file.
std::vector<uint8_t> withByte(std::vector<uint8_t> bytes, size_t at, uint8_t value) {
  bytes.at(at) = value;
  return bytes;
}
// Meant for shortening only: a length beyond the end would append zeros instead.
std::vector<uint8_t> cut(std::vector<uint8_t> bytes, size_t length) {
  bytes.resize(length);
  return bytes;
}
// Writes the low byte first, as BMP fields are stored: 0x7FFFFFFF becomes FF FF FF 7F.
std::vector<uint8_t> with32(std::vector<uint8_t> bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<uint8_t>(value >> (8 * i));
  return bytes;
}

TEST_F(ImageDecodeTest, DamagedAndForeignFilesFailClearly) {
  const std::vector<uint8_t> jpeg = makeJpeg(32, 32, gradient);
  // The intact file has 246 bytes: 54 of headers and 8 rows of 24. Cutting 30 from the end
  // therefore leaves the last two rows incomplete or gone.
  const std::vector<uint8_t> bmp = makeBmp(8, 8, BmpKind::Rgb24, RowOrder::BottomUp, gradient);
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    HRESULT expected;
  };
  // The BMP offsets follow the order makeBmp writes: 10 is the start of the pixels, 14 the info
  // header's size, 18 the width, 22 the height, 26 the planes, 28 the bits per pixel and 30 the
  // compression. Valid features that are not handled must give kUnsupportedPicture, distinct from
  // damage. The height 0x80000000 is listed because its positive counterpart does not fit a signed
  // 32-bit number.
  const Case cases[] = {
      {"empty", {}, imaging::kNotAPicture},
      {"text", {'h', 'e', 'l', 'l', 'o', '\n'}, imaging::kNotAPicture},
      {"png signature", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0}, imaging::kNotAPicture},
      {"jpeg start only", cut(jpeg, 4), imaging::kCorruptPicture},
      {"jpeg without its frame", cut(jpeg, 100), imaging::kCorruptPicture},
      {"bmp signature only", cut(bmp, 2), imaging::kCorruptPicture},
      {"bmp header cut", cut(bmp, 30), imaging::kCorruptPicture},
      {"bmp rows missing", cut(bmp, bmp.size() - 30), imaging::kCorruptPicture},
      {"bmp zero width", with32(bmp, 18, 0), imaging::kCorruptPicture},
      {"bmp huge width", with32(bmp, 18, 0x7FFFFFFF), imaging::kCorruptPicture},
      {"bmp most negative height", with32(bmp, 22, 0x80000000), imaging::kCorruptPicture},
      {"bmp data offset past the end", with32(bmp, 10, 0xFFFFFFF0), imaging::kCorruptPicture},
      {"bmp data offset inside the header", with32(bmp, 10, 20), imaging::kCorruptPicture},
      {"bmp two planes", withByte(bmp, 26, 2), imaging::kCorruptPicture},
      {"bmp 8 bits with a palette", withByte(bmp, 28, 8), imaging::kUnsupportedPicture},
      {"bmp run-length coded", withByte(bmp, 30, 1), imaging::kUnsupportedPicture},
      {"bmp core header", with32(bmp, 14, 12), imaging::kUnsupportedPicture},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<IImage> image;
    EXPECT_EQ(load(c.file, image), c.expected);
    EXPECT_FALSE(image);
    // The same bytes from memory fail the same way.
    if (!c.file.empty()) {
      // Empty files are left out because data() of an empty vector may be null, and a null buffer
      // is an argument error of its own.
      EXPECT_EQ(factory_->CreateImageFromBuffer(c.file.data(), static_cast<UINT>(c.file.size()),
                                                BufferDisposalFlagNone, image.out()),
                c.expected);
    }
  }
}

// Damage after the header shows only when the pixels are needed. What the
// decoder can step over (data cut short) gives the part that is there.
TEST_F(ImageDecodeTest, DamageInsideJpegDataShowsAtTheDecode) {
  const std::vector<uint8_t> jpeg = makeJpeg(64, 64, quadrants);
  // Cut halfway into the scan, behind every header.
  size_t scan = 0;
  // The search starts behind the two-byte start marker and stops at the first FF DA, the marker
  // that opens the scan.
  for (size_t i = 2; i + 1 < jpeg.size() && !scan; ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) scan = i;
  ASSERT_NE(scan, 0u);
  Ref<IImage> image;
  // Loading succeeds because all the headers are still there; only half of the compressed data is
  // gone.
  ASSERT_EQ(load(cut(jpeg, scan + (jpeg.size() - scan) / 2), image), S_OK);
  Ref<IBitmapImage> bitmap;
  ASSERT_EQ(factory_->CreateBitmapFromImage(image.get(), 64, 64, PixelFormatDontCare, InterpolationHintDefault,
                                            bitmap.out()),
            S_OK);
  // The scan runs from the top down, so the first half still holds the red top-left quadrant that
  // is sampled here.
  const BitmapPixels pixels(bitmap.get());
  EXPECT_TRUE(near(pixels.at(8, 8), Rgb{255, 0, 0}, 12)) << pixels.at(8, 8);

  // A frame header whose sizes no longer match its components is fatal.
  std::vector<uint8_t> broken = jpeg;
  for (size_t i = 2; i + 10 < broken.size(); ++i)
    if (broken[i] == 0xFF && broken[i + 1] == 0xC0) {
      // The count follows the marker (2 bytes), length (2), precision (1), height (2) and width
      // (2). The length field still describes three components, so a count of seven contradicts
      // it.
      broken[i + 9] = 7;  // the component count
      break;
    }
  // The damage may be found at the load or only at the decode. Either is accepted as long as the
  // error is kCorruptPicture.
  HRESULT result = load(broken, image);
  if (SUCCEEDED(result)) {
    result = factory_->CreateBitmapFromImage(image.get(), 64, 64, PixelFormatDontCare, InterpolationHintDefault,
                                             bitmap.out());
  }
  EXPECT_EQ(result, imaging::kCorruptPicture);
}

TEST_F(ImageDecodeTest, BuffersAreCopied) {
  std::vector<uint8_t> bmp = makeBmp(4, 4, BmpKind::Rgb24, RowOrder::TopDown, quadrants);
  Ref<IImage> image;
  ASSERT_EQ(factory_->CreateImageFromBuffer(bmp.data(), static_cast<UINT>(bmp.size()), BufferDisposalFlagNone,
                                            image.out()),
            S_OK);
  // The caller's bytes are cleared before the first decode, so an image that still read them could
  // not give the red pixel expected below.
  std::fill(bmp.begin(), bmp.end(), 0);
  Ref<IBitmapImage> bitmap;
  ASSERT_EQ(factory_->CreateBitmapFromImage(image.get(), 4, 4, PixelFormatDontCare, InterpolationHintDefault,
                                            bitmap.out()),
            S_OK);
  // The parentheses around the colour keep the macro from splitting its braces at the commas.
  EXPECT_EQ(BitmapPixels(bitmap.get()).at(0, 0), (Rgb{255, 0, 0}));
  EXPECT_EQ(factory_->CreateImageFromBuffer(nullptr, 4, BufferDisposalFlagNone, image.out()), E_INVALIDARG);
  // Handing the buffer over is not supported: the caller keeps it.
  EXPECT_EQ(factory_->CreateImageFromBuffer(bmp.data(), static_cast<UINT>(bmp.size()), BufferDisposalFlagGlobalFree,
                                            image.out()),
            E_NOTIMPL);
}

}  // namespace
}  // namespace kelo::test
