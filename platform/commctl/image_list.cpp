// Image lists: pictures of one size kept as 32-bit pixels, drawn with BitBlt
// through a memory bitmap.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "commctrl.h"
#include "kernel/thread_context.h"
#include "winerror.h"
#include "wingdi.h"
#include "winuser.h"

// The lock guards the pictures alone: cx and cy are set once in ImageList_Create, before the
// handle leaves it, and are read without locking after that.
struct _IMAGELIST {
  int cx = 0;
  int cy = 0;
  std::mutex lock;
  std::vector<std::vector<uint32_t>> pictures;  // cx * cy pixels each, top row first, 0x00RRGGBB
};

namespace {

void setError(DWORD error) {
  kelo::threadContext().lastError = error;
}

// The bitmap's top-left cx by cy pixels; white where it is smaller.
bool readBitmap(HBITMAP bitmap, int cx, int cy, std::vector<uint32_t>& pixels) {
  // Sized here once for the list's picture, whatever the bitmap's own size: a 16 by 16 list takes
  // 256 pixels, 1024 bytes.
  pixels.assign(static_cast<size_t>(cx) * static_cast<size_t>(cy), 0x00FFFFFF);
  HDC source = CreateCompatibleDC(nullptr);
  if (!source) return false;
  HGDIOBJ old = SelectObject(source, bitmap);
  if (!old) {
    DeleteDC(source);
    return false;
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = cx;
  // A negative height makes the bitmap's rows run from the top down, the order the pictures are
  // kept in.
  info.bmiHeader.biHeight = -cy;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP copy = CreateDIBSection(source, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  bool done = false;
  if (copy && bits) {
    HDC target = CreateCompatibleDC(nullptr);
    HGDIOBJ oldTarget = SelectObject(target, copy);
    PatBlt(target, 0, 0, cx, cy, WHITENESS);
    BITMAP size{};
    GetObjectW(bitmap, sizeof size, &size);
    // Only the overlap is copied: a 10 by 10 bitmap in a 16 by 16 list keeps PatBlt's white to its
    // right and below it.
    BitBlt(target, 0, 0, std::min<int>(cx, size.bmWidth), std::min<int>(cy, size.bmHeight), source, 0, 0, SRCCOPY);
    std::memcpy(pixels.data(), bits, pixels.size() * sizeof(uint32_t));
    SelectObject(target, oldTarget);
    DeleteDC(target);
    done = true;
  }
  if (copy) DeleteObject(copy);
  // The caller's bitmap is taken out of the device context before that is deleted, so it is left
  // unselected as far as this function goes.
  SelectObject(source, old);
  DeleteDC(source);
  return done;
}

}  // namespace

KELO_API HIMAGELIST WINAPI ImageList_Create(int cx, int cy, UINT /*flags*/, int initial, int /*grow*/) {
  if (cx < 1 || cy < 1) {
    setError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* list = new (std::nothrow) _IMAGELIST();
  if (!list) {
    setError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  list->cx = cx;
  list->cy = cy;
  // The initial count only reserves room: the list starts with no pictures, and a negative count
  // reserves none.
  list->pictures.reserve(static_cast<size_t>(std::max(initial, 0)));
  return list;
}

// The handle is the object's own address, so no thread may still be using the list when this runs.
KELO_API BOOL WINAPI ImageList_Destroy(HIMAGELIST himl) {
  if (!himl) return FALSE;
  delete himl;
  return TRUE;
}

KELO_API int WINAPI ImageList_GetImageCount(HIMAGELIST himl) {
  if (!himl) return 0;
  std::lock_guard guard(himl->lock);
  return static_cast<int>(himl->pictures.size());
}

KELO_API BOOL WINAPI ImageList_GetIconSize(HIMAGELIST himl, int* cx, int* cy) {
  if (!himl || !cx || !cy) return FALSE;
  *cx = himl->cx;
  *cy = himl->cy;
  return TRUE;
}

KELO_API int WINAPI ImageList_Add(HIMAGELIST himl, HBITMAP image, HBITMAP /*mask*/) {
  if (!himl || !image) return -1;
  std::vector<uint32_t> pixels;
  // The GDI work is done before the lock is taken, which is then held just for the append.
  if (!readBitmap(image, himl->cx, himl->cy, pixels)) return -1;
  std::lock_guard guard(himl->lock);
  himl->pictures.push_back(std::move(pixels));
  return static_cast<int>(himl->pictures.size() - 1);
}

KELO_API BOOL WINAPI ImageList_Replace(HIMAGELIST himl, int i, HBITMAP image, HBITMAP /*mask*/) {
  if (!himl || !image) return FALSE;
  std::vector<uint32_t> pixels;
  if (!readBitmap(image, himl->cx, himl->cy, pixels)) return FALSE;
  std::lock_guard guard(himl->lock);
  // Checked under the lock, since another thread may have removed pictures while the bitmap was
  // being read.
  if (i < 0 || static_cast<size_t>(i) >= himl->pictures.size()) return FALSE;
  himl->pictures[static_cast<size_t>(i)] = std::move(pixels);
  return TRUE;
}

KELO_API BOOL WINAPI ImageList_Remove(HIMAGELIST himl, int i) {
  if (!himl) return FALSE;
  std::lock_guard guard(himl->lock);
  if (i == -1) {
    himl->pictures.clear();
    return TRUE;
  }
  if (i < 0 || static_cast<size_t>(i) >= himl->pictures.size()) return FALSE;
  // The pictures after it move down by one: with 1 removed from four, the old 2 answers to 1 from
  // now on.
  himl->pictures.erase(himl->pictures.begin() + i);
  return TRUE;
}

KELO_API BOOL WINAPI ImageList_Draw(HIMAGELIST himl, int i, HDC hdcDst, int x, int y, UINT /*fStyle*/) {
  if (!himl || !hdcDst) return FALSE;
  std::vector<uint32_t> pixels;
  {
    std::lock_guard guard(himl->lock);
    if (i < 0 || static_cast<size_t>(i) >= himl->pictures.size()) return FALSE;
    // A copy, so that the lock is let go before drawing and another thread may replace or remove
    // the picture meanwhile.
    pixels = himl->pictures[static_cast<size_t>(i)];
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = himl->cx;
  info.bmiHeader.biHeight = -himl->cy;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  HDC memory = CreateCompatibleDC(hdcDst);
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  BOOL drawn = FALSE;
  if (bitmap && bits) {
    std::memcpy(bits, pixels.data(), pixels.size() * sizeof(uint32_t));
    HGDIOBJ old = SelectObject(memory, bitmap);
    // The whole cx by cy square is overwritten, white filling included; no colour counts as
    // transparent.
    drawn = BitBlt(hdcDst, x, y, himl->cx, himl->cy, memory, 0, 0, SRCCOPY);
    SelectObject(memory, old);
  }
  if (bitmap) DeleteObject(bitmap);
  DeleteDC(memory);
  return drawn;
}
