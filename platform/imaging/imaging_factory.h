// The imaging factory (CLSID_ImagingFactory): images from picture files and
// buffers, new bitmaps, and bitmaps scaled from images. Files are phone paths,
// read through the phone's file system of the calling thread.
#pragma once

#include "imaging.h"

namespace kelo {

class Phone;

namespace imaging {

// The largest picture file or buffer the factory reads; larger ones fail with
// E_OUTOFMEMORY.
inline constexpr uint64_t kMaxFileBytes = 64ull * 1024 * 1024;

// Registers CLSID_ImagingFactory as a built-in COM class of the phone; false
// when it is registered already.
bool registerImagingFactory(Phone& phone);

// A new factory with one reference (what CoCreateInstance hands out).
IImagingFactory* createImagingFactory();

}  // namespace imaging
}  // namespace kelo
