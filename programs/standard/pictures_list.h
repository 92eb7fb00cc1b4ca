// The Pictures application's picture list: the files of a folder shown as
// thumbnails in a list view, made through the Imaging API a few at a time so
// that the list can be used while they come in.
#pragma once

#include <windows.h>

#include <commctrl.h>
#include <imaging.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelo::programs {

// A picture of the list; the list item's lParam points at it.
struct PictureEntry {
  std::u16string path;
  std::u16string name;
  uint64_t size = 0;  // bytes
  FILETIME written{};
  bool thumbnail = false;  // made (or tried)
};

// The columns of the list's report view: a picture's name, size and date.
enum PictureColumn { kNameColumn, kSizeColumn, kDateColumn };
// "12 KB" (rounded up; "0 KB" only for an empty file), and the date of a file
// time as "YYYY-MM-DD".
std::u16string sizeText(uint64_t bytes);
std::u16string dateText(const FILETIME& time);

class PictureList {
 public:
  static constexpr int kThumbWidth = 64;
  static constexpr int kThumbHeight = 48;
  // Images of the list: the camera's, a picture's before its thumbnail is made,
  // then the thumbnails.
  static constexpr int kCameraImage = 0;
  static constexpr int kPendingImage = 1;

  explicit PictureList(HWND listView);
  ~PictureList();
  PictureList(const PictureList&) = delete;
  PictureList& operator=(const PictureList&) = delete;

  // Empties the list and fills it with the pictures (JPEG, BMP) of the folder,
  // by name, each with the image kPendingImage until makeNextThumbnail reaches it.
  void fill(const std::u16string& folder);
  // Makes the thumbnail of the first picture without one, the ones shown first;
  // false when every picture has its thumbnail.
  bool makeNextThumbnail();

  // The picture behind an item's lParam, or null when the item is not one of
  // this list's pictures.
  const PictureEntry* entryOf(LPARAM param) const;
  const std::u16string& folder() const { return folder_; }
  size_t size() const { return entries_.size(); }

 private:
  int itemOf(const PictureEntry* entry) const;
  HBITMAP thumbnailOf(const std::u16string& path);

  HWND list_;
  HIMAGELIST images_ = nullptr;
  IImagingFactory* factory_ = nullptr;
  std::u16string folder_;
  std::vector<std::unique_ptr<PictureEntry>> entries_;
};

// The thumbnail of a picture file as an HBITMAP of `width` by `height`, the
// picture fitted inside on grey; null when the file cannot be decoded.
HBITMAP makeThumbnail(IImagingFactory* factory, const std::u16string& path, int width, int height);

}  // namespace kelo::programs
