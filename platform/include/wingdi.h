// GDI: device contexts, pens, brushes, fonts, bitmaps, shapes, text, blits, the
// display driver's escapes and display settings. Colours are COLORREF 0x00BBGGRR;
// the screen is 240 x 320 at 16 bits per pixel (RGB565) and 96 pixels per inch.
// DrawTextW and FillRect live here too, so that every drawing call has one home.
#pragma once

#include "windef.h"

// Stock objects (GetStockObject).
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define SYSTEM_FONT 13
#define DEFAULT_GUI_FONT 17

// Object types (GetObjectType, GetCurrentObject).
#define OBJ_PEN 1
#define OBJ_BRUSH 2
#define OBJ_DC 3
#define OBJ_FONT 6
#define OBJ_BITMAP 7
#define OBJ_MEMDC 10

// Pen styles.
#define PS_SOLID 0
#define PS_DASH 1
#define PS_NULL 5

// Brush styles.
#define BS_SOLID 0
#define BS_NULL 1
#define BS_HOLLOW BS_NULL

// Background modes.
#define TRANSPARENT 1
#define OPAQUE 2

// Polygon fill modes.
#define ALTERNATE 1
// Fills wherever the outline winds around a point a nonzero number of times. The centre of a
// five-pointed star drawn in one stroke is filled here and left empty under ALTERNATE.
#define WINDING 2

// Text alignment (SetTextAlign).
#define TA_NOUPDATECP 0
#define TA_UPDATECP 1
#define TA_LEFT 0
#define TA_RIGHT 2
// Contains the bit of TA_RIGHT, so mask with 6 and compare the result instead of testing one bit.
// TA_BASELINE contains TA_BOTTOM in the same way, under the mask 24.
#define TA_CENTER 6
#define TA_TOP 0
#define TA_BOTTOM 8
#define TA_BASELINE 24
// All bits set, which cannot be mistaken for an alignment: the flags above combine to at most 1 +
// 6 + 24 = 31.
#define GDI_ERROR 0xFFFFFFFFu

// ExtTextOutW options.
#define ETO_OPAQUE 0x0002
#define ETO_CLIPPED 0x0004
#define ETO_GLYPH_INDEX 0x0010
#define ETO_RTLREADING 0x0080
#define ETO_IGNORELANGUAGE 0x1000

// DrawTextW formats.
#define DT_TOP 0x00000000
// Zero, like DT_TOP: these are what applies when no other alignment flag is given, so they cannot
// be tested with &.
#define DT_LEFT 0x00000000
#define DT_CENTER 0x00000001
#define DT_RIGHT 0x00000002
// By GDI convention this and DT_BOTTOM take effect only together with DT_SINGLELINE.
#define DT_VCENTER 0x00000004
#define DT_BOTTOM 0x00000008
#define DT_WORDBREAK 0x00000010
#define DT_SINGLELINE 0x00000020
#define DT_EXPANDTABS 0x00000040
#define DT_TABSTOP 0x00000080
#define DT_NOCLIP 0x00000100
#define DT_EXTERNALLEADING 0x00000200
// Measures instead of drawing and writes the size needed back into the rectangle, which is why
// DrawTextW takes a rectangle it can change. Pass a copy if the original is still needed.
#define DT_CALCRECT 0x00000400
#define DT_NOPREFIX 0x00000800
#define DT_INTERNAL 0x00001000
#define DT_END_ELLIPSIS 0x00008000

// Raster operations (BitBlt, StretchBlt, PatBlt): any ternary ROP code works; these
// are the named ones.
#define SRCCOPY 0x00CC0020u
// Bits 16 to 23 of a code are a truth table, indexed by pattern * 4 + source * 2 + destination.
// Here 0xEE has every bit set except 0 and 4, the two cases where source and destination are both
// 0, so the result is source OR destination.
#define SRCPAINT 0x00EE0086u
#define SRCAND 0x008800C6u
#define SRCINVERT 0x00660046u
#define SRCERASE 0x00440328u
#define NOTSRCCOPY 0x00330008u
#define NOTSRCERASE 0x001100A6u
#define MERGECOPY 0x00C000CAu
#define MERGEPAINT 0x00BB0226u
// The table 0xF0 depends on the pattern alone. PatBlt has no source, so it needs codes of this
// kind, such as PATINVERT, DSTINVERT, BLACKNESS and WHITENESS.
#define PATCOPY 0x00F00021u
#define PATPAINT 0x00FB0A09u
#define PATINVERT 0x005A0049u
#define DSTINVERT 0x00550009u
#define BLACKNESS 0x00000042u
#define WHITENESS 0x00FF0062u

