// What the camera's screen costs: CUI::Present of the full canvas (76,800
// pixels turned and converted into the OSD layer) next to a memcpy of the
// layer's 307,200 bytes, and a full CUI::Redraw of the photo page with the menu
// bar and the six-row picture-size list open (skin reads, texts, present).
#include <benchmark/benchmark.h>

#include <windows.h>

#include <cstring>
#include <memory>
#include <vector>

#include "cam.h"
#include "globals.h"
#include "support/temp_phone.h"
#include "ui.h"

namespace {

LRESULT CALLBACK QuietWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

// A phone with the camera's files, an engine with its settings loaded and an
// interface with its surfaces, on the photo page of layout B.
struct Screen {
  Screen() : phone({.installImage = true}) {
    CoInitializeEx(nullptr, 0);
    resources = LoadLibraryW(u"KeloCameraRs.dll");
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = QuietWindowProc;
    windowClass.lpszClassName = u"UiBenchWindow";
    RegisterClassW(&windowClass);
    window = CreateWindowExW(0, u"UiBenchWindow", u"", WS_POPUP, 0, 0, 240, 320, nullptr, nullptr, nullptr, nullptr);
    deviceVariant = 1;
    layoutTable = LayoutTable::B;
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

void BM_PresentFullCanvas(benchmark::State& state) {
  Screen screen;
  if (!screen.ready) return state.SkipWithError("no screen");
  screen.ui->FillCanvas(0x1234);
  for (auto _ : state) {
    if (FAILED(screen.ui->Present())) return state.SkipWithError("Present failed");
    benchmark::DoNotOptimize(screen.ui->osdBuffer[0]);
  }
  state.SetBytesProcessed(state.iterations() * 307200);
}
BENCHMARK(BM_PresentFullCanvas)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_MemcpyOverlayBytes(benchmark::State& state) {
  std::vector<unsigned char> from(307200, 0x5a), to(307200);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 307200);
}
BENCHMARK(BM_MemcpyOverlayBytes)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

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
