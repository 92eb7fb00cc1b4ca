// The skin file "CameraUI.cui" and the frame file "CameraFrame.cfr": opening,
// bitmap reads, frame loads, and handing the frame to the capture engine.
//
// Both files are little-endian: an 8-character magic, a 16-bit word, then (skin)
// a directory of 8-byte entries {width, height, offset} from byte 10, or (frames)
// records of a 9600-byte mask and 76800 pixel words, back to back from byte 10.
#include "ui.h"

#include <bit>
#include <cstring>
#include <new>
#include <vector>

#include "cam.h"
#include "globals.h"
#include "helpers.h"
#include "layout_table.h"

static_assert(static_cast<int>(LayoutTable::A) == static_cast<int>(LayoutId::A) &&
              static_cast<int>(LayoutTable::B) == static_cast<int>(LayoutId::B));

namespace {

constexpr char kSkinMagic[8] = {'C', 'a', 'm', 'e', 'r', 'a', 'U', 'I'};
constexpr char kFrameMagic[8] = {'C', 'a', 'm', 'F', 'r', 'a', 'm', 'e'};
constexpr long kDirectoryStart = 10;
constexpr long kDirectoryEntryBytes = 8;
constexpr long long kFrameRecordBytes = CUI::kFrameMaskBytes + 2LL * CUI::kFramePixelCount;  // 163200

void LogError(int line, HRESULT result) {
  NKDbgPrintfW(u"Error in file '%s' line %d, return value 0x%08x\r\n", u".\\ui", line, static_cast<unsigned>(result));
}

// The module's folder followed by `name`; false when the folder cannot be read
// or the path does not fit.
bool ModuleFilePath(HINSTANCE module, const WCHAR* name, WCHAR (&path)[MAX_PATH]) {
  if (FAILED(GetModuleFolder(module, path, MAX_PATH))) return false;
  return SUCCEEDED(StringCchCatW(path, MAX_PATH, name));
}

bool ReadExactly(FILE* file, void* buffer, size_t size, size_t count) {
  return fread(buffer, size, count, file) == count;
}

uint16_t LittleEndian16(const unsigned char* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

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
  size_t offset = 0;
};

// Directory entry `number` of the skin's bytes; false past the directory's end.
bool ReadEntry(const std::vector<unsigned char>& skin, int number, SkinEntry* entry) {
  if (number < 0) return false;
  const size_t at = kDirectoryStart + kDirectoryEntryBytes * static_cast<size_t>(number);
  if (skin.size() < at + kDirectoryEntryBytes) return false;
  entry->width = LittleEndian16(&skin[at]);
  entry->height = LittleEndian16(&skin[at + 2]);
  entry->offset = LittleEndian32(&skin[at + 4]);
  return true;
}

// `count` pixel words from byte `from` of the skin, if the skin holds them.
bool CopyWords(const std::vector<unsigned char>& skin, size_t from, size_t count, WORD* to) {
  if (from > skin.size() || (skin.size() - from) / 2 < count) return false;
  std::memcpy(to, skin.data() + from, count * sizeof(WORD));
  return true;
}

}  // namespace

const LayoutElement* CUI::Element(int number) {
  return FindLayoutElement(static_cast<LayoutId>(layoutTable), number);
}

bool CUI::InElement(int number, int x, int y) {
  const LayoutElement* e = Element(number);
  return e && e->contains(x, y);
}

HRESULT CUI::OpenSkinFile() {
  skinFile.reset();
  skinBytes.clear();
  WCHAR path[MAX_PATH];
  if (!ModuleFilePath(module, u"CameraUI.cui", path)) return E_FAIL;
  std::unique_ptr<FILE, SkinFileCloser> file(_wfopen(path, u"rb"));
  if (!file) return E_FAIL;
  char magic[sizeof kSkinMagic];
  if (!ReadExactly(file.get(), magic, 1, sizeof magic) || memcmp(magic, kSkinMagic, sizeof magic) != 0) return E_FAIL;
  unsigned char version[2];
  if (!ReadExactly(file.get(), version, 1, sizeof version)) return E_FAIL;
  // The whole file is read here, at once, so that drawing takes its bitmaps
  // from memory instead of seeking and reading the file for each.
  std::vector<unsigned char> bytes;
  if (fseek(file.get(), 0, SEEK_END) != 0) return E_FAIL;
  const long size = ftell(file.get());
  if (size < 0 || fseek(file.get(), 0, SEEK_SET) != 0) return E_FAIL;
  bytes.resize(static_cast<size_t>(size));
  bytes.resize(fread(bytes.data(), 1, bytes.size(), file.get()));
  skinVersion = LittleEndian16(version);
  skinBytes = std::move(bytes);
  skinFile = std::move(file);
  return S_OK;
}

