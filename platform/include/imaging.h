// The Imaging API: decoding pictures into images and bitmaps.
#pragma once

#include "unknwn.h"
#include "wingdi.h"

typedef DWORD PixelFormatID;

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
