// Shared pieces of the DirectDraw tests: a phone the test thread is attached to,
// its DirectDraw object at the normal cooperative level, and small helpers that
// create, lock and read surfaces.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <source_location>

#include "ddraw.h"
#include "display/display.h"
#include "display/osd_overlay.h"
#include "wingdi.h"
#include "support/temp_phone.h"

namespace kelo::test {

// Releases a COM pointer at the end of a scope.
template <class T>
class Held {
 public:
  Held() = default;
  explicit Held(T* p) : p_(p) {}
  ~Held() { reset(); }
  Held(Held&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  void reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T** out() {
    reset();
    return &p_;
  }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

inline DDSURFACEDESC surfaceDesc(DWORD flags = 0, DWORD width = 0, DWORD height = 0, DWORD caps = 0) {
  DDSURFACEDESC desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = flags;
  desc.dwWidth = width;
  desc.dwHeight = height;
  desc.ddsCaps.dwCaps = caps;
  return desc;
}

// Prepares and enables the 320 x 240 OSD buffer through the display driver's
// escapes, as CUI::EnableOsd does: its words, or null when the driver refused.
inline uint32_t* enableOsd() {
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return nullptr;
  uint8_t block[kOsdBlockSize] = {};
  const uint32_t fields[][2] = {{kOsdBlockWidth, 320}, {kOsdBlockHeight, 240}, {kOsdBlockFormat, 7},
                                {kOsdBlockBytes, 307200}};
  for (const auto& field : fields) std::memcpy(block + field[0], &field[1], 4);
  const bool enabled =
      ExtEscape(dc, kOsdEscapePrepare, sizeof block, reinterpret_cast<LPCSTR>(block), 0, nullptr) > 0 &&
      ExtEscape(dc, kOsdEscapeEnable, sizeof block, reinterpret_cast<LPCSTR>(block), sizeof block,
                reinterpret_cast<LPSTR>(block)) > 0;
  DeleteDC(dc);
  uint32_t* osd = nullptr;
  if (enabled) std::memcpy(&osd, block + kOsdBlockAddress, sizeof osd);
  return osd;
}

class DirectDrawTest : public ::testing::Test {
 public:
  // Locks the whole surface, hands its pixels (rows pitch words apart) to body
  // and unlocks.
  static void withPixels(IDirectDrawSurface* surface, const std::function<void(uint16_t*, int pitchWords)>& body,
                         std::source_location where = std::source_location::current()) {
    SCOPED_TRACE(testing::Message() << "locked at " << where.file_name() << ":" << where.line());
    DDSURFACEDESC desc = surfaceDesc();
    ASSERT_EQ(surface->Lock(nullptr, &desc, DDLOCK_WAITNOTBUSY, nullptr), DD_OK);
    body(static_cast<uint16_t*>(desc.lpSurface), desc.lPitch / 2);
    ASSERT_EQ(surface->Unlock(nullptr), DD_OK);
  }

 protected:
  void SetUp() override {
    ASSERT_EQ(DirectDrawCreate(nullptr, directDraw_.out(), nullptr), DD_OK);
    ASSERT_EQ(directDraw_->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK);
  }

  Display& display() { return phone_.phone().display(); }
  Panel& panel() { return display().panel(); }

  Held<IDirectDrawSurface> offScreen(DWORD width = 320, DWORD height = 240) {
    Held<IDirectDrawSurface> surface;
    DDSURFACEDESC desc = surfaceDesc(DDSD_WIDTH | DDSD_HEIGHT, width, height);
    EXPECT_EQ(directDraw_->CreateSurface(&desc, surface.out(), nullptr), DD_OK);
    return surface;
  }

  Held<IDirectDrawSurface> primary() {
    Held<IDirectDrawSurface> surface;
    DDSURFACEDESC desc = surfaceDesc(DDSD_CAPS, 0, 0, DDSCAPS_PRIMARYSURFACE);
    EXPECT_EQ(directDraw_->CreateSurface(&desc, surface.out(), nullptr), DD_OK);
    return surface;
  }


  static uint16_t pixelAt(IDirectDrawSurface* surface, int x, int y) {
    uint16_t value = 0;
    withPixels(surface, [&](uint16_t* pixels, int pitch) { value = pixels[y * pitch + x]; });
    return value;
  }

  static void fill(IDirectDrawSurface* surface, uint16_t colour, RECT* rect = nullptr) {
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    fx.dwFillColor = colour;
    ASSERT_EQ(surface->Blt(rect, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAITNOTBUSY, &fx), DD_OK);
  }

  // Turns the display as the camera does: CDS_RESET with a new orientation.
  static void setOrientation(DWORD orientation) {
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    mode.dmFields = DM_DISPLAYORIENTATION;
    mode.dmDisplayOrientation = orientation;
    ASSERT_EQ(ChangeDisplaySettingsEx(nullptr, &mode, nullptr, CDS_RESET, nullptr), DISP_CHANGE_SUCCESSFUL);
  }

  TempPhone phone_;
  Held<IDirectDraw> directDraw_;
};

}  // namespace kelo::test
