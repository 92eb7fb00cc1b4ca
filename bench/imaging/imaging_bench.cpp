// The imaging API on the paths the review pages take.
//
//   ReviewBitmap/<width>: the review page's whole load of a picture just taken:
//     the file read, its header, a decode at the reduced scale that covers
//     320 x 240, the scaling to exactly 320 x 240 and the bitmap. Pictures of
//     the camera's still sizes 1600 x 1200, 640 x 480 and 320 x 240.
//   ReviewBitmapAgainstDecode/<width>: the same load against a bare
//     tjDecompress2 of the file at that reduced scale, in the same run.
//   DrawReview: the 320 x 240 review bitmap drawn onto a 320 x 240 RGB565
//     canvas (the redraw of a review page).
//   DrawScaled: a 640 x 480 bitmap drawn reduced into the same canvas.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "imaging.h"
#include "kernel/kernel.h"
#include "objbase.h"
#include "phone/phone.h"
#include "support/bench_phone.h"
#include "support/ratio.h"
#include "support/test_jpeg.h"
#include "windows.h"

namespace {

namespace fs = std::filesystem;

using kelo::bench::makeJpeg;

// A phone on the virtual clock in a temporary folder with the calling thread
// attached, an imaging factory and a 320 x 240 RGB565 canvas DC.
class ImagingBench {
 public:
  ImagingBench() {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IImagingFactory,
                         reinterpret_cast<void**>(&factory_)) != S_OK)
      throw std::runtime_error("no imaging factory");

    struct {
      BITMAPINFOHEADER header;
      DWORD masks[3];
    } info{};
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = 320;
    info.header.biHeight = -240;
    info.header.biPlanes = 1;
    info.header.biBitCount = 16;
    info.header.biCompression = BI_BITFIELDS;
    info.masks[0] = 0xF800;
    info.masks[1] = 0x07E0;
    info.masks[2] = 0x001F;
    dc_ = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(dc_, reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
    previous_ = SelectObject(dc_, bitmap_);
  }
  ~ImagingBench() {
    SelectObject(dc_, previous_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
    factory_->Release();
    CoUninitialize();
  }

  IImagingFactory* factory() const { return factory_; }
  HDC dc() const { return dc_; }

  std::u16string writePicture(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(phone_.root() / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return u"\\" + std::u16string(name.begin(), name.end());
  }

  // A bitmap image of a picture at its own size, answering IImage.
  IImage* bitmapOf(int width, int height) {
    const std::u16string path = writePicture("bitmap.jpg", makeJpeg(width, height));
    IImage* image = nullptr;
    IBitmapImage* bitmap = nullptr;
    IImage* result = nullptr;
    if (factory_->CreateImageFromFile(path.c_str(), &image) != S_OK) throw std::runtime_error("no image");
    if (factory_->CreateBitmapFromImage(image, static_cast<UINT>(width), static_cast<UINT>(height),
                                        PixelFormat24bppRGB, InterpolationHintDefault, &bitmap) != S_OK)
      throw std::runtime_error("no bitmap");
    bitmap->QueryInterface(IID_IImage, reinterpret_cast<void**>(&result));
    bitmap->Release();
    image->Release();
    return result;
  }

 private:
  kelo::bench::BenchPhone phone_;  // the destructor releases what was made on it first
  IImagingFactory* factory_ = nullptr;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ previous_ = nullptr;
};

void ReviewBitmap(benchmark::State& state) {
  ImagingBench phone;
  const int width = static_cast<int>(state.range(0));
  const std::u16string path = phone.writePicture("IMAGE001.jpg", makeJpeg(width, width * 3 / 4));
  for (auto _ : state) {
    IImage* image = nullptr;
    if (phone.factory()->CreateImageFromFile(path.c_str(), &image) != S_OK) {
      state.SkipWithError("CreateImageFromFile failed");
      break;
    }
    ImageInfo info{};
    image->GetImageInfo(&info);
    IBitmapImage* bitmap = nullptr;
    const HRESULT result = phone.factory()->CreateBitmapFromImage(image, 320, 240, info.PixelFormat,
                                                                  InterpolationHintDefault, &bitmap);
    image->Release();
    if (result != S_OK) {
      state.SkipWithError("CreateBitmapFromImage failed");
      break;
    }
    bitmap->Release();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ReviewBitmap)->Arg(1600)->Arg(640)->Arg(320)->Unit(benchmark::kMillisecond);

void ReviewBitmapAgainstDecode(benchmark::State& state) {
  ImagingBench phone;
  const int width = static_cast<int>(state.range(0)), height = width * 3 / 4;
  const std::vector<uint8_t> jpeg = makeJpeg(width, height);
  const std::u16string path = phone.writePicture("IMAGE001.jpg", jpeg);
  // The smallest TurboJPEG scale that still covers 320 x 240.
  int count = 0;
  const tjscalingfactor* factors = tjGetScalingFactors(&count);
  int scaledWidth = width, scaledHeight = height;
  for (int i = 0; i < count; ++i) {
    const int w = TJSCALED(width, factors[i]), h = TJSCALED(height, factors[i]);
    if (w >= 320 && h >= 240 && w <= scaledWidth && h <= scaledHeight) scaledWidth = w, scaledHeight = h;
  }
  state.SetLabel(std::to_string(scaledWidth) + "x" + std::to_string(scaledHeight) + " decode");
  tjhandle decoder = tjInitDecompress();
  std::vector<uint8_t> decoded(size_t(scaledWidth) * scaledHeight * 3);
  kelo::bench::TimeAgainstLimit(
      state,
      [&] {
        IImage* image = nullptr;
        if (phone.factory()->CreateImageFromFile(path.c_str(), &image) != S_OK) return false;
        ImageInfo info{};
        image->GetImageInfo(&info);
        IBitmapImage* bitmap = nullptr;
        const HRESULT result = phone.factory()->CreateBitmapFromImage(image, 320, 240, info.PixelFormat,
                                                                      InterpolationHintDefault, &bitmap);
        image->Release();
        if (result != S_OK) return false;
        bitmap->Release();
        return true;
      },
      [&] {
        return tjDecompress2(decoder, jpeg.data(), static_cast<unsigned long>(jpeg.size()), decoded.data(),
                             scaledWidth, scaledWidth * 3, scaledHeight, TJPF_BGR, 0) == 0;
      });
  tjDestroy(decoder);
}
BENCHMARK(ReviewBitmapAgainstDecode)->Arg(1600)->Arg(1280)->Arg(640)->Unit(benchmark::kMillisecond);

void DrawBitmap(benchmark::State& state, int width, int height) {
  ImagingBench phone;
  IImage* image = phone.bitmapOf(width, height);
  const RECT canvas{0, 0, 320, 240};
  for (auto _ : state) {
    if (image->Draw(phone.dc(), &canvas, nullptr) != S_OK) {
      state.SkipWithError("Draw failed");
      break;
    }
  }
  image->Release();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(DrawBitmap, DrawReview, 320, 240)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DrawBitmap, DrawScaled, 640, 480)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
