// What reading the screen costs where it runs:
//   present: the camera's CUI::Present of a capture page (its 320 x 240 canvas
//     turned and converted into the OSD layer) with twelve lines of text on
//     the canvas, whose records the unlock carries onto the layer, against the
//     same present of a canvas of the same pixels without texts (the limit:
//     nothing to carry);
//   review present: CUI::Present of a review page (the canvas turned onto the
//     primary surface), whose unlock carries the records onto the frame
//     buffer, against the same present without texts;
//   read: Panel::shownTexts of that screen against Panel::compose, which it
//     includes.
// Prints both times of each and their ratio.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

#include "ddraw.h"
#include "display/display.h"
#include "globals.h"
#include "support/bench_phone.h"
#include "ui.h"
#include "windows.h"

namespace {

double microsecondsEach(int rounds, const std::function<void()>& work) {
  work();  // warm
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) work();
  const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
  return spent.count() / rounds;
}

void fill(IDirectDrawSurface* surface, DWORD colour) {
  DDBLTFX fx{};
  fx.dwSize = sizeof fx;
  fx.dwFillColor = colour;
  surface->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAITNOTBUSY, &fx);
}

// The camera's interface with its canvas and the OSD layer, on the photo page.
struct Screen {
  Screen() {
    if (FAILED(ui.CreateSurfaces(320, 240, TRUE)) || !ui.canvas || !ui.osdBuffer)
      throw std::runtime_error("no surfaces");
  }
  // The capture page's present (page 0) or the review pages' (page 2).
  void present(int page) {
    ui.page = page;
    if (FAILED(ui.Present())) throw std::runtime_error("present failed");
  }
  CUI ui;
};

}  // namespace

int main() {
  kelo::bench::BenchPhone phone;
  layoutTable = LayoutTable::A;
  Screen plain, texts;
  fill(plain.ui.canvas, CUI::kKeyColour);
  fill(texts.ui.canvas, CUI::kKeyColour);
  HDC dc = nullptr;
  texts.ui.canvas->GetDC(&dc);
  SetBkMode(dc, OPAQUE);
  for (int line = 0; line < 12; ++line) {
    RECT row{20, 10 + line * 18, 300, 28 + line * 18};
    const std::u16string label = u"Send via E-mail, row " + std::u16string(1, static_cast<char16_t>(u'A' + line));
    DrawTextW(dc, label.c_str(), -1, &row, DT_SINGLELINE | DT_LEFT);
  }
  texts.ui.canvas->ReleaseDC(dc);
  // The limit's canvas: the same pixels, copied by hand, so without records.
  {
    DDSURFACEDESC from{}, to{};
    from.dwSize = to.dwSize = sizeof from;
    if (texts.ui.canvas->Lock(nullptr, &from, DDLOCK_WAITNOTBUSY, nullptr) != DD_OK ||
        plain.ui.canvas->Lock(nullptr, &to, DDLOCK_WAITNOTBUSY, nullptr) != DD_OK)
      return 1;
    for (int y = 0; y < 240; ++y)
      std::memcpy(static_cast<uint8_t*>(to.lpSurface) + y * to.lPitch,
                  static_cast<const uint8_t*>(from.lpSurface) + y * from.lPitch, 320 * sizeof(uint16_t));
    plain.ui.canvas->Unlock(nullptr);
    texts.ui.canvas->Unlock(nullptr);
  }

  constexpr int kRounds = 300;
  const double bare = microsecondsEach(kRounds, [&] { plain.present(0); });
  const double carried = microsecondsEach(kRounds, [&] { texts.present(0); });
  kelo::Panel& panel = kelo::Display::of(&phone.phone())->panel();
  if (panel.shownTexts().size() != 12) std::fprintf(stderr, "warning: %zu texts shown, not 12\n", panel.shownTexts().size());
  const double composed = microsecondsEach(kRounds, [&] { (void)panel.compose(); });
  const double read = microsecondsEach(kRounds, [&] { (void)panel.shownTexts(); });
  const double reviewBare = microsecondsEach(kRounds, [&] { plain.present(2); });
  const double reviewCarried = microsecondsEach(kRounds, [&] { texts.present(2); });
  std::printf("present with 12 texts carried: %.1f us, without texts: %.1f us, ratio %.2f\n", carried, bare,
              carried / bare);
  std::printf("review present with 12 texts carried: %.1f us, without texts: %.1f us, ratio %.2f\n", reviewCarried,
              reviewBare, reviewCarried / reviewBare);
  std::printf("read the shown texts: %.1f us, compose the panel: %.1f us, ratio %.2f\n", read, composed,
              read / composed);
  return 0;
}
