// DirectDraw surfaces: creation, description, locks and who may hold them, and
// losing and restoring them across an orientation change.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "ddraw_fixture.h"
#include "winbase.h"

namespace kelo::test {
namespace {

using SurfaceTest = DirectDrawTest;

// Checks DirectDraw through its public interfaces: which descriptions CreateSurface accepts, what
// a surface reports about itself, who may lock and unlock it, and how an orientation change loses
// it until it is restored. The tests take surfaces from the fixture's helpers, keep them in Held
// and compare result codes and pixels. Where two threads compete, the test thread holds the lock
// while the other asks for it, and atomics carry the answers back. Several outputs start at a
// value the call has to replace, so an untouched output shows up as a failure.
struct BadDescription {
  const char* name;
  DDSURFACEDESC desc;
  HRESULT expected;
};

// Works on its own copy, so a table row can wrap a well-formed description and spoil only its size
// field.
DDSURFACEDESC withSize(DDSURFACEDESC desc, DWORD size) {
  desc.dwSize = size;
  return desc;
}

// The flag is or-ed in because the description already carries flags for its width and height;
// assigning it would drop them and the row would fail for the wrong reason.
DDSURFACEDESC withFormat(DDSURFACEDESC desc, DWORD bits, DWORD red, DWORD green, DWORD blue) {
  desc.dwFlags |= DDSD_PIXELFORMAT;
  desc.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
  desc.ddpfPixelFormat.dwFlags = DDPF_RGB;
  desc.ddpfPixelFormat.dwRGBBitCount = bits;
  desc.ddpfPixelFormat.dwRBitMask = red;
  desc.ddpfPixelFormat.dwGBitMask = green;
  desc.ddpfPixelFormat.dwBBitMask = blue;
  return desc;
}

// Each refused row names the one thing wrong with it and the code that must come back. The calls
// after the loop show that the checks are not too strict and that the other two arguments are
// checked as well.
TEST_F(SurfaceTest, CreateSurfaceRefusesWhatItCannotMake) {
  const DWORD size = DDSD_WIDTH | DDSD_HEIGHT;
  // Two rows catch shortcuts. 100000 x 100000 pixels at 2 bytes each is 20,000,000,000 bytes, more
  // than 32 bits hold, so a size multiplied in 32 bits would wrap. The 555 row has the right bit
  // count of 16 but a red mask of 0x7C00 instead of 0xF800, so the masks must be compared too.
  const BadDescription cases[] = {
      {"record size", withSize(surfaceDesc(size, 320, 240), sizeof(DDSURFACEDESC) - 4), DDERR_INVALIDPARAMS},
      {"no size", surfaceDesc(DDSD_CAPS, 0, 0, DDSCAPS_OFFSCREENPLAIN), DDERR_INVALIDPARAMS},
      {"width only", surfaceDesc(DDSD_WIDTH, 320, 240), DDERR_INVALIDPARAMS},
      {"zero width", surfaceDesc(size, 0, 240), DDERR_INVALIDPARAMS},
      {"huge", surfaceDesc(size, 100000, 100000), DDERR_INVALIDPARAMS},
      {"video memory", surfaceDesc(size | DDSD_CAPS, 320, 240, DDSCAPS_VIDEOMEMORY), DDERR_OUTOFVIDEOMEMORY},
      {"flipping", surfaceDesc(DDSD_CAPS, 0, 0, DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP), DDERR_UNSUPPORTED},
      {"unknown caps", surfaceDesc(size | DDSD_CAPS, 320, 240, 0x80000000), DDERR_INVALIDCAPS},
      {"primary of another size", surfaceDesc(DDSD_CAPS | size, 320, 240, DDSCAPS_PRIMARYSURFACE),
       DDERR_INVALIDPARAMS},
      {"primary in system memory", surfaceDesc(DDSD_CAPS, 0, 0, DDSCAPS_PRIMARYSURFACE | DDSCAPS_SYSTEMMEMORY),
       DDERR_INVALIDCAPS},
      {"8 bits", withFormat(surfaceDesc(size, 320, 240), 8, 0xE0, 0x1C, 0x03), DDERR_INVALIDPIXELFORMAT},
      {"555", withFormat(surfaceDesc(size, 320, 240), 16, 0x7C00, 0x03E0, 0x001F), DDERR_INVALIDPIXELFORMAT},
  };
  for (const BadDescription& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases are const, and CreateSurface gets a pointer to a description it could write to, so
    // each call works on a copy.
    DDSURFACEDESC desc = c.desc;
    IDirectDrawSurface* surface = reinterpret_cast<IDirectDrawSurface*>(&desc);  // must be cleared
    EXPECT_EQ(directDraw_->CreateSurface(&desc, &surface, nullptr), c.expected);
    EXPECT_EQ(surface, nullptr);
  }
  // This description is accepted first and then reused, so the two refusals that follow can only
  // come from the null output pointer and the outer object.
  DDSURFACEDESC desc = withFormat(surfaceDesc(size, 16, 16), 16, 0xF800, 0x07E0, 0x001F);
  Held<IDirectDrawSurface> surface;
  EXPECT_EQ(directDraw_->CreateSurface(&desc, surface.out(), nullptr), DD_OK) << "RGB565 asked for explicitly";
  EXPECT_EQ(directDraw_->CreateSurface(&desc, nullptr, nullptr), DDERR_INVALIDPARAMS);
  EXPECT_EQ(directDraw_->CreateSurface(&desc, surface.out(), reinterpret_cast<IUnknown*>(&desc)),
            CLASS_E_NOAGGREGATION);
}

// Uses a new object because the level is state of the object. The same description is refused
// first and accepted last, so only the level set in between can explain the difference; the two
// failed attempts to set one come before the success.
TEST_F(SurfaceTest, SurfacesNeedACooperativeLevelOnAWindowOrNone) {
  Held<IDirectDraw> fresh;
  ASSERT_EQ(DirectDrawCreate(nullptr, fresh.out(), nullptr), DD_OK);
  DDSURFACEDESC desc = surfaceDesc(DDSD_WIDTH | DDSD_HEIGHT, 8, 8);
  Held<IDirectDrawSurface> surface;
  EXPECT_EQ(fresh->CreateSurface(&desc, surface.out(), nullptr), DDERR_NOCOOPERATIVELEVELSET);
  EXPECT_EQ(fresh->SetCooperativeLevel(reinterpret_cast<HWND>(uintptr_t{0x7777}), DDSCL_NORMAL), DDERR_INVALIDPARAMS);
  EXPECT_EQ(fresh->SetCooperativeLevel(nullptr, 0x1000), DDERR_INVALIDPARAMS);
  EXPECT_EQ(fresh->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK);
  EXPECT_EQ(fresh->CreateSurface(&desc, surface.out(), nullptr), DD_OK);
}

TEST_F(SurfaceTest, DirectDrawCreateChecksItsArguments) {
  EXPECT_EQ(DirectDrawCreate(nullptr, nullptr, nullptr), DDERR_INVALIDPARAMS);
  GUID driver{};
  // Starts non-null, so the null check below fails if a refused call leaves the output alone.
  IDirectDraw* made = reinterpret_cast<IDirectDraw*>(&driver);
  EXPECT_EQ(DirectDrawCreate(&driver, &made, nullptr), DDERR_INVALIDPARAMS);
  EXPECT_EQ(made, nullptr);
  EXPECT_EQ(DirectDrawCreate(nullptr, &made, reinterpret_cast<IUnknown*>(&driver)), CLASS_E_NOAGGREGATION);
}

// The small sizes are the ones that expose row padding. At 320 pixels a row is 640 bytes with or
// without rounding to 4 bytes, but 7 pixels must give a pitch of 14, not 16, and 7 x 3 a surface
// of 42 bytes; 1 x 1 must give 2 and 2.
TEST_F(SurfaceTest, OffScreenSurfacesAreRgb565WithRowsExactlyOneWidthApart) {
  const struct {
    DWORD width, height;
  } sizes[] = {{320, 240}, {7, 3}, {1, 1}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
    Held<IDirectDrawSurface> surface = offScreen(size.width, size.height);
    ASSERT_TRUE(surface);
    DDSURFACEDESC desc = surfaceDesc();
    ASSERT_EQ(surface->GetSurfaceDesc(&desc), DD_OK);
    EXPECT_EQ(desc.dwWidth, size.width);
    EXPECT_EQ(desc.dwHeight, size.height);
    EXPECT_EQ(desc.lPitch, static_cast<LONG>(size.width * 2));
    EXPECT_EQ(desc.lXPitch, 2);
    EXPECT_EQ(desc.dwSurfaceSize, size.width * size.height * 2);
    EXPECT_EQ(desc.ddsCaps.dwCaps, static_cast<DWORD>(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY));
    EXPECT_EQ(desc.ddpfPixelFormat.dwSize, sizeof(DDPIXELFORMAT));
    EXPECT_EQ(desc.ddpfPixelFormat.dwFlags, static_cast<DWORD>(DDPF_RGB));
    EXPECT_EQ(desc.ddpfPixelFormat.dwRGBBitCount, 16u);
    EXPECT_EQ(desc.ddpfPixelFormat.dwRBitMask, 0xF800u);
    EXPECT_EQ(desc.ddpfPixelFormat.dwGBitMask, 0x07E0u);
    EXPECT_EQ(desc.ddpfPixelFormat.dwBBitMask, 0x001Fu);
    EXPECT_EQ(desc.lpSurface, nullptr) << "only a lock hands out the memory";
    EXPECT_NE(desc.dwFlags & DDSD_PIXELFORMAT, 0u);

    // The whole record is compared, so GetPixelFormat and GetSurfaceDesc must agree in the fields
    // that are not checked one by one above as well.
    DDPIXELFORMAT format{};
    format.dwSize = sizeof format;
    EXPECT_EQ(surface->GetPixelFormat(&format), DD_OK);
    EXPECT_EQ(std::memcmp(&format, &desc.ddpfPixelFormat, sizeof format), 0);
    // The record was accepted a moment ago, so its size field is the only possible reason for the
    // refusal.
    desc.dwSize = 0;
    EXPECT_EQ(surface->GetSurfaceDesc(&desc), DDERR_INVALIDPARAMS);
  }
}

// Writes a marker through a lock of the whole surface and finds it again through a lock of a part.
// Pixel (5, 7) is word 5 + 7 * 320 = 2245, which is byte 4490 from the start.
TEST_F(SurfaceTest, ALockedRectangleStartsAtItsTopLeftPixel) {
  Held<IDirectDrawSurface> surface = offScreen(320, 240);
  DDSURFACEDESC whole = surfaceDesc();
  ASSERT_EQ(surface->Lock(nullptr, &whole, DDLOCK_WAITNOTBUSY, nullptr), DD_OK);
  EXPECT_NE(whole.dwFlags & DDSD_LPSURFACE, 0u);
  auto* base = static_cast<uint16_t*>(whole.lpSurface);
  base[5 + 7 * 320] = 0x1234;  // pixel (5, 7) at word x + y * width
  ASSERT_EQ(surface->Unlock(nullptr), DD_OK);

  RECT part{5, 7, 20, 30};
  DDSURFACEDESC desc = surfaceDesc();
  ASSERT_EQ(surface->Lock(&part, &desc, DDLOCK_WAIT, nullptr), DD_OK);
  // After the first Unlock, base serves only as an address to compare with. The check therefore
  // also requires the pixels to stay in the same place from one lock to the next.
  EXPECT_EQ(desc.lpSurface, base + 5 + 7 * 320);
  EXPECT_EQ(*static_cast<uint16_t*>(desc.lpSurface), 0x1234);
  // The pitch stays that of a full row, although the rectangle is only 15 pixels or 30 bytes wide;
  // a caller steps by it from one row of the part to the next.
  EXPECT_EQ(desc.lPitch, 640);
  ASSERT_EQ(surface->Unlock(&part), DD_OK);
}

TEST_F(SurfaceTest, LockRefusesBadArguments) {
  Held<IDirectDrawSurface> surface = offScreen(320, 240);
  DDSURFACEDESC desc = surfaceDesc();
  EXPECT_EQ(surface->Lock(nullptr, nullptr, DDLOCK_WAIT, nullptr), DDERR_INVALIDPARAMS);
  DDSURFACEDESC shortDesc = withSize(surfaceDesc(), 8);
  EXPECT_EQ(surface->Lock(nullptr, &shortDesc, DDLOCK_WAIT, nullptr), DDERR_INVALIDPARAMS);
  EXPECT_EQ(surface->Lock(nullptr, &desc, DDLOCK_WAIT, reinterpret_cast<HANDLE>(uintptr_t{1})), DDERR_INVALIDPARAMS);
  // Right and bottom are exclusive, so 320 and 240 would still fit, while 321 and 241 reach one
  // pixel too far. The last two rectangles lie inside the surface but are empty (left equals
  // right) and reversed (left 20, right 10).
  const RECT badRects[] = {{-1, 0, 10, 10}, {0, 0, 321, 10}, {0, 0, 10, 241}, {10, 10, 10, 20}, {20, 10, 10, 20}};
  for (RECT rect : badRects) {
    SCOPED_TRACE(testing::Message() << rect.left << "," << rect.top << "," << rect.right << "," << rect.bottom);
    EXPECT_EQ(surface->Lock(&rect, &desc, DDLOCK_WAIT, nullptr), DDERR_INVALIDRECT);
  }
  EXPECT_EQ(surface->Unlock(nullptr), DDERR_NOTLOCKED) << "no failed lock left the surface locked";
}

// A second lock, a DC and a blit all need the surface, so each must be refused at once while this
// thread holds it, even where the flags ask to wait: the only thread that could end the wait would
// be the one waiting.
TEST_F(SurfaceTest, TheHolderOfALockCannotTakeTheSurfaceAgain) {
  Held<IDirectDrawSurface> surface = offScreen(16, 16);
  DDSURFACEDESC desc = surfaceDesc();
  ASSERT_EQ(surface->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
  DDSURFACEDESC again = surfaceDesc();
  EXPECT_EQ(surface->Lock(nullptr, &again, DDLOCK_WAIT, nullptr), DDERR_SURFACEBUSY) << "waiting would never end";
  HDC dc = nullptr;
  EXPECT_EQ(surface->GetDC(&dc), DDERR_SURFACEBUSY);
  DDBLTFX fx{};
  fx.dwSize = sizeof fx;
  EXPECT_EQ(surface->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DDERR_SURFACEBUSY);
  // One Unlock is enough and the second finds nothing to release, so the refused attempts did not
  // add to a lock count.
  EXPECT_EQ(surface->Unlock(nullptr), DD_OK);
  EXPECT_EQ(surface->Unlock(nullptr), DDERR_NOTLOCKED);
}

// Wraps a callable so that it fits through CreateThread's single pointer argument. The thread
// borrows the object, which must therefore outlive the call of its body.
struct ThreadCall {
  std::function<void()> body;
};

// A plain function, because a lambda with captures does not convert to the function pointer that
// CreateThread takes.
DWORD WINAPI runCall(LPVOID parameter) {
  static_cast<ThreadCall*>(parameter)->body();
  return 0;
}

// The second thread tries a lock without waiting, an Unlock of a lock it does not hold, and a
// waiting lock, in that order. The first two must return at once, the third only after this thread
// unlocks.
TEST_F(SurfaceTest, AnotherThreadWaitsForTheLockOnlyWhenItAsks) {
  Held<IDirectDrawSurface> surface = offScreen(16, 16);
  DDSURFACEDESC desc = surfaceDesc();
  ASSERT_EQ(surface->Lock(nullptr, &desc, DDLOCK_WAITNOTBUSY, nullptr), DD_OK);
  static_cast<uint16_t*>(desc.lpSurface)[0] = 0xABCD;

  // The start values differ from the expected answers. S_FALSE is neither DD_OK nor an error code,
  // so it can stand for a call that has not returned; the other two start as success and must turn
  // into errors.
  std::atomic<HRESULT> noWait{S_OK}, unlockOther{S_OK}, waited{S_FALSE};
  std::atomic<uint16_t> seen{0};
  ThreadCall call{[&] {
    DDSURFACEDESC mine = surfaceDesc();
    noWait = surface->Lock(nullptr, &mine, 0, nullptr);
    unlockOther = surface->Unlock(nullptr);
    waited = surface->Lock(nullptr, &mine, DDLOCK_WAIT, nullptr);
    if (waited == DD_OK) {
      seen = static_cast<uint16_t*>(mine.lpSurface)[0];
      surface->Unlock(nullptr);
    }
  }};
  HANDLE thread = CreateThread(nullptr, 0, runCall, &call, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  // On the virtual clock this sleep ends only once the other thread is blocked:
  // its waiting lock must be a platform wait, not a host one.
  Sleep(50);
  // The other thread can only be blocked in its third call, so the answers of the first two are
  // already stored here.
  EXPECT_EQ(noWait.load(), DDERR_SURFACEBUSY);
  EXPECT_EQ(unlockOther.load(), DDERR_NOTLOCKED) << "only the locking thread unlocks";
  EXPECT_EQ(waited.load(), S_FALSE) << "still waiting";
  // Replaces the 0xABCD written before the thread was started. Had the waiter been let in too
  // early, it could have read the old value.
  static_cast<uint16_t*>(desc.lpSurface)[0] = 0x5678;
  ASSERT_EQ(surface->Unlock(nullptr), DD_OK);
  // The thread uses this function's locals by reference, so it has to end before they go; its
  // results are final only after this wait.
  ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  CloseHandle(thread);
  EXPECT_EQ(waited.load(), DD_OK);
  EXPECT_EQ(seen.load(), 0x5678) << "the waiter sees what the holder wrote before unlocking";
}

// A host thread of the phone (no platform thread, so it cannot block on the
// scheduler) waits for the lock too. It cannot be seen blocking, so the holder
// gives it a moment of real time before it unlocks; the result is the same if
// the waiter comes late.
TEST_F(SurfaceTest, AHostThreadWaitsForTheLockAsWell) {
  Held<IDirectDrawSurface> surface = offScreen(4, 4);
  DDSURFACEDESC desc = surfaceDesc();
  ASSERT_EQ(surface->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
  // Set just before the call to Lock, so true means the host thread is about to ask, not that it
  // is already waiting.
  std::atomic<bool> asking{false};
  std::atomic<HRESULT> result{S_FALSE};
  std::atomic<uint16_t> seen{0};
  // The context belongs to a thread, so a new host thread starts without a phone. The pointer is
  // fetched here and the thread attaches itself with it before it touches the surface, then
  // detaches before it ends.
  Phone* phone = &phone_.phone();
  std::thread host([&] {
    threadContext().phone = phone;
    DDSURFACEDESC mine = surfaceDesc();
    asking = true;
    result = surface->Lock(nullptr, &mine, DDLOCK_WAIT, nullptr);
    if (result == DD_OK) {
      seen = *static_cast<uint16_t*>(mine.lpSurface);
      surface->Unlock(nullptr);
    }
    threadContext().phone = nullptr;
  });
  while (!asking) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(result.load(), S_FALSE) << "still waiting";
  *static_cast<uint16_t*>(desc.lpSurface) = 0x4321;
  ASSERT_EQ(surface->Unlock(nullptr), DD_OK);
  host.join();
  EXPECT_EQ(result.load(), DD_OK);
  EXPECT_EQ(seen.load(), 0x4321);
}

// Takes an off-screen surface and the primary through the same refusals, then restores them one
// after the other. The fill comes before the change, so that the pixels read after Restore must
// have survived the loss.
TEST_F(SurfaceTest, AnOrientationChangeLosesEverySurfaceUntilRestored) {
  Held<IDirectDrawSurface> canvas = offScreen(320, 240);
  Held<IDirectDrawSurface> screen = primary();
  fill(canvas.get(), 0x07E0);
  setOrientation(DMDO_90);

  for (IDirectDrawSurface* surface : {canvas.get(), screen.get()}) {
    EXPECT_EQ(surface->IsLost(), DDERR_SURFACELOST);
    DDSURFACEDESC desc = surfaceDesc();
    EXPECT_EQ(surface->Lock(nullptr, &desc, DDLOCK_WAITNOTBUSY, nullptr), DDERR_SURFACELOST);
    HDC dc = nullptr;
    EXPECT_EQ(surface->GetDC(&dc), DDERR_SURFACELOST);
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    EXPECT_EQ(surface->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DDERR_SURFACELOST);
    EXPECT_EQ(surface->GetSurfaceDesc(&desc), DD_OK) << "a lost surface still describes itself";
  }
  // The destination is sound, so the failing blit below can only be due to its source: both ends
  // of a blit are checked.
  Held<IDirectDrawSurface> later = offScreen(8, 8);
  EXPECT_EQ(later->IsLost(), DD_OK) << "made after the change";
  EXPECT_EQ(later->Blt(nullptr, canvas.get(), nullptr, DDBLT_WAIT, nullptr), DDERR_SURFACELOST) << "lost source";

  EXPECT_EQ(canvas->Restore(), DD_OK);
  EXPECT_EQ(canvas->IsLost(), DD_OK);
  EXPECT_EQ(screen->IsLost(), DDERR_SURFACELOST) << "each surface is restored on its own";
  EXPECT_EQ(pixelAt(canvas.get(), 100, 100), 0x07E0) << "restoring keeps the pixels";
  EXPECT_EQ(screen->Restore(), DD_OK);
  EXPECT_EQ(screen->IsLost(), DD_OK);

  // Reading the orientation is no change of mode.
  DEVMODEW query{};
  query.dmSize = sizeof query;
  query.dmFields = DM_DISPLAYORIENTATION;
  ASSERT_EQ(ChangeDisplaySettingsEx(nullptr, &query, nullptr, CDS_TEST, nullptr), DISP_CHANGE_SUCCESSFUL);
  EXPECT_EQ(canvas->IsLost(), DD_OK);
  // Turning back is a change like any other.
  setOrientation(DMDO_0);
  EXPECT_EQ(canvas->IsLost(), DDERR_SURFACELOST);
}

// Drops the fixture's reference to the DirectDraw object before the surface is first drawn on.
// Pixel (15, 15) is the last one of the 16 x 16 surface, so the fill has to reach its end.
TEST_F(SurfaceTest, SurfacesOutliveTheDirectDrawObjectTheyCameFrom) {
  Held<IDirectDrawSurface> surface = offScreen(16, 16);
  directDraw_.reset();
  fill(surface.get(), 0x001F);
  EXPECT_EQ(pixelAt(surface.get(), 15, 15), 0x001F);
}

// A successful query hands out a reference of its own, which Held gives back at the end of the
// test.
TEST_F(SurfaceTest, QueryInterfaceKnowsTheSurfaceAndIUnknown) {
  Held<IDirectDrawSurface> surface = offScreen(4, 4);
  Held<IUnknown> unknown;
  EXPECT_EQ(surface->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(unknown.out())), S_OK);
  Held<IDirectDrawSurface> same;
  EXPECT_EQ(surface->QueryInterface(IID_IDirectDrawSurface, reinterpret_cast<void**>(same.out())), S_OK);
  EXPECT_EQ(same.get(), surface.get());
  // Points at itself just to be non-null, so that the refused query can be seen to clear it.
  void* other = &other;
  EXPECT_EQ(surface->QueryInterface(IID_IDirectDraw, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(surface->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
}

}  // namespace
}  // namespace kelo::test