HRESULT CUI::LoadSkinBitmap(int number, int* width, int* height, WORD** pixels) {
  if (!width || !height || !pixels) return E_POINTER;
  *pixels = nullptr;
  *width = 0;
  *height = 0;
  SkinEntry entry;
  if (!skinFile || !ReadEntry(skinBytes, number, &entry)) return E_FAIL;
  *width = entry.width;
  *height = entry.height;
  const size_t count = static_cast<size_t>(entry.width) * static_cast<size_t>(entry.height);
  std::unique_ptr<WORD[]> buffer(new (std::nothrow) WORD[count]);
  if (!buffer) return E_OUTOFMEMORY;
  if (!CopyWords(skinBytes, entry.offset, count, buffer.get())) return E_FAIL;
  WordsFromLittleEndian(buffer.get(), count);
  *pixels = buffer.release();
  return S_OK;
}

// The pixel block holds whole rows, so the first n pixels of each row are read
// row by row, skipping the rest of the row: the caller draws the result as
// height rows of n, which a plain read of the first n x height words would
// shear.
HRESULT CUI::LoadSkinBitmapPart(int number, int* width, int* height, int n, WORD** pixels) {
  if (!width || !height || !pixels) return E_POINTER;
  *pixels = nullptr;
  *width = 0;
  *height = 0;
  if (n <= 0) return E_FAIL;
  SkinEntry entry;
  if (!skinFile || !ReadEntry(skinBytes, number, &entry)) return E_FAIL;
  *width = entry.width;
  *height = entry.height;
  if (entry.width < n) return E_OUTOFMEMORY;
  const size_t rowWords = static_cast<size_t>(n);
  std::unique_ptr<WORD[]> buffer(new (std::nothrow) WORD[rowWords * static_cast<size_t>(entry.height)]);
  if (!buffer) return E_OUTOFMEMORY;
  const size_t rowBytes = 2 * static_cast<size_t>(entry.width);
  for (int row = 0; row < entry.height; ++row) {
    if (!CopyWords(skinBytes, entry.offset + rowBytes * static_cast<size_t>(row), rowWords,
                   buffer.get() + rowWords * static_cast<size_t>(row)))
      return E_FAIL;
  }
  WordsFromLittleEndian(buffer.get(), rowWords * static_cast<size_t>(entry.height));
  *pixels = buffer.release();
  return S_OK;
}

// The record is read whole before it replaces the buffers, so that a short read
// keeps the frame loaded before intact instead of drawing a torn one over the
// preview.
HRESULT CUI::LoadPhotoFrame(int n) {
  if (n < 1) return E_FAIL;
  WCHAR path[MAX_PATH];
  if (!ModuleFilePath(module, u"CameraFrame.cfr", path)) return E_FAIL;
  std::unique_ptr<FILE, SkinFileCloser> file(_wfopen(path, u"rb"));
  if (!file) return E_FAIL;
  char magic[sizeof kFrameMagic];
  if (!ReadExactly(file.get(), magic, 1, sizeof magic) || memcmp(magic, kFrameMagic, sizeof magic) != 0) return E_FAIL;
  unsigned char word[2];
  if (!ReadExactly(file.get(), word, 1, sizeof word)) return E_FAIL;

  if (!frameMask) frameMask.reset(new (std::nothrow) BYTE[kFrameMaskBytes]);
  if (!framePixels) framePixels.reset(new (std::nothrow) WORD[kFramePixelCount]);
  std::unique_ptr<BYTE[]> mask(new (std::nothrow) BYTE[kFrameMaskBytes]);
  std::unique_ptr<WORD[]> frame(new (std::nothrow) WORD[kFramePixelCount]);
  if (!frameMask || !framePixels || !mask || !frame) return E_OUTOFMEMORY;

  const long long offset = kFrameRecordBytes * n - (kFrameRecordBytes - kDirectoryStart);
  if (fseek(file.get(), static_cast<long>(offset), SEEK_SET) != 0) return E_FAIL;
  if (!ReadExactly(file.get(), mask.get(), 1, kFrameMaskBytes)) return E_FAIL;
  if (!ReadExactly(file.get(), frame.get(), sizeof(WORD), kFramePixelCount)) return E_FAIL;
  WordsFromLittleEndian(frame.get(), kFramePixelCount);
  memcpy(frameMask.get(), mask.get(), kFrameMaskBytes);
  memcpy(framePixels.get(), frame.get(), sizeof(WORD) * kFramePixelCount);
  return S_OK;
}

HRESULT CUI::ApplyPhotoFrame() {
  if (page != 0) return S_OK;
  if (!cam) return E_POINTER;
  const bool pictureIs320 = cam->Rezolution == 4 || (cam->Rezolution == 0 && cam->CMmsModeSize == 4);
  HRESULT hr;
  if (cam->Frame != 0 && pictureIs320) {
    hr = LoadPhotoFrame(cam->Frame);
    if (FAILED(hr)) {
      LogError(__LINE__, hr);
      return hr;
    }
    hr = cam->SetPhotoFrame(framePixels.get(), frameMask.get());
  } else {
    hr = cam->SetPhotoFrame(nullptr, nullptr);
  }
  if (FAILED(hr)) LogError(__LINE__, hr);
  return hr;
}
