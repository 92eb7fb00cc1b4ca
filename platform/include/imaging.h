// The Imaging API: decoding pictures into images and bitmaps.
#pragma once

#include "unknwn.h"
#include "wingdi.h"

typedef DWORD PixelFormatID;

// Pixel formats: the index in the low byte, the bits per pixel in the second,
// the property flags above. Rows are stored with the leftmost pixel first; the
// 24- and 32-bit formats hold their bytes blue, green, red (, alpha).
#define PixelFormatIndexed 0x00010000
#define PixelFormatGDI 0x00020000
#define PixelFormatAlpha 0x00040000
#define PixelFormatPAlpha 0x00080000
#define PixelFormatExtended 0x00100000
#define PixelFormatCanonical 0x00200000
#define PixelFormatUndefined 0
#define PixelFormatDontCare 0
#define PixelFormat16bppRGB555 (5 | (16 << 8) | PixelFormatGDI)
#define PixelFormat16bppRGB565 (6 | (16 << 8) | PixelFormatGDI)
#define PixelFormat24bppRGB (8 | (24 << 8) | PixelFormatGDI)
#define PixelFormat32bppRGB (9 | (32 << 8) | PixelFormatGDI)
#define PixelFormat32bppARGB (10 | (32 << 8) | PixelFormatAlpha | PixelFormatGDI | PixelFormatCanonical)
#define GetPixelFormatSize(format) (((format) >> 8) & 0xFF)
#define IsAlphaPixelFormat(format) (((format) & PixelFormatAlpha) != 0)

// ImageInfo::Flags and IImage::SetImageFlags.
enum ImageFlags {
  ImageFlagsNone = 0,
  ImageFlagsScalable = 0x0001,
  ImageFlagsHasAlpha = 0x0002,
  ImageFlagsHasTranslucent = 0x0004,
  ImageFlagsPartiallyScalable = 0x0008,
  ImageFlagsColorSpaceRGB = 0x0010,
  ImageFlagsColorSpaceCMYK = 0x0020,
  ImageFlagsColorSpaceGRAY = 0x0040,
  ImageFlagsColorSpaceYCBCR = 0x0080,
  ImageFlagsColorSpaceYCCK = 0x0100,
  ImageFlagsHasRealDPI = 0x1000,
  ImageFlagsHasRealPixelSize = 0x2000,
  ImageFlagsReadOnly = 0x00010000,
  ImageFlagsCaching = 0x00020000,
};

// IBitmapImage::LockBits flags.
enum ImageLockMode {
  ImageLockModeRead = 0x0001,
  ImageLockModeWrite = 0x0002,
  ImageLockModeUserInputBuf = 0x0004,
};

// IImagingFactory::CreateImageFromBuffer: what becomes of the caller's buffer.
// The factory always keeps a copy of its own, so the buffer may go at once.
enum BufferDisposalFlag {
  BufferDisposalFlagNone = 0,
  BufferDisposalFlagGlobalFree,
  BufferDisposalFlagCoTaskMemFree,
  BufferDisposalFlagUnmapView,
};

enum InterpolationHint {
  InterpolationHintDefault = 0,
  InterpolationHintNearestNeighbor,
  InterpolationHintBilinear,
  InterpolationHintAveraging,
  InterpolationHintBicubic,
};

struct ImageInfo {
  GUID RawDataFormat;
  PixelFormatID PixelFormat;
  UINT Width;
  UINT Height;
  UINT TileWidth;
  UINT TileHeight;
  double Xdpi;
  double Ydpi;
  UINT Flags;
};

struct BitmapData {
  UINT Width;
  UINT Height;
  LONG Stride;
  PixelFormatID PixelFormat;
  void* Scan0;
  UINT_PTR Reserved;
};

// A picture. GetPhysicalDimension gives its size in 0.01 mm. Draw scales the
// whole picture, or the part that source selects (in 0.01 mm from its top-left
// corner; null for all of it), into destination (logical units of the DC),
// clipped by the DC. GetThumbnail gives a bitmap of the picture scaled to the
// size asked (0 x 0: 120 x 120).
struct IImage : IUnknown {
  virtual HRESULT GetPhysicalDimension(SIZE* size) = 0;
  virtual HRESULT GetImageInfo(ImageInfo* info) = 0;
  virtual HRESULT SetImageFlags(UINT flags) = 0;
  virtual HRESULT Draw(HDC dc, const RECT* destination, const RECT* source) = 0;
  virtual HRESULT PushIntoSink(IUnknown* sink) = 0;
  virtual HRESULT GetThumbnail(UINT width, UINT height, IImage** thumbnail) = 0;

 protected:
  ~IImage() = default;
};

struct IBitmapImage : IUnknown {
  virtual HRESULT GetSize(SIZE* size) = 0;
  virtual HRESULT GetPixelFormatID(PixelFormatID* format) = 0;
  virtual HRESULT LockBits(const RECT* rect, UINT flags, PixelFormatID format, BitmapData* data) = 0;
  virtual HRESULT UnlockBits(const BitmapData* data) = 0;

 protected:
  ~IBitmapImage() = default;
};

struct IImagingFactory : IUnknown {
  virtual HRESULT CreateImageFromStream(IUnknown* stream, IImage** image) = 0;
  virtual HRESULT CreateImageFromFile(const WCHAR* fileName, IImage** image) = 0;
  virtual HRESULT CreateImageFromBuffer(const void* buffer, UINT size, UINT flags, IImage** image) = 0;
  virtual HRESULT CreateNewBitmap(UINT width, UINT height, PixelFormatID format, IBitmapImage** bitmap) = 0;
  virtual HRESULT CreateBitmapFromImage(IImage* image, UINT width, UINT height, PixelFormatID format,
                                        InterpolationHint hints, IBitmapImage** bitmap) = 0;

 protected:
  ~IImagingFactory() = default;
};

inline constexpr CLSID CLSID_ImagingFactory = {
    0x327ABDA8, 0x072B, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
inline constexpr IID IID_IImagingFactory = {
    0x327ABDA7, 0x072B, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
inline constexpr IID IID_IImage = {0x327ABDA9, 0x072B, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
inline constexpr IID IID_IBitmapImage = {
    0x327ABDAA, 0x072B, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};

// ImageInfo::RawDataFormat: what an image was decoded from.
inline constexpr GUID ImageFormatMemoryBMP = {
    0xB96B3CAA, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
inline constexpr GUID ImageFormatBMP = {0xB96B3CAB, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
inline constexpr GUID ImageFormatJPEG = {
    0xB96B3CAE, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
