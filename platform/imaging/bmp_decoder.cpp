// BMP pictures: a file header, an information header of 40 bytes or more, and
// uncompressed rows of 16, 24 or 32 bits per pixel, bottom-up or top-down.
#include <cmath>
#include <cstring>
#include <new>

#include "imaging/decoders.h"

namespace kelo::imaging {

namespace {

constexpr size_t kFileHeaderBytes = 14;
constexpr size_t kInfoHeaderBytes = 40;
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitfields = 3;

// BMP fields are little-endian: the bytes 18 00 (hex) give 24. Reading byte by byte also works at
// unaligned offsets, which the 14-byte file header makes usual.
uint32_t read16(const uint8_t* p) { return static_cast<uint32_t>(p[0] | p[1] << 8); }
uint32_t read32(const uint8_t* p) {
  // Each byte is widened before its shift; p[3] << 24 as an int could run into the sign bit.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

struct Layout {
  ImageHeader header;
  uint64_t dataOffset = 0;
  uint64_t stride = 0;
  bool bottomUp = true;
};

// Turns both headers into a Layout and checks that the pixel rows it describes lie inside the
// file, so decodeBmp can copy without further bounds checks. Some failures come after fields were
// filled in, so layout may be used only on success.
HRESULT readLayout(std::span<const uint8_t> file, Layout& layout) {
  if (file.size() < kFileHeaderBytes + kInfoHeaderBytes) return kCorruptPicture;
  const uint8_t* info = file.data() + kFileHeaderBytes;
  const uint32_t infoBytes = read32(info);
  if (infoBytes == 12) return kUnsupportedPicture;  // the old 12-byte core header
  if (infoBytes < kInfoHeaderBytes || kFileHeaderBytes + infoBytes > file.size()) return kCorruptPicture;
  const auto width = static_cast<int32_t>(read32(info + 4));
  const auto height = static_cast<int32_t>(read32(info + 8));
  const uint32_t planes = read16(info + 12), bits = read16(info + 14), compression = read32(info + 16);
  const auto xPerMetre = static_cast<int32_t>(read32(info + 24)), yPerMetre = static_cast<int32_t>(read32(info + 28));
  if (width <= 0 || height == 0 || planes != 1) return kCorruptPicture;

  ImageHeader& header = layout.header;
  header = ImageHeader{};
  header.codec = Codec::Bmp;
  header.rawFormat = ImageFormatBMP;
  header.flags = ImageFlagsReadOnly | ImageFlagsHasRealPixelSize | ImageFlagsColorSpaceRGB;
  if (compression == kBiRgb) {
    if (bits == 16) header.format = PixelFormat16bppRGB555;
    if (bits == 24) header.format = PixelFormat24bppRGB;
    if (bits == 32) header.format = PixelFormat32bppRGB;
  } else if (compression == kBiBitfields && (bits == 16 || bits == 32)) {
    // The three masks follow the 40 bytes of the information header (inside it
    // for the longer versions, at the same place).
    const size_t masksAt = kFileHeaderBytes + kInfoHeaderBytes;
    // With a 40-byte header the masks lie beyond infoBytes, so the earlier size check does not
    // cover them; this one asks for at least 66 bytes.
    if (masksAt + 12 > file.size()) return kCorruptPicture;
    const uint32_t red = read32(&file[masksAt]), green = read32(&file[masksAt + 4]), blue = read32(&file[masksAt + 8]);
    if (bits == 16 && red == 0xF800 && green == 0x07E0 && blue == 0x001F) header.format = PixelFormat16bppRGB565;
    if (bits == 16 && red == 0x7C00 && green == 0x03E0 && blue == 0x001F) header.format = PixelFormat16bppRGB555;
    if (bits == 32 && red == 0xFF0000 && green == 0xFF00 && blue == 0xFF) header.format = PixelFormat32bppRGB;
  }
  if (header.format == PixelFormatUndefined) return kUnsupportedPicture;  // palettes, RLE, other masks

  // A negative height marks rows stored top-down. It is widened before the negation because
  // -2147483648 has no positive int32_t counterpart.
  const uint64_t rows = height < 0 ? -static_cast<int64_t>(height) : height;
  header.width = static_cast<uint32_t>(width);
  header.height = static_cast<uint32_t>(rows);
  layout.bottomUp = height > 0;
  // Rows are padded to a multiple of 4 bytes: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3
  // words, so 12 bytes for 9 bytes of pixels.
  layout.stride = (static_cast<uint64_t>(width) * bits + 31) / 32 * 4;
  layout.dataOffset = read32(&file[10]);
  if (layout.dataOffset < kFileHeaderBytes + infoBytes) return kCorruptPicture;
  // Checked one factor at a time, so the product below cannot overflow.
  if (layout.stride > file.size() || rows > file.size()) return kCorruptPicture;
  // The last row needs only its pixels, not its padding.
  const uint64_t needed = layout.stride * (rows - 1) + static_cast<uint64_t>(width) * (bits / 8);
  // The offset is compared first, so the subtraction cannot wrap below zero.
  if (layout.dataOffset > file.size() || needed > file.size() - layout.dataOffset) return kCorruptPicture;
  // Pixels per metre become dots per inch, rounded to hundredths: 2835 gives 72.01. Unless both
  // values are positive, the 96 dpi default stays and the flag is not set.
  if (xPerMetre > 0 && yPerMetre > 0) {
    header.xdpi = std::round(xPerMetre * 0.0254 * 100) / 100;
    header.ydpi = std::round(yPerMetre * 0.0254 * 100) / 100;
    header.flags |= ImageFlagsHasRealDPI;
  }
  return S_OK;
}

}  // namespace

HRESULT readBmpHeader(std::span<const uint8_t> file, ImageHeader& header) {
  Layout layout;
  const HRESULT result = readLayout(file, layout);
  if (SUCCEEDED(result)) header = layout.header;
  return result;
}

// Works out the layout again from the file, so it needs no header from the caller. pixels is
// replaced only once the rows are copied; on failure it keeps what it held.
HRESULT decodeBmp(std::span<const uint8_t> file, std::unique_ptr<PixelBuffer>& pixels) {
  Layout layout;
  const HRESULT result = readLayout(file, layout);
  if (FAILED(result)) return result;
  const ImageHeader& header = layout.header;
  if (!sizeAllowed(header.width, header.height)) return E_OUTOFMEMORY;
  std::unique_ptr<PixelBuffer> decoded;
  try {
    decoded = std::make_unique<PixelBuffer>(header.width, header.height, header.format);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // Padding is left out of the copy, as the file's last row may lack it.
  const size_t rowBytes = static_cast<size_t>(header.width) * bytesPerPixel(header.format);
  for (uint32_t y = 0; y < header.height; ++y) {
    // In a bottom-up file of 3 rows, y = 0 reads stored row 2 and y = 2 reads stored row 0.
    const uint64_t stored = layout.bottomUp ? header.height - 1 - y : y;
    std::memcpy(decoded->row(y), &file[layout.dataOffset + stored * layout.stride], rowBytes);
  }
  pixels = std::move(decoded);
  return S_OK;
}

}  // namespace kelo::imaging