// GetDeviceCaps indices and values.
#define DRIVERVERSION 0
#define TECHNOLOGY 2
#define HORZSIZE 4
#define VERTSIZE 6
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define NUMBRUSHES 16
#define NUMPENS 18
#define NUMFONTS 22
#define NUMCOLORS 24
#define CLIPCAPS 36
#define RASTERCAPS 38
#define ASPECTX 40
#define ASPECTY 42
#define ASPECTXY 44
#define LOGPIXELSX 88
#define LOGPIXELSY 90
#define SIZEPALETTE 104
#define NUMRESERVED 106
#define COLORRES 108
// A value of TECHNOLOGY, not a DrawTextW format, although it shares the prefix and has the same
// number as DT_CENTER.
#define DT_RASDISPLAY 1
#define CP_RECTANGLE 1
// The RC_ values are bits of the RASTERCAPS answer; test them with &.
#define RC_BITBLT 0x0001
#define RC_BITMAP64 0x0008
#define RC_DI_BITMAP 0x0080
#define RC_DIBTODEV 0x0200
#define RC_STRETCHBLT 0x0800

// Font weights, character sets, qualities, pitch and family.
#define FW_DONTCARE 0
#define FW_THIN 100
#define FW_LIGHT 300
#define FW_NORMAL 400
#define FW_REGULAR 400
#define FW_MEDIUM 500
#define FW_SEMIBOLD 600
#define FW_BOLD 700
#define FW_HEAVY 900
#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define OUT_DEFAULT_PRECIS 0
#define CLIP_DEFAULT_PRECIS 0
#define DEFAULT_QUALITY 0
#define DRAFT_QUALITY 1
#define NONANTIALIASED_QUALITY 3
#define ANTIALIASED_QUALITY 4
#define CLEARTYPE_QUALITY 5
#define DEFAULT_PITCH 0
#define FIXED_PITCH 1
#define VARIABLE_PITCH 2
#define FF_DONTCARE 0x00
#define FF_SWISS 0x20
// By GDI convention the sense is inverted: the bit is set in tmPitchAndFamily when the font has
// variable pitch.
#define TMPF_FIXED_PITCH 0x01
#define TMPF_VECTOR 0x02
#define TMPF_TRUETYPE 0x04
#define LF_FACESIZE 32

// DIBs.
#define BI_RGB 0
// Needed for RGB565 pixels, with the masks 0xF800, 0x07E0 and 0x001F. A 16-bit DIB with BI_RGB has
// five bits per channel instead.
#define BI_BITFIELDS 3
#define DIB_RGB_COLORS 0
#define DIB_PAL_COLORS 1

// The top byte of a real COLORREF is 0, so this value differs from every colour, including white,
// 0x00FFFFFF.
#define CLR_INVALID 0xFFFFFFFFu

// Clip box results.
#define RGN_ERROR 0
// Success with an empty area. Only RGN_ERROR is zero, so a nonzero result does not mean there is
// anything to draw.
#define NULLREGION 1
#define SIMPLEREGION 2

// Escapes (ExtEscape).
#define QUERYESCSUPPORT 8

