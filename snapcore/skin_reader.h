// Reading the skin file "CameraUI.cui" and the frame file "CameraFrame.cfr" from
// an open stream (a file, or a byte buffer through fmemopen).
//
// Both files are little-endian: an 8-character magic, a 16-bit word, then (skin)
// a directory of 8-byte entries {width, height, offset} from byte 10, or (frames)
// records of a 9600-byte mask and 76800 pixel words, back to back from byte 10.
#pragma once

#include <windows.h>

#include <cstdio>

namespace skin {

inline constexpr int kFrameWidth = 320;
inline constexpr int kFrameHeight = 240;
inline constexpr int kFrameMaskBytes = kFrameWidth * kFrameHeight / 8;
inline constexpr int kFramePixelCount = kFrameWidth * kFrameHeight;

// The magic "CameraUI" and the version word; E_FAIL when either is missing.
HRESULT ReadSkinHeader(FILE* file, WORD* version);
// Bitmap `number`: *pixels receives a new[] buffer of width x height RGB565
// words. E_FAIL when the entry or its pixels are not in the file (the stream
// is then at an undefined place), E_OUTOFMEMORY when no buffer can be had.
HRESULT ReadSkinBitmap(FILE* file, int number, int* width, int* height, WORD** pixels);
// The first n pixels of each row of bitmap `number`, height rows of n.
// E_OUTOFMEMORY when the bitmap is narrower than n.
HRESULT ReadSkinBitmapPart(FILE* file, int number, int* width, int* height, int n, WORD** pixels);
// Frame n (1..) after the magic "CamFrame" and its word: kFrameMaskBytes of mask
// and kFramePixelCount pixel words, into the caller's buffers, which are
// written only when the whole record was read.
HRESULT ReadPhotoFrame(FILE* file, int n, BYTE* mask, WORD* pixels);

}  // namespace skin
