// Feeds arbitrary bytes to the camera's skin and frame readers as the files
// "CameraUI.cui" and "CameraFrame.cfr": the header, bitmaps by number (whole
// and in part) and frames. Nothing may crash, read outside what was read, or
// take memory far beyond the file's size.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "skin_reader.h"

namespace {

struct Closer {
  void operator()(FILE* file) const { fclose(file); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  FuzzedDataProvider choices(data, 2);
  const int number = choices.ConsumeIntegralInRange<int>(-1, 40);
  const int part = choices.ConsumeIntegralInRange<int>(-1, 300);
  std::vector<uint8_t> file(data + 2, data + size);
  if (file.empty()) return 0;
  std::unique_ptr<FILE, Closer> stream(fmemopen(file.data(), file.size(), "rb"));
  if (!stream) return 0;
  WORD version = 0;
  (void)skin::ReadSkinHeader(stream.get(), &version);
  int width = 0;
  int height = 0;
  WORD* pixels = nullptr;
  if (SUCCEEDED(skin::ReadSkinBitmap(stream.get(), number, &width, &height, &pixels))) delete[] pixels;
  if (SUCCEEDED(skin::ReadSkinBitmapPart(stream.get(), number, &width, &height, part, &pixels))) delete[] pixels;
  rewind(stream.get());
  std::vector<BYTE> mask(skin::kFrameMaskBytes);
  std::vector<WORD> frame(skin::kFramePixelCount);
  (void)skin::ReadPhotoFrame(stream.get(), number, mask.data(), frame.data());
  return 0;
}
