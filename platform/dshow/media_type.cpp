// Media-type records: the exported helpers of dshow.h and the owning MediaType.
#include <cstring>
#include <new>
#include <utility>

#include "dshow/filter_base.h"

namespace kelo::dshow {

namespace {

// Clears the pointers after letting go of them, so a second call does nothing. The type GUIDs and
// the sample fields stay as they are.
void freeFormat(AM_MEDIA_TYPE& type) {
  CoTaskMemFree(type.pbFormat);
  type.pbFormat = nullptr;
  type.cbFormat = 0;
  if (type.pUnk) {
    type.pUnk->Release();
    type.pUnk = nullptr;
  }
}

// Copies source into target, which holds nothing; false when out of memory (target
// then has no format block).
bool copyInto(AM_MEDIA_TYPE& target, const AM_MEDIA_TYPE& source) {
  target = source;
  // The plain assignment also copied the source's block pointer. It is dropped before the
  // allocation so that a failure cannot leave two records owning one block.
  target.pbFormat = nullptr;
  target.cbFormat = 0;
  if (source.cbFormat && source.pbFormat) {
    target.pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(source.cbFormat));
    if (!target.pbFormat) {
      // No reference has been taken on pUnk yet, so keeping it would make a later free release one
      // that belongs to the source.
      target.pUnk = nullptr;
      return false;
    }
    std::memcpy(target.pbFormat, source.pbFormat, source.cbFormat);
    target.cbFormat = source.cbFormat;
  }
  if (target.pUnk) target.pUnk->AddRef();
  return true;
}

}  // namespace

MediaType::MediaType() = default;

MediaType::MediaType(const AM_MEDIA_TYPE& type) {
  // The destructor does not run when a constructor throws. Nothing leaks, because a failed
  // copyInto leaves type_ owning nothing.
  if (!copyInto(type_, type)) throw std::bad_alloc();
}

MediaType::MediaType(const MediaType& other) : MediaType(other.type_) {}

// The block and the pUnk reference change owner without a new allocation or AddRef. The source is
// left blank, so its destructor frees nothing.
MediaType::MediaType(MediaType&& other) noexcept : type_(std::exchange(other.type_, AM_MEDIA_TYPE{})) {}

MediaType& MediaType::operator=(const MediaType& other) {
  if (this != &other) {
    // The copy is made before anything is freed, so running out of memory leaves this object
    // unchanged.
    MediaType copy(other);
    *this = std::move(copy);
  }
  return *this;
}

MediaType& MediaType::operator=(MediaType&& other) noexcept {
  if (this != &other) {
    clear();
    type_ = std::exchange(other.type_, AM_MEDIA_TYPE{});
  }
  return *this;
}

MediaType::~MediaType() { clear(); }

void MediaType::clear() {
  freeFormat(type_);
  type_ = AM_MEDIA_TYPE{};
}

// Replaces only the format block and its type. The new block is filled before the old one is
// freed, so bytes may point into the current format, and a failed allocation changes nothing. A
// size of 0 leaves no block.
void MediaType::setFormat(const GUID& formatType, const void* bytes, ULONG size) {
  BYTE* block = nullptr;
  if (size) {
    block = static_cast<BYTE*>(CoTaskMemAlloc(size));
    if (!block) throw std::bad_alloc();
    std::memcpy(block, bytes, size);
  }
  CoTaskMemFree(type_.pbFormat);
  type_.pbFormat = block;
  type_.cbFormat = size;
  type_.formattype = formatType;
}

// The pointer leads into the block this object owns and is valid until the format is replaced,
// cleared or moved away. A block larger than the header is accepted, since further data may follow
// it.
const VIDEOINFOHEADER* MediaType::videoInfo() const& {
  if (type_.formattype != FORMAT_VideoInfo || !type_.pbFormat || type_.cbFormat < sizeof(VIDEOINFOHEADER))
    return nullptr;
  return reinterpret_cast<const VIDEOINFOHEADER*>(type_.pbFormat);
}

const WAVEFORMATEX* MediaType::waveFormat() const& {
  if (type_.formattype != FORMAT_WaveFormatEx || !type_.pbFormat || type_.cbFormat < sizeof(WAVEFORMATEX))
    return nullptr;
  return reinterpret_cast<const WAVEFORMATEX*>(type_.pbFormat);
}

// A null GUID in the pattern accepts any value, so a pattern with only the major type set to video
// matches every video type. The format blocks are compared byte for byte, and only if the pattern
// names a format type and carries a block. Without a block, the format type alone decides.
bool MediaType::matches(const AM_MEDIA_TYPE& pattern) const {
  if (!isNullGuid(pattern.majortype) && pattern.majortype != type_.majortype) return false;
  if (!isNullGuid(pattern.subtype) && pattern.subtype != type_.subtype) return false;
  if (!isNullGuid(pattern.formattype)) {
    if (pattern.formattype != type_.formattype) return false;
    if (pattern.cbFormat && pattern.pbFormat) {
      if (pattern.cbFormat != type_.cbFormat || !type_.pbFormat ||
          std::memcmp(pattern.pbFormat, type_.pbFormat, pattern.cbFormat) != 0)
        return false;
    }
  }
  return true;
}

AM_MEDIA_TYPE* MediaType::createCopy() const { return CreateMediaType(&type_); }

// Rows are counted without padding. At 176x144 there are 25344 pixels, which gives 38016 bytes for
// I420, 76032 for RGB24 and 50688 for RGB565. A result of 0 means an unknown subtype or an empty
// size. The sides are widened before multiplying, so the product does not overflow an int.
size_t videoFrameBytes(const GUID& subtype, int width, int height) {
  if (width <= 0 || height <= 0) return 0;
  const size_t pixels = size_t(width) * size_t(height);
  if (subtype == MEDIASUBTYPE_I420) return pixels * 3 / 2;
  if (subtype == MEDIASUBTYPE_RGB24) return pixels * 3;
  if (subtype == MEDIASUBTYPE_RGB565) return pixels * 2;
  return 0;
}

