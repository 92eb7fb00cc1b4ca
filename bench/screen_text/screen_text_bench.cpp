// What reading the screen costs where it runs:
//   present: one CUI::Present of a 320 x 240 canvas into the OSD layer (lock,
//     turn and convert, unlock) with twelve lines of text on the canvas, whose
//     records the unlock carries onto the layer, against the same present of a
//     canvas of the same pixels without texts (the limit: nothing to carry);
//   review present: the same canvas turned onto the primary surface (the
//     review pages' present), whose unlock carries the records onto the frame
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
#include "support/bench_phone.h"
#include "support/direct_draw.h"
#include "windows.h"

namespace {

double microsecondsEach(int rounds, const std::function<void()>& work) {
  work();  // warm
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) work();
  const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
  return spent.count() / rounds;
}

using kelo::bench::createSurface;
using kelo::bench::enableOsd;

void fill(IDirectDrawSurface* surface, DWORD colour) {
  DDBLTFX fx{};
  fx.dwSize = sizeof fx;
  fx.dwFillColor = colour;
  surface->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAITNOTBUSY, &fx);
}

void present(IDirectDrawSurface* canvas, uint32_t* osd) {
  DDSURFACEDESC desc{};
  desc.dwSize = sizeof desc;
  if (canvas->Lock(nullptr, &desc, DDLOCK_WAITNOTBUSY, nullptr) != DD_OK) throw std::runtime_error("lock failed");
  const auto* pixels = static_cast<const uint16_t*>(desc.lpSurface);
  const int pitch = static_cast<int>(desc.lPitch / 2);
  for (int i = 0; i < 240; ++i)
    for (int j = 0; j < 320; ++j) {
      const uint32_t c = pixels[j + i * pitch];
      osd[i + (319 - j) * 240] = c == 0xF81F ? 0x40000 : ((c & 0xF800) << 2) | ((c & 0x07FF) << 1);
    }
  canvas->Unlock(nullptr);
}

// The review pages' present: the canvas turned onto the primary surface while
// both are locked.
void presentToPrimary(IDirectDrawSurface* canvas, IDirectDrawSurface* primary) {
  DDSURFACEDESC desc{};
  desc.dwSize = sizeof desc;
  DDSURFACEDESC screen{};
  screen.dwSize = sizeof screen;
  if (canvas->Lock(nullptr, &desc, DDLOCK_WAITNOTBUSY, nullptr) != DD_OK) throw std::runtime_error("lock failed");
  if (primary->Lock(nullptr, &screen, DDLOCK_WAITNOTBUSY, nullptr) != DD_OK) throw std::runtime_error("lock failed");
  const auto* pixels = static_cast<const uint16_t*>(desc.lpSurface);
  auto* out = static_cast<uint16_t*>(screen.lpSurface);
  const int pitch = static_cast<int>(desc.lPitch / 2), outPitch = static_cast<int>(screen.lPitch / 2);
  for (int i = 0; i < 240; ++i)
    for (int j = 0; j < 320; ++j) {
      const uint16_t c = pixels[j + i * pitch];
      if (c != 0xF81F) out[(239 - i) + j * outPitch] = c;
    }
  primary->Unlock(nullptr);
  canvas->Unlock(nullptr);
}

}  // namespace

int main() {
  kelo::bench::BenchPhone phone;
  IDirectDraw* directDraw = nullptr;
  if (DirectDrawCreate(nullptr, &directDraw, nullptr) != DD_OK ||
      directDraw->SetCooperativeLevel(nullptr, DDSCL_NORMAL) != DD_OK)
    return 1;
  IDirectDrawSurface* plain = createSurface(directDraw, DDSD_WIDTH | DDSD_HEIGHT, 320, 240, 0);
  IDirectDrawSurface* texts = createSurface(directDraw, DDSD_WIDTH | DDSD_HEIGHT, 320, 240, 0);
  uint32_t* osd = enableOsd();
  fill(plain, 0xF81F);
  fill(texts, 0xF81F);
  HDC dc = nullptr;
  texts->GetDC(&dc);
  SetBkMode(dc, OPAQUE);
  for (int line = 0; line < 12; ++line) {
    RECT row{20, 10 + line * 18, 300, 28 + line * 18};
    const std::u16string label = u"Send via E-mail, row " + std::u16string(1, static_cast<char16_t>(u'A' + line));
    DrawTextW(dc, label.c_str(), -1, &row, DT_SINGLELINE | DT_LEFT);
  }
  texts->ReleaseDC(dc);
  // The limit's canvas: the same pixels, copied by hand, so without records.
  {
    DDSURFACEDESC from{}, to{};
    from.dwSize = to.dwSize = sizeof from;
    if (texts->Lock(nullptr, &from, DDLOCK_WAITNOTBUSY, nullptr) != DD_OK ||
        plain->Lock(nullptr, &to, DDLOCK_WAITNOTBUSY, nullptr) != DD_OK)
      return 1;
    for (int y = 0; y < 240; ++y)
      std::memcpy(static_cast<uint8_t*>(to.lpSurface) + y * to.lPitch,
                  static_cast<const uint8_t*>(from.lpSurface) + y * from.lPitch, 320 * sizeof(uint16_t));
    plain->Unlock(nullptr);
    texts->Unlock(nullptr);
  }

  constexpr int kRounds = 300;
  const double bare = microsecondsEach(kRounds, [&] { present(plain, osd); });
  const double carried = microsecondsEach(kRounds, [&] { present(texts, osd); });
  kelo::Panel& panel = kelo::Display::of(&phone.phone())->panel();
  if (panel.shownTexts().size() != 12) std::fprintf(stderr, "warning: %zu texts shown, not 12\n", panel.shownTexts().size());
  const double composed = microsecondsEach(kRounds, [&] { (void)panel.compose(); });
  const double read = microsecondsEach(kRounds, [&] { (void)panel.shownTexts(); });
  IDirectDrawSurface* primary = createSurface(directDraw, DDSD_CAPS, 0, 0, DDSCAPS_PRIMARYSURFACE);
  const double reviewBare = microsecondsEach(kRounds, [&] { presentToPrimary(plain, primary); });
  const double reviewCarried = microsecondsEach(kRounds, [&] { presentToPrimary(texts, primary); });
  primary->Release();
  std::printf("present with 12 texts carried: %.1f us, without texts: %.1f us, ratio %.2f\n", carried, bare,
              carried / bare);
  std::printf("review present with 12 texts carried: %.1f us, without texts: %.1f us, ratio %.2f\n", reviewCarried,
              reviewBare, reviewCarried / reviewBare);
  std::printf("read the shown texts: %.1f us, compose the panel: %.1f us, ratio %.2f\n", read, composed,
              read / composed);
  texts->Release();
  plain->Release();
  directDraw->Release();
  return 0;
}
