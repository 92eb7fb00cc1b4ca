/*
 * Reads the picture files of a folder into a list view and gives each item a thumbnail decoded
 * through the Imaging API. A fill builds the entries, sorts them and inserts one item per entry
 * with a placeholder image; the thumbnails follow one per call, so the caller keeps calling until
 * it hears false. Items carry raw pointers to the entries, so items are deleted before the entries
 * they point at. The image list is shared with the control, and its first two places are reserved,
 * so they are filled again, in the same order, whenever it is emptied.
 */
#include "pictures_list.h"

#include <objbase.h>

#include <algorithm>
#include <cstring>

namespace kelo::programs {

namespace {

constexpr COLORREF kThumbBackground = RGB(200, 200, 200);

// Takes what follows the last dot, so "a.b.JPG" passes as "jpg", while a name without a dot or
// ending in one fails.
bool isPicture(std::u16string_view name) {
  const size_t dot = name.rfind(u'.');
  if (dot == std::u16string_view::npos) return false;
  std::u16string extension(name.substr(dot + 1));
  // Lowers A to Z by hand, which leaves other letters as they are and does not depend on a locale.
  for (char16_t& c : extension)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return extension == u"jpg" || extension == u"jpeg" || extension == u"bmp";
}

// Despite the name, sets no colour: callers write the pixels through `bits`, which belongs to the
// bitmap and is gone once that is deleted.
HBITMAP makeSolidBitmap(int width, int height, void** bits) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  // A negative height makes the bitmap top-down, so row 0 is the top one; makeThumbnail's row copy
  // counts on that.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, bits, nullptr, 0);
}

void fillPixels(void* bits, int width, int height, COLORREF colour) {
  // COLORREF is 0x00BBGGRR; the pixels are 0x00RRGGBB.
  const uint32_t pixel = ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
  auto* out = static_cast<uint32_t*>(bits);
  std::fill(out, out + static_cast<size_t>(width) * static_cast<size_t>(height), pixel);
}

// The camera's picture in the list: a body, a lens and a flash.
HBITMAP makeCameraIcon(int width, int height) {
  void* bits = nullptr;
  HBITMAP bitmap = makeSolidBitmap(width, height, &bits);
  if (!bitmap) return nullptr;
  fillPixels(bits, width, height, RGB(255, 255, 255));
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  HBRUSH body = CreateSolidBrush(RGB(60, 60, 60));
  HBRUSH lens = CreateSolidBrush(RGB(120, 170, 230));
  // The shapes are placed around the centre with fixed sizes; at 64 by 48 the body covers x 8 to
  // 56 and y 10 to 42.
  RECT frame{width / 2 - 24, height / 2 - 14, width / 2 + 24, height / 2 + 18};
  FillRect(dc, &frame, body);
  RECT top{width / 2 - 10, height / 2 - 20, width / 2 + 6, height / 2 - 14};
  FillRect(dc, &top, body);
  HGDIOBJ oldBrush = SelectObject(dc, lens);
  Ellipse(dc, width / 2 - 11, height / 2 - 9, width / 2 + 11, height / 2 + 13);
  // GDI objects must be out of the device context before they are deleted, and the bitmap must be
  // out of it before the caller passes it to ImageList_Add.
  SelectObject(dc, oldBrush);
  DeleteObject(body);
  DeleteObject(lens);
  SelectObject(dc, old);
  DeleteDC(dc);
  return bitmap;
}

}  // namespace

