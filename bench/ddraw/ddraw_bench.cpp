// DirectDraw and the OSD overlay on the paths a redraw takes.
//
//   PresentToOsd: the DirectDraw side of a capture page's present: lock the
//     320 x 240 canvas, the camera's own copy of its 76800 pixels into OSD words
//     (osd::Transfer, layout A), and unlock, which hands the frame to the
//     panel; against the same copy alone from the canvas's pixels held in plain
//     memory (the limit: no lock, no unlock, nothing shown), in the same run.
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
#include <vector>

#include "ddraw.h"
#include "kernel/kernel.h"
#include "osd_transfer.h"
#include "phone/phone.h"
#include "support/bench_phone.h"
#include "support/direct_draw.h"
#include "support/ratio.h"
#include "ui.h"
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

  // The OSD layer enabled by the camera's own CUI::EnableOsd; its words.
  uint32_t* enableOsd() {
    if (FAILED(ui_.EnableOsd(TRUE)) || !ui_.osdBuffer) throw std::runtime_error("no OSD");
    return reinterpret_cast<uint32_t*>(ui_.osdBuffer);
  }

 private:
  IDirectDrawSurface* create(DWORD flags, DWORD width, DWORD height, DWORD caps) {
    return kelo::bench::createSurface(directDraw_, flags, width, height, caps);
  }

  kelo::bench::BenchPhone phone_;  // the destructor releases what was made on it first
  IDirectDraw* directDraw_ = nullptr;
  IDirectDrawSurface* canvas_ = nullptr;
  IDirectDrawSurface* primary_ = nullptr;
  CUI ui_;  // only for its OSD layer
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
  constexpr uint32_t kTransparent = 0x40000;  // the camera's word for key-coloured pixels
  // The canvas's pixels in plain memory, for the limit.
  DDSURFACEDESC held{};
  held.dwSize = sizeof held;
  if (phone.canvas()->Lock(nullptr, &held, DDLOCK_WAITNOTBUSY, nullptr) != DD_OK)
    return state.SkipWithError("lock failed");
  const int heldPitch = static_cast<int>(held.lPitch / 2);
  const auto* heldPixels = static_cast<const uint16_t*>(held.lpSurface);
  const std::vector<uint16_t> pixels(heldPixels, heldPixels + 240 * heldPitch);
  phone.canvas()->Unlock(nullptr);
  state.SetLabel(osd::Name(osd::Fastest()));
  kelo::bench::TimeAgainstLimit(
      state,
      [&] {
        DDSURFACEDESC desc{};
        desc.dwSize = sizeof desc;
        if (phone.canvas()->Lock(nullptr, &desc, DDLOCK_WAITNOTBUSY, nullptr) != DD_OK) return false;
        osd::Transfer(static_cast<const uint16_t*>(desc.lpSurface), static_cast<int>(desc.lPitch / 2), osd,
                      osd::Turn::A, 0, 240, 0, 320, kTransparent);
        return phone.canvas()->Unlock(nullptr) == DD_OK;
      },
      [&] {
        osd::Transfer(pixels.data(), heldPitch, osd, osd::Turn::A, 0, 240, 0, 320, kTransparent);
        benchmark::DoNotOptimize(osd[0]);
        benchmark::ClobberMemory();
        return true;
      });
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(PresentToOsd)->Unit(benchmark::kMicrosecond);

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
