// Imaging objects shared between threads: one picture drawn from several
// threads at once, and a bitmap locked and written by one thread while others
// draw it. Run under the thread sanitizer these catch races; they never depend
// on timing (a draw that meets a lock fails with kBitmapBusy and is counted).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "gdi/device_context.h"
#include "gdi/surface.h"
#include "imaging/bitmap_image.h"
#include "imaging_fixture.h"
#include "kernel/thread_context.h"

namespace kelo::test {
namespace {

using ImagingConcurrencyTest = ImagingTest;

TEST_F(ImagingConcurrencyTest, OnePictureDrawnFromSeveralThreads) {
  Ref<IImage> image;
  ASSERT_EQ(load(makeJpeg(320, 240, quadrants), image), S_OK);
  ImageInfo info{};
  ASSERT_EQ(image->GetImageInfo(&info), S_OK);
  ASSERT_EQ(image->SetImageFlags(info.Flags | ImageFlagsCaching), S_OK);
  constexpr int kThreads = 4;
  std::vector<std::unique_ptr<gdi::Surface>> surfaces;
  for (int t = 0; t < kThreads; ++t) surfaces.push_back(std::make_unique<gdi::Surface>(80, 60));
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.push_back(onPhone(phone_.phone(), [&, t] {
      HDC dc = gdi::createDC(*surfaces[t], POINT{0, 0}, RECT{0, 0, 80, 60});
      // Alternate sizes, so the shared decode is replaced now and then.
      for (int i = 0; i < 10; ++i) {
        const RECT destination{0, 0, (i + t) % 2 ? 80 : 40, (i + t) % 2 ? 60 : 30};
        if (image->Draw(dc, &destination, nullptr) != S_OK) ++failures;
      }
      DeleteDC(dc);
    }));
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  for (const auto& surface : surfaces) EXPECT_NE(surface->pixel(70, 50), 0u);
}

TEST_F(ImagingConcurrencyTest, ABitmapWrittenWhileItIsDrawn) {
  Ref<IBitmapImage> bitmap;
  ASSERT_EQ(factory_->CreateNewBitmap(32, 32, PixelFormat16bppRGB565, bitmap.out()), S_OK);
  Ref<IImage> image;
  ASSERT_EQ(bitmap->QueryInterface(IID_IImage, image.outVoid()), S_OK);
  std::atomic<int> drawn{0}, busy{0};
  std::thread writer = onPhone(phone_.phone(), [&] {
    for (int i = 0; i < 50; ++i) {
      BitmapData data{};
      if (bitmap->LockBits(nullptr, ImageLockModeWrite, PixelFormatDontCare, &data) != S_OK) continue;
      for (UINT y = 0; y < data.Height; ++y)
        std::memset(static_cast<uint8_t*>(data.Scan0) + y * data.Stride, i, data.Width * 2);
      bitmap->UnlockBits(&data);
    }
  });
  std::thread painter = onPhone(phone_.phone(), [&] {
    gdi::Surface surface(32, 32);
    HDC dc = gdi::createDC(surface, POINT{0, 0}, RECT{0, 0, 32, 32});
    const RECT destination{0, 0, 32, 32};
    for (int i = 0; i < 50; ++i) {
      const HRESULT result = image->Draw(dc, &destination, nullptr);
      (result == S_OK ? drawn : busy)++;
      EXPECT_TRUE(result == S_OK || result == imaging::kBitmapBusy) << std::hex << result;
    }
    DeleteDC(dc);
  });
  writer.join();
  painter.join();
  EXPECT_EQ(drawn + busy, 50);
}

}  // namespace
}  // namespace kelo::test