HBITMAP makeThumbnail(IImagingFactory* factory, const std::u16string& path, int width, int height) {
  if (!factory) return nullptr;
  IImage* image = nullptr;
  if (FAILED(factory->CreateImageFromFile(path.c_str(), &image)) || !image) return nullptr;
  ImageInfo info{};
  HBITMAP result = nullptr;
  if (SUCCEEDED(image->GetImageInfo(&info)) && info.Width > 0 && info.Height > 0) {
    // Fitted inside the thumbnail, the picture's shape kept.
    UINT fitWidth = static_cast<UINT>(width);
    // The full width is tried first, and the height is used when that comes out too tall. A 600 by
    // 800 picture in 64 by 48 gives a height of 85, so it becomes 36 by 48. The products are
    // 64-bit so that large dimensions do not overflow.
    UINT fitHeight = static_cast<UINT>(static_cast<uint64_t>(info.Height) * fitWidth / info.Width);
    if (fitHeight > static_cast<UINT>(height)) {
      fitHeight = static_cast<UINT>(height);
      fitWidth = static_cast<UINT>(static_cast<uint64_t>(info.Width) * fitHeight / info.Height);
    }
    // A very long, thin picture can round down to 0: 10000 by 100 at width 64 gives height 0,
    // raised here to 1.
    fitWidth = std::max<UINT>(fitWidth, 1);
    fitHeight = std::max<UINT>(fitHeight, 1);
    IBitmapImage* scaled = nullptr;
    if (SUCCEEDED(factory->CreateBitmapFromImage(image, fitWidth, fitHeight, PixelFormat32bppRGB,
                                                 InterpolationHintDefault, &scaled)) &&
        scaled) {
      BitmapData data{};
      RECT all{0, 0, static_cast<LONG>(fitWidth), static_cast<LONG>(fitHeight)};
      void* bits = nullptr;
      HBITMAP bitmap = makeSolidBitmap(width, height, &bits);
      if (bitmap && SUCCEEDED(scaled->LockBits(&all, ImageLockModeRead, PixelFormat32bppRGB, &data))) {
        fillPixels(bits, width, height, kThumbBackground);
        // Centres the picture; one 36 wide in 64 starts at x 14, with the grey showing on both
        // sides.
        const int left = (width - static_cast<int>(fitWidth)) / 2;
        const int top = (height - static_cast<int>(fitHeight)) / 2;
        auto* out = static_cast<uint8_t*>(bits);
        const auto* in = static_cast<const uint8_t*>(data.Scan0);
        // Copies row by row because the two row lengths differ: the target has `width` pixels of 4
        // bytes, the source its own stride. The stride is signed, so the offset is computed as
        // ptrdiff_t.
        for (UINT y = 0; y < fitHeight; ++y)
          std::memcpy(out + (static_cast<size_t>(top + static_cast<int>(y)) * width + left) * 4,
                      in + static_cast<ptrdiff_t>(y) * data.Stride, fitWidth * 4);
        scaled->UnlockBits(&data);
        result = bitmap;
        // Ownership has passed to `result`; clearing this keeps the DeleteObject below for the
        // case where the lock failed.
        bitmap = nullptr;
      }
      if (bitmap) DeleteObject(bitmap);
      scaled->Release();
    }
  }
  image->Release();
  return result;
}

PictureList::PictureList(HWND listView) : list_(listView) {
  // COM must already be initialised on this thread. If creation fails the factory stays null,
  // makeThumbnail returns null, and items keep the placeholder.
  CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IImagingFactory,
                   reinterpret_cast<void**>(&factory_));
  images_ = ImageList_Create(kThumbWidth, kThumbHeight, ILC_COLOR32, 16, 16);
  // The order of adding gives the indexes: the camera first for kCameraImage (0), then the grey
  // placeholder for kPendingImage (1).
  if (HBITMAP camera = makeCameraIcon(kThumbWidth, kThumbHeight)) {
    ImageList_Add(images_, camera, nullptr);
    // The image list keeps its own copy, so the bitmap is deleted at once.
    DeleteObject(camera);
  }
  void* bits = nullptr;
  if (HBITMAP pending = makeSolidBitmap(kThumbWidth, kThumbHeight, &bits)) {
    fillPixels(bits, kThumbWidth, kThumbHeight, kThumbBackground);
    ImageList_Add(images_, pending, nullptr);
    DeleteObject(pending);
  }
  SendMessageW(list_, LVM_SETIMAGELIST, LVSIL_NORMAL, reinterpret_cast<LPARAM>(images_));
}

PictureList::~PictureList() {
  // While the control still exists, its items and image list are taken away first, so that it is
  // not left with pointers to freed entries or a destroyed image list.
  if (IsWindow(list_)) {
    SendMessageW(list_, LVM_DELETEALLITEMS, 0, 0);
    SendMessageW(list_, LVM_SETIMAGELIST, LVSIL_NORMAL, 0);
  }
  ImageList_Destroy(images_);
  if (factory_) factory_->Release();
}

