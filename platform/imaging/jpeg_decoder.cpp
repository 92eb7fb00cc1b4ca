// JPEG pictures through TurboJPEG, decoded straight to 24-bit blue, green, red.
#include <turbojpeg.h>

#include <new>

#include "imaging/decoders.h"

namespace kelo::imaging {

namespace {

// A decompressor for the length of one call; TurboJPEG's handles are not shared
// between threads.
class Decompressor {
 public:
  // tjInitDecompress returns null when it fails, so callers test get() before using the handle.
  Decompressor() : handle_(tjInitDecompress()) {}
  ~Decompressor() {
    if (handle_) tjDestroy(handle_);
  }
  // The destructor destroys the handle, so a copy would destroy it a second time.
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;
  tjhandle get() const { return handle_; }

 private:
  tjhandle handle_;
};

// JPEG stores its 16-bit numbers high byte first: the bytes 0x01 0x2C read as 300.
uint32_t read16(const uint8_t* p) { return static_cast<uint32_t>(p[0] << 8 | p[1]); }

// The resolution of a JFIF header (APP0) among the segments before the scan.
void readDensity(std::span<const uint8_t> file, ImageHeader& header) {
  size_t at = 2;  // after the start-of-image marker
  // A segment is 0xFF, a marker byte and a 16-bit length. Four bytes must remain to read these,
  // and any other lead byte ends the search without a density.
  while (at + 4 <= file.size() && file[at] == 0xFF) {
    const uint8_t marker = file[at + 1];
    if (marker == 0xDA || marker == 0xD9) return;  // start of scan, end of image
    const size_t length = read16(&file[at + 2]);
    // The length counts its own two bytes, so less than 2 is malformed. The second test keeps the
    // whole segment inside the file before its contents are read.
    if (length < 2 || at + 2 + length > file.size()) return;
    const uint8_t* segment = &file[at + 4];
    // A length of 16 leaves 14 bytes after the length field, enough for the reads up to
    // segment[11].
    if (marker == 0xE0 && length >= 16 && segment[0] == 'J' && segment[1] == 'F' && segment[2] == 'I' &&
        segment[3] == 'F' && segment[4] == 0) {
      const uint8_t units = segment[7];
      const uint32_t x = read16(segment + 8), y = read16(segment + 10);
      if ((units == 1 || units == 2) && x > 0 && y > 0) {
        // Unit 1 is dots per inch and unit 2 dots per centimetre: 118 per centimetre becomes
        // 299.72 per inch. Other units give no real resolution and leave the header as it was.
        const double perInch = units == 1 ? 1.0 : 2.54;
        header.xdpi = x * perInch;
        header.ydpi = y * perInch;
        header.flags |= ImageFlagsHasRealDPI;
      }
      return;
    }
    // The length leaves out the two marker bytes: a segment at 2 with length 16 is followed by one
    // at 20.
    at += 2 + length;
  }
}

}  // namespace

HRESULT readJpegHeader(std::span<const uint8_t> file, ImageHeader& header) {
  Decompressor decompressor;
  if (!decompressor.get()) return E_OUTOFMEMORY;
  int width = 0, height = 0, subsampling = 0, colourspace = 0;
  // TurboJPEG takes a non-const buffer in this version but does not write it.
  auto* data = const_cast<unsigned char*>(file.data());
  if (tjDecompressHeader3(decompressor.get(), data, static_cast<unsigned long>(file.size()), &width, &height,
                          &subsampling, &colourspace) != 0 ||
      width <= 0 || height <= 0)
    return kCorruptPicture;
  // TurboJPEG cannot convert these two colour spaces to the BGR that decodeJpeg asks for, so they
  // are turned away before any decode.
  if (colourspace == TJCS_CMYK || colourspace == TJCS_YCCK) return kUnsupportedPicture;
  // The caller's header is untouched until the picture is accepted. The flags must be assigned
  // before readDensity runs, because it adds its own bit to them.
  header = ImageHeader{};
  header.codec = Codec::Jpeg;
  header.width = static_cast<uint32_t>(width);
  header.height = static_cast<uint32_t>(height);
  header.format = PixelFormat24bppRGB;
  header.rawFormat = ImageFormatJPEG;
  header.flags = ImageFlagsReadOnly | ImageFlagsHasRealPixelSize |
                 (colourspace == TJCS_GRAY ? ImageFlagsColorSpaceGRAY : ImageFlagsColorSpaceYCBCR);
  readDensity(file, header);
  return S_OK;
}

void jpegDecodeSize(uint32_t width, uint32_t height, uint32_t minWidth, uint32_t minHeight, uint32_t& decodedWidth,
                    uint32_t& decodedHeight) {
  // Full size is the starting answer, and it stands when no reduced size reaches both minimums or
  // when the list of factors is null.
  decodedWidth = width;
  decodedHeight = height;
  int count = 0;
  const tjscalingfactor* factors = tjGetScalingFactors(&count);
  for (int i = 0; factors && i < count; ++i) {
    const tjscalingfactor f = factors[i];
    if (f.num > f.denom) continue;  // enlarging is the resampler's job
    const auto w = static_cast<uint32_t>(TJSCALED(static_cast<int>(width), f));
    const auto h = static_cast<uint32_t>(TJSCALED(static_cast<int>(height), f));
    // Keeps the smallest size that still covers both minimums, whatever the order of the factors.
    // For 1600 x 1200 with a minimum of 500 x 400, 3/8 gives 600 x 450 and is taken, while 1/4
    // gives 400 x 300 and is too small.
    if (w >= minWidth && h >= minHeight && w <= decodedWidth && h <= decodedHeight) {
      decodedWidth = w;
      decodedHeight = h;
    }
  }
}

HRESULT decodeJpeg(std::span<const uint8_t> file, const ImageHeader& header, uint32_t minWidth, uint32_t minHeight,
                   std::unique_ptr<PixelBuffer>& pixels) {
  uint32_t width = 0, height = 0;
  jpegDecodeSize(header.width, header.height, minWidth, minHeight, width, height);
  // The limit applies to the reduced size, so a picture too large at full size can still be
  // decoded when a small result is enough.
  if (!sizeAllowed(width, height)) return E_OUTOFMEMORY;
  Decompressor decompressor;
  if (!decompressor.get()) return E_OUTOFMEMORY;
  std::unique_ptr<PixelBuffer> decoded;
  try {
    decoded = std::make_unique<PixelBuffer>(width, height, PixelFormat24bppRGB);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  auto* data = const_cast<unsigned char*>(file.data());
  // TurboJPEG derives the scale from the width and height passed here, which is why they come from
  // jpegDecodeSize. A warning still counts as success and keeps the pixels decoded; other errors
  // fail the call.
  if (tjDecompress2(decompressor.get(), data, static_cast<unsigned long>(file.size()), decoded->data(),
                    static_cast<int>(width), static_cast<int>(decoded->stride()), static_cast<int>(height), TJPF_BGR,
                    0) != 0 &&
      tjGetErrorCode(decompressor.get()) != TJERR_WARNING)
    return kCorruptPicture;
  // The caller's pointer is replaced only after a successful decode, so a failure leaves its old
  // pixels in place.
  pixels = std::move(decoded);
  return S_OK;
}

}  // namespace kelo::imaging
