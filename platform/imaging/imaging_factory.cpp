/*
 * Creates images and bitmaps through the IImagingFactory interface and registers the class that
 * serves it. Files and buffers both end as a byte vector handed to Image::create, which reads the
 * header and keeps the bytes from then on. New bitmaps start from a fresh PixelBuffer, while
 * bitmaps made from an image go through its ImageSource. The calls null the caller's output
 * pointer before they do any work, so it is null after a failure.
 */
#include "imaging/imaging_factory.h"

#include <new>
#include <string_view>
#include <vector>

#include "com/class_registry.h"
#include "com/com_object.h"
#include "files/file_object.h"
#include "files/file_system.h"
#include "imaging/bitmap_image.h"
#include "imaging/image.h"
#include "imaging/image_source.h"
#include "kernel/thread_context.h"
#include "phone/phone.h"
#include "fileapi.h"

namespace kelo::imaging {

namespace {

// The whole of a phone file. Opened for reading with others allowed only to
// read, so a picture that is still being written is refused rather than read torn.
HRESULT readFile(std::u16string_view path, std::vector<uint8_t>& bytes) {
  // Paths are resolved in the calling thread's phone, so a thread without one cannot read files.
  Phone* phone = currentPhone();
  if (!phone) return E_FAIL;
  OpenRequest request;
  request.access = GENERIC_READ;
  request.share = FILE_SHARE_READ;
  request.disposition = OPEN_EXISTING;
  FileResult<OpenedFile> opened = phone->files().openFile(path, request);
  if (!opened) return HRESULT_FROM_WIN32(opened.error());
  FileObject& file = *opened->file;
  FileResult<uint64_t> size = file.size();
  if (!size) return HRESULT_FROM_WIN32(size.error());
  // Tested before the size is narrowed to size_t and before memory is taken for it.
  if (*size > kMaxFileBytes) return E_OUTOFMEMORY;
  try {
    bytes.resize(static_cast<size_t>(*size));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  size_t at = 0;
  while (at < bytes.size()) {
    DWORD done = 0;
    // A read may return fewer bytes than asked; the loop goes on from at until the buffer is full
    // or the file ends.
    const DWORD error = file.read(&bytes[at], static_cast<DWORD>(bytes.size() - at), done);
    if (error != ERROR_SUCCESS) return HRESULT_FROM_WIN32(error);
    if (done == 0) break;  // the file got shorter meanwhile
    at += done;
  }
  // Cuts off the zero bytes that were never read: if 600 of 1000 bytes came, 600 remain and the
  // decoders see the true end.
  bytes.resize(at);
  return S_OK;
}

class ImagingFactory final : public SingleInterfaceObject<IImagingFactory, IID_IImagingFactory> {
 public:

  HRESULT CreateImageFromStream(IUnknown*, IImage** image) override {
    if (image) *image = nullptr;
    logNotImplemented("IImagingFactory::CreateImageFromStream");
    return E_NOTIMPL;
  }

  HRESULT CreateImageFromFile(const WCHAR* fileName, IImage** image) override {
    if (!image) return E_POINTER;
    *image = nullptr;
    if (!fileName) return E_INVALIDARG;
    std::vector<uint8_t> bytes;
    const HRESULT result = readFile(fileName, bytes);
    if (FAILED(result)) return result;
    // An empty file also gets here and fails in readHeader with kNotAPicture.
    return Image::create(std::move(bytes), image);
  }

  HRESULT CreateImageFromBuffer(const void* buffer, UINT size, UINT flags, IImage** image) override {
    if (!image) return E_POINTER;
    *image = nullptr;
    if (!buffer || size == 0) return E_INVALIDARG;
    if (flags != BufferDisposalFlagNone) {
      // Taking over the caller's buffer is not implemented; it stays the caller's.
      logNotImplemented("IImagingFactory::CreateImageFromBuffer with a disposal flag");
      return E_NOTIMPL;
    }
    if (size > kMaxFileBytes) return E_OUTOFMEMORY;
    std::vector<uint8_t> bytes;
    try {
      const auto* begin = static_cast<const uint8_t*>(buffer);
      // The image works on its own copy, so the caller may free or change the buffer once this
      // returns.
      bytes.assign(begin, begin + size);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return Image::create(std::move(bytes), image);
  }

  HRESULT CreateNewBitmap(UINT width, UINT height, PixelFormatID format, IBitmapImage** bitmap) override {
    if (!bitmap) return E_POINTER;
    *bitmap = nullptr;
    if (width == 0 || height == 0 || !supportedFormat(format)) return E_INVALIDARG;
    if (!sizeAllowed(width, height)) return E_OUTOFMEMORY;
    try {
      *bitmap = BitmapImage::create(std::make_unique<PixelBuffer>(width, height, format));
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    // The catch covers the pixel memory; a null from create is reported the same way.
    return *bitmap ? S_OK : E_OUTOFMEMORY;
  }

  HRESULT CreateBitmapFromImage(IImage* image, UINT width, UINT height, PixelFormatID format,
                                InterpolationHint hints, IBitmapImage** bitmap) override {
    if (!bitmap) return E_POINTER;
    *bitmap = nullptr;
    if (!image) return E_POINTER;
    ImageSource* source = imageSourceOf(image);
    if (!source) {
      // Pictures of other implementations would have to be pushed through an
      // image sink, which this platform does not have.
      logNotImplemented("IImagingFactory::CreateBitmapFromImage of a foreign image");
      return E_NOTIMPL;
    }
    const HRESULT result = createBitmapFrom(*source, width, height, format, hints, bitmap);
    // imageSourceOf added a reference, which must be given back on success and failure alike.
    source->Release();
    return result;
  }

 private:
  ~ImagingFactory() override = default;
};

}  // namespace

IImagingFactory* createImagingFactory() { return new (std::nothrow) ImagingFactory; }

bool registerImagingFactory(Phone& phone) {
  return registerClass(phone, CLSID_ImagingFactory, [](REFIID iid, void** object) {
    IImagingFactory* factory = createImagingFactory();
    if (!factory) return E_OUTOFMEMORY;
    // On success the caller's reference outlives the Release below; on failure that Release drops
    // the last one and the factory goes away.
    const HRESULT result = factory->QueryInterface(iid, object);
    factory->Release();
    return result;
  });
}

}  // namespace kelo::imaging
