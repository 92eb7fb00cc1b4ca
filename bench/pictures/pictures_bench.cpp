// The Pictures application's picture list over 100 pictures of 1600 x 1200:
//
//   first screen: the list filled from the folder and the thumbnails of the
//     items on the screen made, as Pictures makes them after its list is shown;
//   per thumbnail: one picture file to its 64 x 48 thumbnail bitmap (the
//     Imaging API's reduced decode, the fitting, the bitmap);
//
// each against its limit, the bare TurboJPEG decode of the same files at 1/8
// scale (200 x 150), with the ratio. The goal is 1.5 or less.
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "commctrl.h"
#include "imaging.h"
#include "objbase.h"
#include "pictures_list.h"
#include "support/bench_phone.h"
#include "support/test_jpeg.h"
#include "windows.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The picture count also caps the first screen's thumbnail count and divides the whole-pass times
// into per-picture ones.
constexpr int kPictures = 100;
constexpr int kRounds = 5;

using kelo::bench::makeJpeg;

// A file that cannot be opened gives an empty vector, which bareDecode then reports as a header
// failure.
std::vector<uint8_t> readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The limit: the file read and decoded at 1/8 scale, nothing more.
void bareDecode(const fs::path& file, tjhandle handle, std::vector<uint8_t>& out) {
  const std::vector<uint8_t> bytes = readFile(file);
  int width = 0, height = 0, subsampling = 0, colourspace = 0;
  if (tjDecompressHeader3(handle, bytes.data(), static_cast<unsigned long>(bytes.size()), &width, &height, &subsampling,
                          &colourspace) != 0)
    throw std::runtime_error("tjDecompressHeader3 failed");
  const tjscalingfactor eighth{1, 8};
  // TJSCALED rounds up: 1600 x 1200 gives (1600 + 7) / 8 = 200 by (1200 + 7) / 8 = 150, so the
  // buffer takes 200 * 150 * 4 = 120,000 bytes.
  const int w = TJSCALED(width, eighth), h = TJSCALED(height, eighth);
  // The caller passes the same vector each time, so after the first picture of this size the
  // resize allocates nothing.
  out.resize(static_cast<size_t>(w) * h * 4);
  // TurboJPEG picks the scale from the w and h asked for, and a pitch of 0 means rows packed
  // without padding.
  if (tjDecompress2(handle, bytes.data(), static_cast<unsigned long>(bytes.size()), out.data(), w, 0, h, TJPF_BGRX,
                    0) != 0)
    throw std::runtime_error("tjDecompress2 failed");
}

double seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// Runs the body kRounds times and keeps the shortest time, the round least disturbed by other work
// on the machine. The body must leave things so that it can run again; an exception from it ends
// the measurement.
template <class Body>
double best(Body&& body) {
  double fastest = 1e30;
  for (int round = 0; round < kRounds; ++round) {
    const auto start = Clock::now();
    body();
    fastest = std::min(fastest, seconds(Clock::now() - start));
  }
  return fastest;
}

// Both times come in seconds and scale only changes what is printed: 0.030 against 0.020 with
// scale 1e3 prints 30.000 and 20.000 ms, ratio 1.50.
void report(const char* what, double measured, double limit, const char* unit, double scale) {
  std::printf("%-34s %10.3f %s   limit %10.3f %s   ratio %.2f (goal <= 1.50)\n", what, measured * scale, unit,
              limit * scale, unit, measured / limit);
}

}  // namespace

