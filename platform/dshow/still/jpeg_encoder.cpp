#include "dshow/still/jpeg_encoder.h"

#include <turbojpeg.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <thread>

#include "winerror.h"

namespace kelo::dshow {

namespace {

// 4:2:0 MCUs are 16 x 16 pixels.
constexpr int kMcuSize = 16;

// The markers of a baseline stream, as found in one band's output.
struct Layout {
  size_t sof = 0;   // the SOF0 marker
  size_t sos = 0;   // the SOS marker
  size_t scan = 0;  // first byte of entropy-coded data (after the SOS segment)
  size_t end = 0;      // the EOI marker
};

// Walks the segments up to the scan. False for anything but the plain stream
// TurboJPEG writes (SOI, segments, one SOF0, SOS, data, EOI).
bool readLayout(std::span<const uint8_t> jpeg, Layout& layout) {
  if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return false;
  size_t at = 2;
  while (at + 4 <= jpeg.size()) {
    if (jpeg[at] != 0xFF) return false;
    const uint8_t marker = jpeg[at + 1];
    const size_t length = size_t{jpeg[at + 2]} << 8 | jpeg[at + 3];
    if (length < 2 || at + 2 + length > jpeg.size()) return false;
    if (marker == 0xC0) layout.sof = at;
    if (marker == 0xC2 || marker == 0xDD) return false;  // progressive, or restarts of its own
    if (marker == 0xDA) {
      layout.sos = at;
      layout.scan = at + 2 + length;
      if (!layout.sof || jpeg.size() < layout.scan + 2) return false;
      if (jpeg[jpeg.size() - 2] != 0xFF || jpeg[jpeg.size() - 1] != 0xD9) return false;
      layout.end = jpeg.size() - 2;
      return true;
    }
    at += 2 + length;
  }
  return false;
}

}  // namespace

struct JpegEncoder::Band {
  tjhandle handle = tjInitCompress();
  unsigned char* buffer = nullptr;
  unsigned long capacity = 0;
  std::span<const uint8_t> output;
  bool ok = false;

  Band() = default;
  ~Band() {
    if (buffer) tjFree(buffer);
    if (handle) tjDestroy(handle);
  }
  Band(const Band&) = delete;
  Band& operator=(const Band&) = delete;

