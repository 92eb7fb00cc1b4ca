// DirectDraw and the OSD overlay on the paths a redraw takes.
//
//   PresentToOsd: one full CUI::Present of a capture page: lock the 320 x 240
//     canvas, turn and convert its 76800 pixels into OSD words (layout A), and
//     unlock, which hands the frame to the panel. In frames per second.
//   FillCanvas: a full-canvas colour fill with Blt, in fills per second.
//   CanvasToPrimary: the canvas copied onto the primary surface with Blt,
//     stretched to the panel's size.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "ddraw.h"
#include "kernel/kernel.h"
#include "phone/phone.h"
#include "support/bench_phone.h"
#include "support/direct_draw.h"
#include "windows.h"

namespace {

namespace fs = std::filesystem;

// A phone on the virtual clock in a temporary folder, the calling thread attached,
// with a DirectDraw object and a 320 x 240 canvas.
class DrawBench {
 public:
  DrawBench() {
    if (DirectDrawCreate(nullptr, &directDraw_, nullptr) != DD_OK ||
        directDraw_->SetCooperativeLevel(nullptr, DDSCL_NORMAL) != DD_OK)
      throw std::runtime_error("no DirectDraw");
    canvas_ = create(DDSD_WIDTH | DDSD_HEIGHT, 320, 240, 0);
    primary_ = create(DDSD_CAPS, 0, 0, DDSCAPS_PRIMARYSURFACE);
  }
  ~DrawBench() {
    primary_->Release();
    canvas_->Release();
    directDraw_->Release();
  }

  IDirectDrawSurface* canvas() const { return canvas_; }
  IDirectDrawSurface* primary() const { return primary_; }

  // CUI::EnableOsd (TRUE): prepare, enable, fill with 0xFF bytes.
  uint32_t* enableOsd() {
    uint32_t* words = kelo::bench::enableOsd();
    std::memset(words, 0xFF, 307200);
    return words;
  }

 private:
  IDirectDrawSurface* create(DWORD flags, DWORD width, DWORD height, DWORD caps) {
    return kelo::bench::createSurface(directDraw_, flags, width, height, caps);
  }

  kelo::bench::BenchPhone phone_;  // the destructor releases what was made on it first
  IDirectDraw* directDraw_ = nullptr;
  IDirectDrawSurface* canvas_ = nullptr;
  IDirectDrawSurface* primary_ = nullptr;
};

void fillCanvas(IDirectDrawSurface* canvas, DWORD colour) {
  DDBLTFX fx{};
  fx.dwSize = sizeof fx;
  fx.dwFillColor = colour;
  canvas->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAITNOTBUSY, &fx);
}

void PresentToOsd(benchmark::State& state) {
  DrawBench phone;
  uint32_t* osd = phone.enableOsd();
  fillCanvas(phone.canvas(), 0xF81F);
  RECT box{40, 40, 280, 200};
  DDBLTFX fx{};
  fx.dwSize = sizeof fx;
  fx.dwFillColor = 0x07E0;
  phone.canvas()->Blt(&box, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAITNOTBUSY, &fx);
  for (auto _ : state) {
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof desc;
    if (phone.canvas()->Lock(nullptr, &desc, DDLOCK_WAITNOTBUSY, nullptr) != DD_OK) {
      state.SkipWithError("lock failed");
      break;
    }
    const auto* pixels = static_cast<const uint16_t*>(desc.lpSurface);
    for (int i = 0; i < 240; ++i)
      for (int j = 0; j < 320; ++j) {
        const uint32_t c = pixels[j + i * 320];
        osd[i + (319 - j) * 240] = c == 0xF81F ? 0x40000 : ((c & 0xF800) << 2) | ((c & 0x07FF) << 1);
      }
    phone.canvas()->Unlock(nullptr);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(PresentToOsd);

void FillCanvas(benchmark::State& state) {
  DrawBench phone;
  DWORD colour = 0;
  for (auto _ : state) fillCanvas(phone.canvas(), colour++ & 0xFFFF);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(FillCanvas);

void CanvasToPrimary(benchmark::State& state) {
  DrawBench phone;
  fillCanvas(phone.canvas(), 0x1234);
  for (auto _ : state) phone.primary()->Blt(nullptr, phone.canvas(), nullptr, DDBLT_WAITNOTBUSY, nullptr);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(CanvasToPrimary);

}  // namespace

BENCHMARK_MAIN();