// Display settings (ChangeDisplaySettingsEx).
#define CCHDEVICENAME 32
#define CCHFORMNAME 32
// The DM_ bits go into dmFields and tell which members of DEVMODEW hold a meaningful value.
#define DM_BITSPERPEL 0x00040000
#define DM_PELSWIDTH 0x00080000
#define DM_PELSHEIGHT 0x00100000
#define DM_DISPLAYFLAGS 0x00200000
#define DM_DISPLAYFREQUENCY 0x00400000
#define DM_DISPLAYORIENTATION 0x00800000
#define DM_DISPLAYQUERYORIENTATION 0x01000000
#define DMDO_0 0
#define DMDO_90 1
#define DMDO_180 2
// The turned orientations are the bits 1, 2 and 4, so that a set fits in one number: 90 and 270
// degrees together are 5. DMDO_0 has no bit and cannot show in a set.
#define DMDO_270 4
#define CDS_UPDATEREGISTRY 0x00000001
#define CDS_TEST 0x00000002
#define CDS_VIDEOPARAMETERS 0x00000020
#define CDS_RESET 0x40000000
#define DISP_CHANGE_SUCCESSFUL 0
// Results are not a BOOL: success is 0, this one is positive and failures are negative. Compare
// with DISP_CHANGE_SUCCESSFUL.
#define DISP_CHANGE_RESTART 1
#define DISP_CHANGE_FAILED (-1)
#define DISP_CHANGE_BADMODE (-2)
#define DISP_CHANGE_NOTUPDATED (-3)
#define DISP_CHANGE_BADFLAGS (-4)
#define DISP_CHANGE_BADPARAM (-5)

// Clear the structure before filling it in. Zeros ask for the default height and any weight, but
// for ANSI_CHARSET, because DEFAULT_CHARSET is 1.
typedef struct tagLOGFONTW {
  LONG lfHeight;  // < 0: character height in pixels; > 0: cell height; 0: default
  LONG lfWidth;
  LONG lfEscapement;   // tenths of a degree, counter-clockwise
  LONG lfOrientation;  // kept; the escapement turns the text
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  // The 32 characters include the terminator, which leaves 31 for the name.
  WCHAR lfFaceName[LF_FACESIZE];
} LOGFONTW, *PLOGFONTW, *LPLOGFONTW;
typedef LOGFONTW LOGFONT;
typedef LOGFONTW* LPLOGFONT;

// tmHeight is ascent plus descent and already includes the internal leading. The external leading
// lies outside it, so lines are normally tmHeight + tmExternalLeading apart.
typedef struct tagTEXTMETRICW {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  WCHAR tmFirstChar;
  WCHAR tmLastChar;
  WCHAR tmDefaultChar;
  WCHAR tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
} TEXTMETRICW, *PTEXTMETRICW, *LPTEXTMETRICW;
typedef TEXTMETRICW TEXTMETRIC;
typedef TEXTMETRICW* LPTEXTMETRIC;

typedef struct tagLOGPEN {
  UINT lopnStyle;
  POINT lopnWidth;  // x is the width; y is unused
  COLORREF lopnColor;
} LOGPEN, *PLOGPEN, *LPLOGPEN;

typedef struct tagLOGBRUSH {
  UINT lbStyle;
  COLORREF lbColor;
  ULONG_PTR lbHatch;
} LOGBRUSH, *PLOGBRUSH, *LPLOGBRUSH;

typedef struct tagBITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  // Step from row to row by this value, not by width times pixel size. DIB rows are padded to 4
  // bytes: three 16-bit pixels take 6 bytes but the row takes 8.
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;  // DIB sections only
} BITMAP, *PBITMAP, *LPBITMAP;

// Blue comes first, the reverse of COLORREF, so copying one into the other as a number swaps red
// and blue.
typedef struct tagRGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
} RGBQUAD;

typedef struct tagBITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;  // > 0: bottom-up rows; < 0: top-down
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
} BITMAPINFOHEADER, *PBITMAPINFOHEADER, *LPBITMAPINFOHEADER;

// With BI_BITFIELDS the three colour masks follow the header in bmiColors.
typedef struct tagBITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  // Only the first entry is declared; allocate room for the rest. Three BI_BITFIELDS masks need 40
  // + 12 = 52 bytes, while sizeof(BITMAPINFO) is 44.
  RGBQUAD bmiColors[1];
} BITMAPINFO, *PBITMAPINFO, *LPBITMAPINFO;