void PictureList::fill(const std::u16string& folder) {
  folder_ = folder;
  // Redrawing stays off until the end of the fill, so the control does not repaint for each
  // inserted item.
  SendMessageW(list_, WM_SETREDRAW, FALSE, 0);
  // Must come before the entries are cleared, since the items' lParams point at them.
  SendMessageW(list_, LVM_DELETEALLITEMS, 0, 0);
  entries_.clear();
  // Index -1 removes every image, the two fixed ones included, so they are added again below
  // before any thumbnail.
  ImageList_Remove(images_, -1);
  if (HBITMAP camera = makeCameraIcon(kThumbWidth, kThumbHeight)) {
    ImageList_Add(images_, camera, nullptr);
    DeleteObject(camera);
  }
  void* bits = nullptr;
  if (HBITMAP pending = makeSolidBitmap(kThumbWidth, kThumbHeight, &bits)) {
    fillPixels(bits, kThumbWidth, kThumbHeight, kThumbBackground);
    ImageList_Add(images_, pending, nullptr);
    DeleteObject(pending);
  }

  std::u16string pattern = folder;
  // Adds the separator only where it is missing, so the folder may come with or without a trailing
  // backslash; an empty folder means the root.
  if (pattern.empty() || pattern.back() != u'\\') pattern += u'\\';
  const std::u16string prefix = pattern;
  pattern += u"*";
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      // In a do-while, `continue` goes to the condition, so a skipped file still moves the search
      // on.
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      if (!isPicture(found.cFileName)) continue;
      auto entry = std::make_unique<PictureEntry>();
      entry->name = found.cFileName;
      entry->path = prefix + entry->name;
      // The high half is widened before the shift; shifting a 32-bit value by 32 would be
      // undefined.
      entry->size = (uint64_t{found.nFileSizeHigh} << 32) | found.nFileSizeLow;
      entry->written = found.ftLastWriteTime;
      entries_.push_back(std::move(entry));
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  // Compares UTF-16 units, so capitals sort before small letters: "B.jpg" precedes "a.jpg".
  // Sorting moves the unique_ptrs, not the entries, so entry addresses hold.
  std::sort(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) { return a->name < b->name; });
  for (size_t i = 0; i < entries_.size(); ++i) {
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
    item.iItem = static_cast<int>(i);
    item.pszText = entries_[i]->name.data();
    item.iImage = kPendingImage;
    // Stays valid until the next fill, because each entry is allocated on its own and keeps its
    // address.
    item.lParam = reinterpret_cast<LPARAM>(entries_[i].get());
    const int index = static_cast<int>(SendMessageW(list_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    // An entry whose insertion failed stays in entries_ and in size(), but has no item and so gets
    // no thumbnail.
    if (index < 0) continue;
    std::u16string size = sizeText(entries_[i]->size), date = dateText(entries_[i]->written);
    LVITEMW detail{};
    detail.iSubItem = kSizeColumn;
    detail.pszText = size.data();
    SendMessageW(list_, LVM_SETITEMTEXTW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&detail));
    detail.iSubItem = kDateColumn;
    detail.pszText = date.data();
    SendMessageW(list_, LVM_SETITEMTEXTW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&detail));
  }
  SendMessageW(list_, WM_SETREDRAW, TRUE, 0);
}

std::u16string sizeText(uint64_t bytes) {
  // Adding 1023 rounds up: 1 byte gives 1, 1024 gives 1, 1025 gives 2.
  const uint64_t kilobytes = (bytes + 1023) / 1024;
  const std::string text = std::to_string(kilobytes) + " KB";
  // Digits and " KB" are ASCII, so widening character by character is enough.
  return std::u16string(text.begin(), text.end());
}

std::u16string dateText(const FILETIME& time) {
  SYSTEMTIME local{};
  FILETIME localTime{};
  // The date is that of the local time zone; if either conversion fails the text is empty and the
  // column stays blank.
  if (!FileTimeToLocalFileTime(&time, &localTime) || !FileTimeToSystemTime(&localTime, &local)) return u"";
  WCHAR text[16];
  wsprintfW(text, u"%04u-%02u-%02u", static_cast<unsigned>(local.wYear), static_cast<unsigned>(local.wMonth),
            static_cast<unsigned>(local.wDay));
  return text;
}

int PictureList::itemOf(const PictureEntry* entry) const {
  LVFINDINFOW find{};
  find.flags = LVFI_PARAM;
  find.lParam = reinterpret_cast<LPARAM>(entry);
  return static_cast<int>(SendMessageW(list_, LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)));
}

// Handles at most one picture per call. True means one was tried, even if it could not be decoded,
// so more may remain.
bool PictureList::makeNextThumbnail() {
  // The items from the top one shown first, then the rest.
  const int count = static_cast<int>(SendMessageW(list_, LVM_GETITEMCOUNT, 0, 0));
  const int top = static_cast<int>(SendMessageW(list_, LVM_GETTOPINDEX, 0, 0));
  for (int step = 0; step < count; ++step) {
    // Wraps round the end: with 8 items and the top one at 5 the order is 5, 6, 7, 0 to 4. An
    // empty list skips the loop, so there is no division by zero.
    const int index = (top + step) % count;
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = index;
    if (!SendMessageW(list_, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) continue;
    auto* entry = const_cast<PictureEntry*>(entryOf(item.lParam));
    if (!entry || entry->thumbnail) continue;
    // Set before the attempt, so a file that cannot be decoded keeps the placeholder and is not
    // tried on each later call.
    entry->thumbnail = true;
    if (HBITMAP thumbnail = makeThumbnail(factory_, entry->path, kThumbWidth, kThumbHeight)) {
      const int image = ImageList_Add(images_, thumbnail, nullptr);
      DeleteObject(thumbnail);
      if (image >= 0) {
        LVITEMW change{};
        change.mask = LVIF_IMAGE;
        change.iItem = index;
        change.iImage = image;
        SendMessageW(list_, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&change));
      }
    }
    return true;
  }
  return false;
}

// Compares addresses without following `param`, so a foreign or outdated value gives null. The
// search is linear in the number of entries.
const PictureEntry* PictureList::entryOf(LPARAM param) const {
  for (const auto& entry : entries_)
    if (reinterpret_cast<LPARAM>(entry.get()) == param) return entry.get();
  return nullptr;
}

}  // namespace kelo::programs
