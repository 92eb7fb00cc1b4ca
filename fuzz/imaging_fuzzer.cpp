// Arbitrary bytes as a picture file: the header reader, the JPEG and BMP
// decoders at a full and a reduced scale, and the resampler over what they
// give. Any crash, leak or undefined behaviour is a finding.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "imaging/decoders.h"
#include "imaging/resample.h"

namespace {

using namespace kelo::imaging;

// Decoding a large picture is correct but slow; the fuzzer spends its time on
// the parsing instead.
constexpr uint64_t kMaxFuzzPixels = 1024 * 1024;

void scaleDown(const PixelBuffer& pixels, InterpolationHint hint) {
  const SourceRegion region{0.5, 0.25, pixels.width() - 0.75, pixels.height() - 0.5};
  if (region.width <= 0 || region.height <= 0) return;
  std::vector<uint8_t> out(7 * 5 * 4);
  resample(pixels, region, 7, 5, DestWindow{0, 0, 7, 5}, hint, out.data());
  std::vector<uint8_t> window(3 * 2 * 4);
  resample(pixels, region, 13, 300, DestWindow{5, 100, 3, 2}, hint, window.data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> file(data, size);
  ImageHeader header;
  if (FAILED(readHeader(file, header))) return 0;
  if (static_cast<uint64_t>(header.width) * header.height > kMaxFuzzPixels) return 0;
  for (const auto& [w, h] : {std::pair{0u, 0u}, std::pair{header.width / 3, header.height / 5}}) {
    std::unique_ptr<PixelBuffer> pixels;
    if (FAILED(decodePicture(file, header, w, h, pixels))) continue;
    if (pixels->width() < w || pixels->height() < h) __builtin_trap();  // the scale must cover the minimum
    scaleDown(*pixels, size % 2 ? InterpolationHintBicubic : InterpolationHintDefault);
  }
  return 0;
}
