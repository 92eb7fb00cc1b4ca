// The image of a picture file or buffer: its header is read at creation, its
// pixels only when they are needed (a Draw, a bitmap or a thumbnail made from
// it), at the reduced JPEG scale that still covers the size asked. Decoded
// pixels are kept between calls only with ImageFlagsCaching. Thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/decoders.h"
#include "imaging/image_base.h"

namespace kelo::imaging {

class Image final : public ImageBase {
 public:
  // Reads the header of file; on success *image holds a new image with one
  // reference.
  static HRESULT create(std::vector<uint8_t> file, IImage** image);

  HRESULT QueryInterface(REFIID iid, void** object) override;
  HRESULT withPixels(uint32_t minWidth, uint32_t minHeight,
                     const std::function<void(const PixelBuffer&)>& use) override;
  DecodeStats decodeStats() override;

 private:
  Image(std::vector<uint8_t> file, const ImageHeader& header) : ImageBase(header), file_(std::move(file)) {}
  ~Image() override = default;

  // Without caching the decoded pixels go at once.
  void flagsChanged() override;

  const std::vector<uint8_t> file_;
  // Guarded by mutex_.
  std::unique_ptr<PixelBuffer> decoded_;
  DecodeStats stats_;
};

}  // namespace kelo::imaging
