/*
 * Reads bitmaps from the skin file and photo frames from the frame file, turning little-endian
 * bytes into host words. A bitmap read goes through its directory entry: SeekToBitmap decodes it
 * and moves to the pixels, BlockInFile checks the extent without moving the stream, and then the
 * words are read. Buffers are owned locally until a read has succeeded, so a failure hands out no
 * pixels. The header and frame functions read the magic at the stream's current place, so the
 * stream must stand at its beginning when they are called.
 */
#include "skin_reader.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace skin {

namespace {

constexpr char kSkinMagic[8] = {'C', 'a', 'm', 'e', 'r', 'a', 'U', 'I'};
constexpr char kFrameMagic[8] = {'C', 'a', 'm', 'F', 'r', 'a', 'm', 'e'};
// The 8-byte magic and the 2-byte word take bytes 0..9. Frame records start at the same place.
constexpr long kDirectoryStart = 10;
constexpr long kDirectoryEntryBytes = 8;
constexpr long long kFrameRecordBytes = kFrameMaskBytes + 2LL * kFramePixelCount;  // 163200

// A short read counts as failure. A count of 0 succeeds, which lets an empty bitmap through.
bool ReadExactly(FILE* file, void* buffer, size_t size, size_t count) {
  return fread(buffer, size, count, file) == count;
}

uint16_t LittleEndian16(const unsigned char* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

// Each byte is widened to unsigned before its shift, because the top byte shifted by 24 as an int
// would reach the sign bit.
uint32_t LittleEndian32(const unsigned char* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// Pixel words are stored little-endian; the host's own order may differ.
void WordsFromLittleEndian(WORD* words, size_t count) {
  if constexpr (std::endian::native == std::endian::big) {
    for (size_t i = 0; i < count; ++i) words[i] = static_cast<WORD>(words[i] >> 8 | words[i] << 8);
  }
}

struct SkinEntry {
  int width = 0;
  int height = 0;
  uint32_t offset = 0;
};

// The stream's length; 0 when it cannot be told.
uint64_t StreamLength(FILE* file) {
  const long here = ftell(file);
  if (here < 0 || fseek(file, 0, SEEK_END) != 0) return 0;
  const long end = ftell(file);
  if (fseek(file, here, SEEK_SET) != 0 || end < 0) return 0;
  return static_cast<uint64_t>(end);
}

// Whether the entry's pixel block lies within the file: a damaged entry is
// refused before its size asks for a buffer of up to 8 GB.
bool BlockInFile(FILE* file, const SkinEntry& entry) {
  // Computed in 64 bits: 2 * 65535 * 65535 does not fit in 32.
  const uint64_t bytes = 2ULL * static_cast<uint64_t>(entry.width) * static_cast<uint64_t>(entry.height);
  return entry.offset + bytes <= StreamLength(file);
}

// Reads directory entry `number` and leaves the file at its pixel block.
HRESULT SeekToBitmap(FILE* file, int number, SkinEntry* entry) {
  if (!file || number < 0) return E_FAIL;
  // Directory seeks are absolute, so bitmaps can be read in any order; entry 3 is at 10 + 8 * 3 =
  // 34.
  if (fseek(file, kDirectoryStart + kDirectoryEntryBytes * number, SEEK_SET) != 0) return E_FAIL;
  unsigned char raw[kDirectoryEntryBytes];
  if (!ReadExactly(file, raw, 1, sizeof raw)) return E_FAIL;
  entry->width = LittleEndian16(raw);
  entry->height = LittleEndian16(raw + 2);
  entry->offset = LittleEndian32(raw + 4);
  if (fseek(file, static_cast<long>(entry->offset), SEEK_SET) != 0) return E_FAIL;
  return S_OK;
}

}  // namespace

// Leaves the stream at byte 10 on success. *version is written only when both the magic and the
// word were read.
HRESULT ReadSkinHeader(FILE* file, WORD* version) {
  if (!file || !version) return E_FAIL;
  char magic[sizeof kSkinMagic];
  if (!ReadExactly(file, magic, 1, sizeof magic) || memcmp(magic, kSkinMagic, sizeof magic) != 0) return E_FAIL;
  unsigned char word[2];
  if (!ReadExactly(file, word, 1, sizeof word)) return E_FAIL;
  *version = LittleEndian16(word);
  return S_OK;
}

HRESULT ReadSkinBitmap(FILE* file, int number, int* width, int* height, WORD** pixels) {
  if (!width || !height || !pixels) return E_POINTER;
  *pixels = nullptr;
  *width = 0;
  *height = 0;
  SkinEntry entry;
  // If the entry cannot be read the sizes stay 0. Once it is decoded they are reported even if the
  // pixels then fail, so a caller must go by the result or by *pixels, not by the sizes.
  if (FAILED(SeekToBitmap(file, number, &entry))) return E_FAIL;
  *width = entry.width;
  *height = entry.height;
  if (!BlockInFile(file, entry)) return E_FAIL;
  const size_t count = static_cast<size_t>(entry.width) * static_cast<size_t>(entry.height);
  // An entry with a side of 0 still yields a non-null, zero-length array and S_OK, and that array
  // must be freed with delete[] too.
  std::unique_ptr<WORD[]> buffer(new (std::nothrow) WORD[count]);
  if (!buffer) return E_OUTOFMEMORY;
  if (!ReadExactly(file, buffer.get(), sizeof(WORD), count)) return E_FAIL;
  WordsFromLittleEndian(buffer.get(), count);
  *pixels = buffer.release();
  return S_OK;
}

// The pixel block holds whole rows, so the first n pixels of each row are read
// row by row, skipping the rest of the row: the caller draws the result as
// height rows of n, which a plain read of the first n x height words would
// shear.
HRESULT ReadSkinBitmapPart(FILE* file, int number, int* width, int* height, int n, WORD** pixels) {
  if (!width || !height || !pixels) return E_POINTER;
  *pixels = nullptr;
  *width = 0;
  *height = 0;
  if (n <= 0) return E_FAIL;
  SkinEntry entry;
  if (FAILED(SeekToBitmap(file, number, &entry))) return E_FAIL;
  *width = entry.width;
  *height = entry.height;
  // Tested before the extent, so a bitmap that is too narrow gives this result even when its block
  // is damaged.
  if (entry.width < n) return E_OUTOFMEMORY;
  if (!BlockInFile(file, entry)) return E_FAIL;
  const size_t rowWords = static_cast<size_t>(n);
  std::unique_ptr<WORD[]> buffer(new (std::nothrow) WORD[rowWords * static_cast<size_t>(entry.height)]);
  if (!buffer) return E_OUTOFMEMORY;
  // Bytes between the end of one part row and the start of the next: width 100 with n = 40 skips
  // 120.
  const long skip = 2L * (entry.width - n);
  for (int row = 0; row < entry.height; ++row) {
    // The skip comes before each row but the first, so nothing is skipped after the last one, and
    // a full-width read does no seeking.
    if (row > 0 && skip > 0 && fseek(file, skip, SEEK_CUR) != 0) return E_FAIL;
    if (!ReadExactly(file, buffer.get() + rowWords * static_cast<size_t>(row), sizeof(WORD), rowWords))
      return E_FAIL;
  }
  WordsFromLittleEndian(buffer.get(), rowWords * static_cast<size_t>(entry.height));
  *pixels = buffer.release();
  return S_OK;
}

// A second call on the same stream needs it rewound first, since the magic is checked at the
// current place.
HRESULT ReadPhotoFrame(FILE* file, int n, BYTE* mask, WORD* pixels) {
  if (!file || n < 1 || !mask || !pixels) return E_FAIL;
  char magic[sizeof kFrameMagic];
  if (!ReadExactly(file, magic, 1, sizeof magic) || memcmp(magic, kFrameMagic, sizeof magic) != 0) return E_FAIL;
  unsigned char word[2];
  if (!ReadExactly(file, word, 1, sizeof word)) return E_FAIL;
  // The record goes into local buffers first, so a file that ends in the middle leaves the
  // caller's previous frame whole.
  std::unique_ptr<BYTE[]> readMask(new (std::nothrow) BYTE[kFrameMaskBytes]);
  std::unique_ptr<WORD[]> readPixels(new (std::nothrow) WORD[kFramePixelCount]);
  if (!readMask || !readPixels) return E_OUTOFMEMORY;
  // Frames count from 1: this equals 10 + 163200 * (n - 1), so frame 1 is at 10 and frame 2 at
  // 163210. A frame beyond the end shows up as a short read below.
  const long long offset = kFrameRecordBytes * n - (kFrameRecordBytes - kDirectoryStart);
  if (fseek(file, static_cast<long>(offset), SEEK_SET) != 0) return E_FAIL;
  if (!ReadExactly(file, readMask.get(), 1, kFrameMaskBytes)) return E_FAIL;
  if (!ReadExactly(file, readPixels.get(), sizeof(WORD), kFramePixelCount)) return E_FAIL;
  WordsFromLittleEndian(readPixels.get(), kFramePixelCount);
  memcpy(mask, readMask.get(), kFrameMaskBytes);
  memcpy(pixels, readPixels.get(), sizeof(WORD) * kFramePixelCount);
  return S_OK;
}

}  // namespace skin
