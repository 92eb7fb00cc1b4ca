// What the camera's screen costs: CUI::Present of the full canvas (76,800
// pixels turned and converted into the OSD layer, and the layer shown) against
// a memcpy of the layer's 307,200 bytes in the same run, on a flat canvas and a
// noisy one with the key colour scattered through it, for both layouts; a
// partial PresentRect; and a full CUI::Redraw of the photo page with the menu
// bar and the six-row picture-size list open (skin reads, texts, present).
#include <benchmark/benchmark.h>

#include <windows.h>

#include <cstring>
#include <memory>
#include <vector>

#include "cam.h"
#include "globals.h"
#include "osd_transfer.h"
#include "support/ratio.h"
#include "support/temp_phone.h"
#include "ui.h"

namespace {

LRESULT CALLBACK QuietWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

// A phone with the camera's files, an engine with its settings loaded and an
// interface with its surfaces, on the photo page of layout B.
struct Screen {
  explicit Screen(LayoutTable layout = LayoutTable::B) : phone({.installImage = true}) {
    CoInitializeEx(nullptr, 0);
    resources = LoadLibraryW(u"KeloCameraRs.dll");
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = QuietWindowProc;
    windowClass.lpszClassName = u"UiBenchWindow";
    RegisterClassW(&windowClass);
    window = CreateWindowExW(0, u"UiBenchWindow", u"", WS_POPUP, 0, 0, 240, 320, nullptr, nullptr, nullptr, nullptr);
    deviceVariant = 1;
    layoutTable = layout;
    screenWidth = 240;
    screenHeight = 320;
    cam = std::make_unique<CCam>();
    cam->module = resources;
    cam->resources = resources;
    cam->appWindow = window;
    cam->LoadSettings();
    cam->SaveToCamera = 1;
    ui = std::make_unique<CUI>();
    ui->cam = cam.get();
    ui->hwnd = window;
    ui->module = resources;
    ui->resources = resources;
    ready = resources && window && SUCCEEDED(ui->OpenSkinFile()) && SUCCEEDED(ui->CreateSurfaces(320, 240, TRUE));
    ui->SetVideoSizeList(cam->VideoExtension);
    ui->active = TRUE;
  }
  ~Screen() {
    ui.reset();
    cam.reset();
    DestroyWindow(window);
    FreeLibrary(resources);
    CoUninitialize();
  }

  kelo::test::TempPhone phone;
  HINSTANCE resources = nullptr;
  HWND window = nullptr;
  std::unique_ptr<CCam> cam;
  std::unique_ptr<CUI> ui;
  bool ready = false;
};

// Fills the canvas: 0 flat, 1 noise with one pixel in five the key colour, 2
// like an OSD (the key colour with a few boxes of noise).
bool PaintCanvas(CUI& ui, int kind) {
  if (kind == 0) return SUCCEEDED(ui.FillCanvas(0x1234));
  DDSURFACEDESC desc = {};
  desc.dwSize = sizeof desc;
  if (FAILED(ui.canvas->Lock(nullptr, &desc, DDLOCK_WAITNOTBUSY, nullptr))) return false;
  uint32_t seed = 1;
  for (int y = 0; y < CUI::kCanvasHeight; ++y) {
    WORD* row = static_cast<WORD*>(desc.lpSurface) + y * (desc.lPitch / 2);
    for (int x = 0; x < CUI::kCanvasWidth; ++x) {
      seed = seed * 1103515245 + 12345;
      const bool box = (x < 60 && y < 40) || (y > 200) || (x > 280 && y > 100 && y < 140);
      row[x] = kind == 2 && !box ? CUI::kKeyColour
                                 : (seed >> 8) % 5 == 0 ? CUI::kKeyColour : WORD(seed >> 12);
    }
  }
  ui.canvas->Unlock(nullptr);
  return true;
}

// Args: layout (0 A, 1 B), canvas (0 flat, 1 noisy, 2 OSD-like).
void BM_PresentFullCanvasAgainstMemcpy(benchmark::State& state) {
  Screen screen(state.range(0) == 0 ? LayoutTable::A : LayoutTable::B);
  if (!screen.ready || !PaintCanvas(*screen.ui, int(state.range(1)))) return state.SkipWithError("no screen");
  std::vector<unsigned char> from(307200, 0x5a), to(307200);
  state.SetLabel(osd::Name(osd::Fastest()));
  kelo::bench::TimeAgainstLimit(
      state,
      [&] {
        const bool ok = SUCCEEDED(screen.ui->Present());
        benchmark::DoNotOptimize(screen.ui->osdBuffer[0]);
        return ok;
      },
      [&] {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
        return true;
      });
}
BENCHMARK(BM_PresentFullCanvasAgainstMemcpy)
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->ArgNames({"layoutB", "canvas"})
    ->Unit(benchmark::kMicrosecond);

// A 100 x 60 box (the size of a counter or a list) against a memcpy of the
// layer words it covers.
void BM_PresentRectAgainstMemcpy(benchmark::State& state) {
  Screen screen;
  if (!screen.ready || !PaintCanvas(*screen.ui, 1)) return state.SkipWithError("no screen");
  const RECT box = {13, 21, 113, 81};
  std::vector<unsigned char> from(100 * 60 * 4, 0x5a), to(from.size());
  kelo::bench::TimeAgainstLimit(
      state, [&] { return SUCCEEDED(screen.ui->PresentRect(box)); },
      [&] {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
        return true;
      });
}
BENCHMARK(BM_PresentRectAgainstMemcpy)->Unit(benchmark::kMicrosecond);

void BM_RedrawPhotoPageWithList(benchmark::State& state) {
  Screen screen;
  if (!screen.ready) return state.SkipWithError("no screen");
  CUI& ui = *screen.ui;
  ui.page = 0;
  ui.menu = 4;
  ui.listOpen = TRUE;
  ui.listValue = ui.listCursor = screen.cam->Rezolution;
  for (auto _ : state) {
    if (FAILED(ui.Redraw())) return state.SkipWithError("Redraw failed");
  }
}
BENCHMARK(BM_RedrawPhotoPageWithList)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