int main() {
  // Declared before everything else: it attaches this thread to the phone, and its folder, with
  // the pictures in it, goes last.
  kelo::bench::BenchPhone phone;
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const fs::path folder = phone.root() / "My Documents" / "My Pictures";
  fs::create_directories(folder);
  std::vector<fs::path> files;
  for (int i = 0; i < kPictures; ++i) {
    char name[32];
    // Numbered from 1, IMG001.jpg to IMG100.jpg; the phone paths built further down must repeat
    // this pattern.
    std::snprintf(name, sizeof name, "IMG%03d.jpg", i + 1);
    const std::vector<uint8_t> jpeg = makeJpeg(1600, 1200, i);
    // The temporary stream is destroyed at the end of the statement, so the file is flushed and
    // closed before anything reads it.
    std::ofstream(folder / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
    files.push_back(folder / name);
  }

  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"BenchPictures";
  RegisterClassW(&wc);
  HWND main = CreateWindowExW(0, u"BenchPictures", u"", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr, nullptr, nullptr);
  // The width of 240 and height of 296 are used again below to work out how many items fit.
  HWND list = CreateWindowExW(0, WC_LISTVIEWW, u"", WS_CHILD | WS_VISIBLE | LVS_ICON, 0, 24, 240, 296, main, nullptr,
                              nullptr, nullptr);
  IImagingFactory* factory = nullptr;
  if (!list || FAILED(CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IImagingFactory,
                                       reinterpret_cast<void**>(&factory)))) {
    std::fprintf(stderr, "no list view or imaging factory\n");
    return 1;
  }
  tjhandle decompressor = tjInitDecompress();
  std::vector<uint8_t> decoded;

  // The first screen: as many thumbnails as the list shows at once.
  int shown = 0;
  {
    // This list only serves to measure an item; it goes at the end of the block, before the timed
    // rounds make their own.
    kelo::programs::PictureList pictures(list);
    pictures.fill(u"\\My Documents\\My Pictures");
    // LVM_GETITEMRECT reads the wanted part from left on entry; zero is LVIR_BOUNDS, the whole
    // item with icon and label.
    RECT item{};
    SendMessageW(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&item));
    // Columns round down and rows round up, so a row cut off at the bottom still counts: items of
    // 75 x 100 give 240 / 75 = 3 columns and (296 + 99) / 100 = 3 rows, 9 thumbnails. The floor of
    // 1 prevents a division by zero if the rectangle stays empty.
    const int columns = 240 / std::max<int>(1, item.right - item.left);
    const int rows = (296 + (item.bottom - item.top) - 1) / std::max<int>(1, item.bottom - item.top);
    shown = std::min(kPictures, columns * rows);
  }
  // Each round starts with a new PictureList and fills it again, so the filling is part of the
  // time. UpdateWindow has any pending painting done before the clock stops.
  const double firstScreen = best([&] {
    kelo::programs::PictureList pictures(list);
    pictures.fill(u"\\My Documents\\My Pictures");
    for (int i = 0; i < shown; ++i) pictures.makeNextThumbnail();
    UpdateWindow(list);
  });
  const double firstScreenLimit = best([&] {
    for (int i = 0; i < shown; ++i) bareDecode(files[static_cast<size_t>(i)], decompressor, decoded);
  });

  std::vector<std::u16string> phonePaths;
  for (int i = 0; i < kPictures; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "\\My Documents\\My Pictures\\IMG%03d.jpg", i + 1);
    // Widens char by char to UTF-16, which is right only because the path is plain ASCII.
    phonePaths.emplace_back(name, name + std::char_traits<char>::length(name));
  }
  const double all = best([&] {
    for (const std::u16string& path : phonePaths) {
      HBITMAP thumbnail = kelo::programs::makeThumbnail(factory, path, 64, 48);
      if (!thumbnail) throw std::runtime_error("a thumbnail failed");
      // Freed inside the timed body, so bitmaps do not pile up over the 500 that the rounds make.
      DeleteObject(thumbnail);
    }
  });
  const double allLimit = best([&] {
    for (const fs::path& file : files) bareDecode(file, decompressor, decoded);
  });

  std::printf("%d pictures of 1600 x 1200, %d on the first screen, best of %d rounds\n", kPictures, shown, kRounds);
  report("first screen of thumbnails", firstScreen, firstScreenLimit, "ms", 1e3);
  // The best time is that of a whole pass over the pictures, so this is an average per picture,
  // not the fastest single one.
  report("per thumbnail", all / kPictures, allLimit / kPictures, "ms", 1e3);

  tjDestroy(decompressor);
  // The factory must be released before CoUninitialize; the list view, a child, goes with the main
  // window.
  factory->Release();
  DestroyWindow(main);
  CoUninitialize();
  return 0;
}