  void compress(const uint8_t* rows, int width, int pitch, int height, int quality) {
    ok = false;
    if (!handle) return;
    // The worst case for the size, so the library never reallocates.
    const unsigned long needed = tjBufSize(width, height, TJSAMP_420);
    if (needed == static_cast<unsigned long>(-1) || needed > INT_MAX) return;
    if (needed > capacity) {
      if (buffer) tjFree(buffer);
      buffer = tjAlloc(static_cast<int>(needed));
      capacity = buffer ? needed : 0;
      if (!buffer) return;
    }
    unsigned long size = capacity;
    unsigned char* out = buffer;
    if (tjCompress2(handle, rows, width, pitch, height, TJPF_BGR, &out, &size, TJSAMP_420, quality,
                    TJFLAG_NOREALLOC) != 0)
      return;
    output = std::span<const uint8_t>(out, size);
    ok = true;
  }
};

int JpegEncoder::defaultBands() { return std::thread::hardware_concurrency() >= 2 ? 2 : 1; }

JpegEncoder::JpegEncoder(int bands) {
  bands_.resize(static_cast<size_t>(std::clamp(bands, 1, 8)));
  for (auto& band : bands_) band = std::make_unique<Band>();
}

JpegEncoder::~JpegEncoder() = default;

FileResult<std::span<const uint8_t>> JpegEncoder::compress(const BgrView& frame, int quality) {
  if (!frame.data || frame.width <= 0 || frame.height <= 0 || frame.stride < static_cast<size_t>(frame.width) * 3 ||
      frame.stride > INT_MAX || quality < 1 || quality > 100)
    return FileError{ERROR_INVALID_PARAMETER};

  // Bands of whole MCU rows; only the last may end in a partial one.
  const int mcuRows = (frame.height + kMcuSize - 1) / kMcuSize;
  const int mcusPerRow = (frame.width + kMcuSize - 1) / kMcuSize;
  size_t count = 1;
  if (int64_t{frame.width} * frame.height >= kMinPixelsToSplit)
    count = std::min(bands_.size(), static_cast<size_t>(std::max(1, mcuRows / 4)));
  int rowsPerBand = (mcuRows + static_cast<int>(count) - 1) / static_cast<int>(count);
  // The restart interval (the MCUs of one band) must fit its 16-bit field.
  if (int64_t{rowsPerBand} * mcusPerRow > 0xFFFF) rowsPerBand = mcuRows;
  count = static_cast<size_t>((mcuRows + rowsPerBand - 1) / rowsPerBand);

  const int pitch = static_cast<int>(frame.stride);
  auto runBand = [&](size_t index) {
    const int top = static_cast<int>(index) * rowsPerBand * kMcuSize;
    const int height = std::min(frame.height - top, rowsPerBand * kMcuSize);
    bands_[index]->compress(frame.data + static_cast<size_t>(top) * frame.stride, frame.width, pitch, height, quality);
  };
  if (count == 1) {
    runBand(0);
    if (!bands_[0]->ok) return FileError{ERROR_NOT_ENOUGH_MEMORY};
    return bands_[0]->output;
  }
  {
    // The helpers do host work only; the caller waits for them outside the
    // platform, which keeps the phone's clock standing while the picture is made.
    std::vector<std::jthread> helpers;
    for (size_t index = 1; index < count; ++index) helpers.emplace_back(runBand, index);
    runBand(0);
  }
  bool ok = true;
  for (size_t index = 0; index < count; ++index) ok = ok && bands_[index]->ok;
  if (ok) {
    if (auto joined = joinBands(count, frame.height)) return joined;
  }
  // Bands that cannot be joined (which TurboJPEG's plain streams always can):
  // the picture in one pass after all.
  rowsPerBand = mcuRows;
  runBand(0);
  if (!bands_[0]->ok) return FileError{ERROR_NOT_ENOUGH_MEMORY};
  return bands_[0]->output;
}

// The first band's headers with the full height and a restart interval of one
// band, then each band's entropy-coded data followed by the next restart
// marker, and the end of image.
FileResult<std::span<const uint8_t>> JpegEncoder::joinBands(size_t count, int height) {
  std::vector<Layout> layouts(count);
  for (size_t index = 0; index < count; ++index)
    if (!readLayout(bands_[index]->output, layouts[index])) return FileError{ERROR_NOT_ENOUGH_MEMORY};
  const std::span<const uint8_t> first = bands_[0]->output;
  const Layout& head = layouts[0];
  // Every band must have been coded with the same tables (all of its headers but
  // the height agree), or the data would not decode under the first's.
  for (size_t index = 1; index < count; ++index) {
    const std::span<const uint8_t> other = bands_[index]->output;
    const Layout& layout = layouts[index];
    if (layout.scan != head.scan || layout.sof != head.sof) return FileError{ERROR_NOT_ENOUGH_MEMORY};
    for (size_t at = 0; at < head.scan; ++at) {
      const bool heightByte = at == head.sof + 5 || at == head.sof + 6;
      if (!heightByte && other[at] != first[at]) return FileError{ERROR_NOT_ENOUGH_MEMORY};
    }
  }
  // Restart interval: the MCUs of the first band (every band but the last is
  // as tall).
  const size_t width = size_t{first[head.sof + 7]} << 8 | first[head.sof + 8];
  const size_t bandHeight = size_t{first[head.sof + 5]} << 8 | first[head.sof + 6];
  const size_t interval = ((bandHeight + kMcuSize - 1) / kMcuSize) * ((width + kMcuSize - 1) / kMcuSize);

  size_t total = head.scan + 6;  // the headers and the DRI segment
  for (size_t index = 0; index < count; ++index) total += layouts[index].end - layouts[index].scan + 2;
  joined_.resize(total);
  uint8_t* out = joined_.data();
  // Headers up to the start of scan, then the DRI segment, then the SOS segment.
  const size_t sos = head.sos;
  std::memcpy(out, first.data(), sos);
  out[head.sof + 5] = static_cast<uint8_t>(height >> 8);
  out[head.sof + 6] = static_cast<uint8_t>(height & 0xFF);
  out += sos;
  const uint8_t dri[6] = {0xFF, 0xDD, 0x00, 0x04, static_cast<uint8_t>(interval >> 8),
                          static_cast<uint8_t>(interval & 0xFF)};
  std::memcpy(out, dri, sizeof dri);
  out += sizeof dri;
  std::memcpy(out, first.data() + sos, head.scan - sos);
  out += head.scan - sos;
  for (size_t index = 0; index < count; ++index) {
    const std::span<const uint8_t> band = bands_[index]->output;
    const Layout& layout = layouts[index];
    std::memcpy(out, band.data() + layout.scan, layout.end - layout.scan);
    out += layout.end - layout.scan;
    *out++ = 0xFF;
    *out++ = index + 1 < count ? static_cast<uint8_t>(0xD0 + index % 8) : 0xD9;
  }
  return std::span<const uint8_t>(joined_);
}

size_t jpegHeaderEnd(std::span<const uint8_t> jpeg) {
  if (jpeg.size() < 2 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return 0;
  if (jpeg.size() >= 6 && jpeg[2] == 0xFF && jpeg[3] == 0xE0) {
    const size_t length = size_t{jpeg[4]} << 8 | jpeg[5];
    if (4 + length <= jpeg.size()) return 2 + 2 + length;
  }
  return 2;
}

}  // namespace kelo::dshow
