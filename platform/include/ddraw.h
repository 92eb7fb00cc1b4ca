// DirectDraw: the display's primary surface and off-screen surfaces in the
// display's pixel format (16-bit RGB565), locked for direct pixel access, drawn
// with GDI through a surface DC, and filled or copied with Blt.
//
// Records keep their published layouts with the host's natural pointer size.
// Every record a call reads or fills carries its own size in dwSize, which must
// be sizeof the record.
#pragma once

#include "unknwn.h"
#include "wingdi.h"

// --- Results -----------------------------------------------------------------

#define DD_OK S_OK
#define DD_FALSE S_FALSE
#define MAKE_DDHRESULT(code) MAKE_HRESULT(1, 0x876, code)

#define DDERR_GENERIC E_FAIL
#define DDERR_INVALIDPARAMS E_INVALIDARG
#define DDERR_OUTOFMEMORY E_OUTOFMEMORY
#define DDERR_UNSUPPORTED E_NOTIMPL
#define DDERR_INVALIDCAPS MAKE_DDHRESULT(100)
#define DDERR_INVALIDOBJECT MAKE_DDHRESULT(130)
#define DDERR_INVALIDPIXELFORMAT MAKE_DDHRESULT(145)
#define DDERR_INVALIDRECT MAKE_DDHRESULT(150)
#define DDERR_NOCOOPERATIVELEVELSET MAKE_DDHRESULT(212)
#define DDERR_OUTOFVIDEOMEMORY MAKE_DDHRESULT(380)
#define DDERR_SURFACEBUSY MAKE_DDHRESULT(430)
#define DDERR_SURFACELOST MAKE_DDHRESULT(450)
#define DDERR_NOTLOCKED MAKE_DDHRESULT(584)
#define DDERR_NODC MAKE_DDHRESULT(602)
#define DDERR_DCALREADYCREATED MAKE_DDHRESULT(620)

// --- Records -----------------------------------------------------------------

typedef struct _DDCOLORKEY {
  DWORD dwColorSpaceLowValue;
  DWORD dwColorSpaceHighValue;
} DDCOLORKEY, *LPDDCOLORKEY;

typedef struct _DDSCAPS {
  DWORD dwCaps;
} DDSCAPS, *LPDDSCAPS;

typedef struct _DDPIXELFORMAT {
  DWORD dwSize;
  DWORD dwFlags;  // DDPF_*
  DWORD dwFourCC;
  union {
    DWORD dwRGBBitCount;
    DWORD dwYUVBitCount;
    DWORD dwAlphaBitDepth;
  };
  union {
    DWORD dwRBitMask;
    DWORD dwYBitMask;
  };
  union {
    DWORD dwGBitMask;
    DWORD dwUBitMask;
  };
  union {
    DWORD dwBBitMask;
    DWORD dwVBitMask;
  };
  union {
    DWORD dwRGBAlphaBitMask;
    DWORD dwYUVAlphaBitMask;
  };
} DDPIXELFORMAT, *LPDDPIXELFORMAT;

typedef struct _DDSURFACEDESC {
  DWORD dwSize;
  DWORD dwFlags;  // DDSD_*: which of the fields below are valid
  DWORD dwHeight;
  DWORD dwWidth;
  LONG lPitch;   // bytes from one row to the next
  LONG lXPitch;  // bytes from one pixel to the next
  DWORD dwBackBufferCount;
  DWORD dwRefreshRate;
  LPVOID lpSurface;  // Lock: the first byte of the locked rectangle
  DDCOLORKEY ddckCKDestOverlay;
  DDCOLORKEY ddckCKDestBlt;
  DDCOLORKEY ddckCKSrcOverlay;
  DDCOLORKEY ddckCKSrcBlt;
  DDPIXELFORMAT ddpfPixelFormat;
  DDSCAPS ddsCaps;
  DWORD dwSurfaceSize;  // bytes of pixel memory
} DDSURFACEDESC, *LPDDSURFACEDESC;