MediaType MediaType::video(const GUID& subtype, int width, int height, REFERENCE_TIME frameTime) {
  MediaType result;
  const size_t bytes = videoFrameBytes(subtype, width, height);
  // For a subtype or size without a frame size, the caller gets a blank type with null GUIDs, not
  // an error.
  if (!bytes) return result;
  VIDEOINFOHEADER info{};
  info.rcSource = {0, 0, width, height};
  info.rcTarget = info.rcSource;
  info.AvgTimePerFrame = frameTime;
  BITMAPINFOHEADER& bmi = info.bmiHeader;
  bmi.biSize = sizeof(BITMAPINFOHEADER);
  bmi.biWidth = width;
  bmi.biPlanes = 1;
  bmi.biSizeImage = DWORD(bytes);
  if (subtype == MEDIASUBTYPE_I420) {
    bmi.biHeight = height;
    bmi.biBitCount = 12;
    bmi.biCompression = MAKEFOURCC('I', '4', '2', '0');
  } else if (subtype == MEDIASUBTYPE_RGB24) {
    // In a BITMAPINFOHEADER, a negative height means that the top row comes first. A reader of
    // biHeight has to take its absolute value for the RGB types.
    bmi.biHeight = -height;
    bmi.biBitCount = 24;
    bmi.biCompression = BI_RGB;
  } else {
    bmi.biHeight = -height;
    bmi.biBitCount = 16;
    bmi.biCompression = BI_BITFIELDS;
  }
  // I420 at 176x144 with a frame time of 400000 (25 frames a second) gives 38016 * 8 * 25 =
  // 7603200 bits a second. A frame time of 0 or less leaves the rate at 0 and avoids the division.
  if (frameTime > 0) info.dwBitRate = DWORD(double(bytes) * 8 * 10'000'000.0 / double(frameTime));
  result.type_.majortype = MEDIATYPE_Video;
  result.type_.subtype = subtype;
  result.type_.bFixedSizeSamples = TRUE;
  result.type_.bTemporalCompression = FALSE;
  result.type_.lSampleSize = ULONG(bytes);
  result.setFormat(FORMAT_VideoInfo, &info, sizeof(info));
  return result;
}

MediaType MediaType::audioPcm(DWORD samplesPerSecond, WORD channels, WORD bitsPerSample) {
  WAVEFORMATEX wave{};
  wave.wFormatTag = WAVE_FORMAT_PCM;
  wave.nChannels = channels;
  wave.nSamplesPerSec = samplesPerSecond;
  wave.wBitsPerSample = bitsPerSample;
  // The product is taken before the division by 8. 16-bit mono gives 2 bytes a block, and at 8000
  // samples a second that makes 16000 bytes a second.
  wave.nBlockAlign = WORD(channels * bitsPerSample / 8);
  wave.nAvgBytesPerSec = samplesPerSecond * wave.nBlockAlign;
  wave.cbSize = 0;
  MediaType result;
  result.type_.majortype = MEDIATYPE_Audio;
  result.type_.subtype = MEDIASUBTYPE_PCM;
  result.type_.bFixedSizeSamples = TRUE;
  result.type_.lSampleSize = wave.nBlockAlign;
  result.setFormat(FORMAT_WaveFormatEx, &wave, sizeof(wave));
  return result;
}

// The caller owns the result and frees it with CoTaskMemFree. It is null when memory runs out.
LPWSTR taskMemString(const std::u16string& text) {
  auto* copy = static_cast<WCHAR*>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
  if (!copy) return nullptr;
  std::memcpy(copy, text.data(), text.size() * sizeof(WCHAR));
  copy[text.size()] = 0;
  return copy;
}

void copyName(const std::u16string& text, WCHAR* buffer, size_t capacity) {
  if (!buffer || capacity == 0) return;
  // The capacity counts characters including the terminator. "capture" into a buffer of 4 becomes
  // "cap" and a zero.
  const size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
  std::memcpy(buffer, text.data(), n * sizeof(WCHAR));
  buffer[n] = 0;
}

}  // namespace kelo::dshow

extern "C" {

void WINAPI FreeMediaType(AM_MEDIA_TYPE& type) { kelo::dshow::freeFormat(type); }

// Frees the record as well as its contents, so it must come from CoTaskMemAlloc, as
// CreateMediaType's do. For a record on the stack or inside another object, use FreeMediaType.
void WINAPI DeleteMediaType(AM_MEDIA_TYPE* type) {
  if (!type) return;
  kelo::dshow::freeFormat(*type);
  CoTaskMemFree(type);
}

// The target is overwritten as if empty: a block or reference it already holds is not freed, so
// the caller must free it first.
HRESULT WINAPI CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source) {
  if (!target || !source) return E_POINTER;
  // Copying a record onto itself has to stop here, because copyInto clears the target's block
  // pointer before it reads the source's.
  if (target == source) return S_OK;
  return kelo::dshow::copyInto(*target, *source) ? S_OK : E_OUTOFMEMORY;
}

AM_MEDIA_TYPE* WINAPI CreateMediaType(const AM_MEDIA_TYPE* source) {
  if (!source) return nullptr;
  auto* type = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  if (!type) return nullptr;
  if (!kelo::dshow::copyInto(*type, *source)) {
    CoTaskMemFree(type);
    return nullptr;
  }
  return type;
}

}  // extern "C"