#pragma pack(push, 2)
// Packing to 2 keeps bfSize at offset 2 and the header at the 14 bytes used in bitmap files.
// Natural alignment would insert two bytes after bfType and make it 16.
typedef struct tagBITMAPFILEHEADER {
  WORD bfType;
  DWORD bfSize;
  WORD bfReserved1;
  WORD bfReserved2;
  DWORD bfOffBits;
} BITMAPFILEHEADER, *PBITMAPFILEHEADER;
#pragma pack(pop)

typedef struct tagDIBSECTION {
  BITMAP dsBm;
  BITMAPINFOHEADER dsBmih;
  DWORD dsBitfields[3];
  HANDLE dshSection;
  DWORD dsOffset;
} DIBSECTION, *PDIBSECTION, *LPDIBSECTION;

typedef struct _devicemodeW {
  WCHAR dmDeviceName[CCHDEVICENAME];
  WORD dmSpecVersion;
  WORD dmDriverVersion;
  WORD dmSize;
  WORD dmDriverExtra;
  DWORD dmFields;
  short dmOrientation;
  short dmPaperSize;
  short dmPaperLength;
  short dmPaperWidth;
  short dmScale;
  short dmCopies;
  short dmDefaultSource;
  short dmPrintQuality;
  short dmColor;
  short dmDuplex;
  short dmYResolution;
  short dmTTOption;
  short dmCollate;
  WCHAR dmFormName[CCHFORMNAME];
  WORD dmLogPixels;
  DWORD dmBitsPerPel;
  DWORD dmPelsWidth;
  DWORD dmPelsHeight;
  DWORD dmDisplayFlags;
  DWORD dmDisplayFrequency;
  DWORD dmDisplayOrientation;  // DMDO_*; a DM_DISPLAYQUERYORIENTATION test answers the supported set
} DEVMODEW, *PDEVMODEW, *LPDEVMODEW;
typedef DEVMODEW DEVMODE;
typedef DEVMODEW* LPDEVMODE;
// The members add up without padding: 72 bytes before dmFields, 4 for it, 26 for the thirteen
// shorts, 64 for the form name, 2 for dmLogPixels and 24 for the last six DWORDs. A changed member
// type that alters the sum stops the build.
static_assert(sizeof(DEVMODEW) == 192, "DEVMODEW keeps the phone's 192-byte layout");

// Objects.
KELO_API HGDIOBJ WINAPI GetStockObject(int object);
KELO_API HBRUSH WINAPI CreateSolidBrush(COLORREF colour);
KELO_API HPEN WINAPI CreatePen(int style, int width, COLORREF colour);
KELO_API HFONT WINAPI CreateFontIndirectW(const LOGFONTW* font);
KELO_API int WINAPI GetObjectW(HGDIOBJ object, int size, LPVOID buffer);
KELO_API DWORD WINAPI GetObjectType(HGDIOBJ object);
// Returns the object that was selected before. Keep it and select it back before deleting your own
// object or the DC.
KELO_API HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ object);
KELO_API BOOL WINAPI DeleteObject(HGDIOBJ object);
KELO_API HGDIOBJ WINAPI GetCurrentObject(HDC dc, UINT type);

// Device contexts and bitmaps.
KELO_API HDC WINAPI CreateCompatibleDC(HDC dc);
KELO_API BOOL WINAPI DeleteDC(HDC dc);
KELO_API HBITMAP WINAPI CreateCompatibleBitmap(HDC dc, int width, int height);
KELO_API HBITMAP WINAPI CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
// Stores the address of the pixels in *bits. That memory belongs to the bitmap and goes away with
// DeleteObject. At 240 x 320 and 16 bits a row is 480 bytes and the whole image 153600.
KELO_API HBITMAP WINAPI CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                                         DWORD offset);
KELO_API int WINAPI GetDeviceCaps(HDC dc, int index);
KELO_API int WINAPI GetClipBox(HDC dc, LPRECT rect);

// Attributes.
KELO_API int WINAPI SetBkMode(HDC dc, int mode);
KELO_API int WINAPI GetBkMode(HDC dc);
KELO_API COLORREF WINAPI SetBkColor(HDC dc, COLORREF colour);
KELO_API COLORREF WINAPI GetBkColor(HDC dc);
KELO_API COLORREF WINAPI SetTextColor(HDC dc, COLORREF colour);
KELO_API COLORREF WINAPI GetTextColor(HDC dc);
KELO_API UINT WINAPI SetTextAlign(HDC dc, UINT align);
KELO_API UINT WINAPI GetTextAlign(HDC dc);
KELO_API int WINAPI SetPolyFillMode(HDC dc, int mode);
KELO_API int WINAPI GetPolyFillMode(HDC dc);