typedef struct _DDBLTFX {
  DWORD dwSize;
  DWORD dwROP;
  DWORD dwFillColor;  // DDBLT_COLORFILL: the pixel value in the surface's format
  DDCOLORKEY ddckDestColorkey;
  DDCOLORKEY ddckSrcColorkey;  // DDBLT_KEYSRCOVERRIDE: source pixels of this value are skipped
} DDBLTFX, *LPDDBLTFX;

// DDSURFACEDESC.dwFlags
#define DDSD_CAPS 0x00000001
#define DDSD_HEIGHT 0x00000002
#define DDSD_WIDTH 0x00000004
#define DDSD_PITCH 0x00000008
#define DDSD_XPITCH 0x00000010
#define DDSD_BACKBUFFERCOUNT 0x00000020
#define DDSD_LPSURFACE 0x00000800
#define DDSD_PIXELFORMAT 0x00001000
#define DDSD_CKDESTOVERLAY 0x00002000
#define DDSD_CKDESTBLT 0x00004000
#define DDSD_CKSRCOVERLAY 0x00008000
#define DDSD_CKSRCBLT 0x00010000
#define DDSD_REFRESHRATE 0x00040000
#define DDSD_SURFACESIZE 0x00080000

// DDSCAPS.dwCaps
#define DDSCAPS_BACKBUFFER 0x00000004
#define DDSCAPS_FLIP 0x00000010
#define DDSCAPS_FRONTBUFFER 0x00000020
#define DDSCAPS_OFFSCREENPLAIN 0x00000040
#define DDSCAPS_OVERLAY 0x00000080
#define DDSCAPS_PRIMARYSURFACE 0x00000200
#define DDSCAPS_SYSTEMMEMORY 0x00000800
#define DDSCAPS_VIDEOMEMORY 0x00004000

// DDPIXELFORMAT.dwFlags
#define DDPF_ALPHAPIXELS 0x00000001
#define DDPF_FOURCC 0x00000004
#define DDPF_PALETTEINDEXED8 0x00000020
#define DDPF_RGB 0x00000040

// IDirectDrawSurface::Lock
#define DDLOCK_WAIT 0x00000001  // wait while another thread holds the surface
#define DDLOCK_WAITNOTBUSY 0x00000008
#define DDLOCK_READONLY 0x00000010
#define DDLOCK_WRITEONLY 0x00000020
#define DDLOCK_DISCARD 0x00002000

// IDirectDrawSurface::Blt
#define DDBLT_COLORFILL 0x00000400
#define DDBLT_KEYSRCOVERRIDE 0x00010000
#define DDBLT_WAITNOTBUSY 0x00800000
#define DDBLT_WAIT 0x01000000  // wait while another thread holds either surface

// IDirectDraw::SetCooperativeLevel
#define DDSCL_NORMAL 0x00000000
#define DDSCL_FULLSCREEN 0x00000001
#define DDSCL_EXCLUSIVE 0x00000010

// --- Interfaces --------------------------------------------------------------

struct IDirectDrawSurface;
struct IDirectDrawClipper;
struct IDirectDrawPalette;
typedef IDirectDrawSurface* LPDIRECTDRAWSURFACE;
typedef IDirectDrawClipper* LPDIRECTDRAWCLIPPER;
typedef IDirectDrawPalette* LPDIRECTDRAWPALETTE;

inline constexpr IID IID_IDirectDraw = {0x6C14DB80, 0xA733, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
inline constexpr IID IID_IDirectDrawSurface = {
    0x6C14DB81, 0xA733, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};

// A surface: a rectangle of pixels. A surface is held by one caller at a time,
// between Lock and Unlock or between GetDC and ReleaseDC, and by Blt for the
// length of the copy; another thread asking meanwhile waits with the WAIT flags
// and gets DDERR_SURFACEBUSY without them; the holder itself always gets
// DDERR_SURFACEBUSY. Unlock and ReleaseDC come from the thread that locked. After
// a display mode change (an orientation change) Lock, Blt, GetDC and IsLost
// answer DDERR_SURFACELOST until Restore; the pixels are kept.
struct IDirectDrawSurface : IUnknown {
  virtual HRESULT Blt(LPRECT destRect, LPDIRECTDRAWSURFACE source, LPRECT sourceRect, DWORD flags,
                      LPDDBLTFX effects) = 0;
  virtual HRESULT Flip(LPDIRECTDRAWSURFACE target, DWORD flags) = 0;
  virtual HRESULT GetBltStatus(DWORD flags) = 0;
  virtual HRESULT GetCaps(LPDDSCAPS caps) = 0;
  virtual HRESULT GetClipper(LPDIRECTDRAWCLIPPER* clipper) = 0;
  virtual HRESULT GetColorKey(DWORD flags, LPDDCOLORKEY key) = 0;
  virtual HRESULT GetDC(HDC* dc) = 0;
  virtual HRESULT GetFlipStatus(DWORD flags) = 0;
  virtual HRESULT GetPalette(LPDIRECTDRAWPALETTE* palette) = 0;
  virtual HRESULT GetPixelFormat(LPDDPIXELFORMAT format) = 0;
  virtual HRESULT GetSurfaceDesc(LPDDSURFACEDESC desc) = 0;
  virtual HRESULT IsLost() = 0;
  // rect null locks the whole surface; event must be null.
  virtual HRESULT Lock(LPRECT rect, LPDDSURFACEDESC desc, DWORD flags, HANDLE event) = 0;
  virtual HRESULT ReleaseDC(HDC dc) = 0;
  virtual HRESULT Restore() = 0;
  virtual HRESULT SetClipper(LPDIRECTDRAWCLIPPER clipper) = 0;
  virtual HRESULT SetColorKey(DWORD flags, LPDDCOLORKEY key) = 0;
  virtual HRESULT SetPalette(LPDIRECTDRAWPALETTE palette) = 0;
  virtual HRESULT Unlock(LPRECT rect) = 0;

 protected:
  ~IDirectDrawSurface() = default;
};

// The DirectDraw object of the calling thread's phone. Surfaces keep the object
// they came from alive, so releasing it while surfaces remain is safe.
struct IDirectDraw : IUnknown {
  virtual HRESULT CreateClipper(DWORD flags, LPDIRECTDRAWCLIPPER* clipper, IUnknown* outer) = 0;
  // A primary surface (DDSD_CAPS with DDSCAPS_PRIMARYSURFACE) shows the panel's
  // frame buffer; any other surface needs DDSD_WIDTH and DDSD_HEIGHT and lives in
  // system memory with rows exactly width pixels apart.
  virtual HRESULT CreateSurface(LPDDSURFACEDESC desc, LPDIRECTDRAWSURFACE* surface, IUnknown* outer) = 0;
  virtual HRESULT FlipToGDISurface() = 0;
  virtual HRESULT GetDisplayMode(LPDDSURFACEDESC desc) = 0;
  virtual HRESULT GetGDISurface(LPDIRECTDRAWSURFACE* surface) = 0;
  virtual HRESULT RestoreDisplayMode() = 0;
  // window may be null; it must otherwise be a window. Needed before CreateSurface.
  virtual HRESULT SetCooperativeLevel(HWND window, DWORD flags) = 0;
  virtual HRESULT SetDisplayMode(DWORD width, DWORD height, DWORD bitsPerPixel, DWORD refreshRate,
                                 DWORD flags) = 0;
  virtual HRESULT WaitForVerticalBlank(DWORD flags, HANDLE event) = 0;

 protected:
  ~IDirectDraw() = default;
};
typedef IDirectDraw* LPDIRECTDRAW;

// driver must be null (the display driver). outer must be null.
KELO_API HRESULT WINAPI DirectDrawCreate(GUID* driver, LPDIRECTDRAW* directDraw, IUnknown* outer);