// Pixels, blits and shapes.
KELO_API COLORREF WINAPI GetPixel(HDC dc, int x, int y);
// An RGB565 surface keeps five or six bits per channel, so a colour read back may differ from the
// one passed in.
KELO_API COLORREF WINAPI SetPixel(HDC dc, int x, int y, COLORREF colour);
KELO_API BOOL WINAPI PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);
KELO_API BOOL WINAPI BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
                            DWORD rop);
KELO_API BOOL WINAPI StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
                                int sourceWidth, int sourceHeight, DWORD rop);
// Copies every source pixel except those of the key colour. TransparentImage also
// takes an HBITMAP as its source.
KELO_API BOOL WINAPI TransparentBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX,
                                    int sourceY, int sourceWidth, int sourceHeight, UINT key);
// HANDLE is void*, so an HDC or an HBITMAP fits without a cast, and the compiler cannot catch a
// wrong kind of handle.
KELO_API BOOL WINAPI TransparentImage(HDC dest, int x, int y, int width, int height, HANDLE source, int sourceX,
                                      int sourceY, int sourceWidth, int sourceHeight, COLORREF key);
KELO_API int WINAPI FillRect(HDC dc, const RECT* rect, HBRUSH brush);
// Draws the outline with the selected pen and fills with the selected brush, unlike FillRect,
// which is given its brush.
KELO_API BOOL WINAPI Rectangle(HDC dc, int left, int top, int right, int bottom);
KELO_API BOOL WINAPI Ellipse(HDC dc, int left, int top, int right, int bottom);
KELO_API BOOL WINAPI Polygon(HDC dc, const POINT* points, int count);
// Neither closes the figure nor fills it; Polygon does both.
KELO_API BOOL WINAPI Polyline(HDC dc, const POINT* points, int count);
KELO_API BOOL WINAPI MoveToEx(HDC dc, int x, int y, LPPOINT previous);
// Starts at the current position, which MoveToEx sets, and leaves it at the end point. By GDI
// convention the end pixel itself is not drawn.
KELO_API BOOL WINAPI LineTo(HDC dc, int x, int y);

// Text.
KELO_API int WINAPI DrawTextW(HDC dc, LPCWSTR text, int length, LPRECT rect, UINT format);
KELO_API BOOL WINAPI ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT length,
                                 const INT* advances);
KELO_API BOOL WINAPI GetTextExtentPoint32W(HDC dc, LPCWSTR text, int length, LPSIZE size);
// Finds how much text fits a width. With characters 7 pixels wide and maxExtent 15, fit becomes 2
// and extents starts with the running widths 7 and 14. Give extents room for length entries.
KELO_API BOOL WINAPI GetTextExtentExPointW(HDC dc, LPCWSTR text, int length, int maxExtent, LPINT fit,
                                           LPINT extents, LPSIZE size);
KELO_API BOOL WINAPI GetTextMetricsW(HDC dc, LPTEXTMETRICW metrics);

// The display driver.
KELO_API int WINAPI ExtEscape(HDC dc, int escape, int inputSize, LPCSTR input, int outputSize, LPSTR output);
KELO_API LONG WINAPI ChangeDisplaySettingsExW(LPCWSTR device, LPDEVMODEW mode, HWND window, DWORD flags,
                                              LPVOID parameter);

#define CreateFontIndirect CreateFontIndirectW
// A plain macro, so it also renames any method called GetObject in code that includes this header.
#define GetObject GetObjectW
#define DrawText DrawTextW
#define ExtTextOut ExtTextOutW
#define GetTextExtentPoint32 GetTextExtentPoint32W
#define GetTextExtentExPoint GetTextExtentExPointW
#define GetTextMetrics GetTextMetricsW
#define ChangeDisplaySettingsEx ChangeDisplaySettingsExW
