/*
 * Turns frames arriving on one input pin into picture files and reports the outcome. Connecting
 * the pin fixes the frame size, and the control methods fill one settings block under the filter's
 * lock. An arriving frame works from its own copy of that block: sound, window message, encoding
 * and saving, then a graph event. The result goes back through the pin to whoever delivered the
 * frame.
 */
#include "dshow/still/still_filter.h"

#include <cstring>
#include <string>

#include "audio/audio_service.h"
#include "com/class_registry.h"
#include "debug/debug_log.h"
#include "dshow/components.h"
#include "dshow/filter_graph.h"
#include "mmsystem.h"
#include "phone/phone.h"
#include "strings/unicode.h"
#include "user/window_manager.h"

namespace kelo::dshow {

namespace {

// Paths as the platform takes them: a terminated text shorter than MAX_PATH.
HRESULT copyPath(LPCWSTR path, std::u16string& out) {
  if (!path) {
    out.clear();
    return S_OK;
  }
  // The scan stops at MAX_PATH, so an unterminated text is not read further. With MAX_PATH at 260,
  // a path of 259 characters passes and one of 260 is refused.
  size_t length = 0;
  while (length < MAX_PATH && path[length]) ++length;
  if (length == MAX_PATH) return E_INVALIDARG;
  out.assign(path, length);
  return S_OK;
}

}  // namespace

// The one input pin: RGB24 top-down frames in a VIDEOINFOHEADER.
class StillFilter::StillInput final : public InputPin {
 public:
  explicit StillInput(StillFilter& filter) : InputPin(filter, u"Still Input"), owner_(filter) {}

  // The picture is made inside this call, so the sender waits until the file is written or has
  // failed.
  HRESULT receive(const MediaSample& sample) override { return owner_.takePicture(sample, width_, height_); }

 protected:
  HRESULT checkMediaType(const AM_MEDIA_TYPE& type) const override {
    // The format block's presence and size are tested first, because the cast below reads a whole
    // VIDEOINFOHEADER from it.
    if (type.majortype != MEDIATYPE_Video || type.subtype != MEDIASUBTYPE_RGB24 ||
        type.formattype != FORMAT_VideoInfo || !type.pbFormat || type.cbFormat < sizeof(VIDEOINFOHEADER))
      return VFW_E_TYPE_NOT_ACCEPTED;
    const BITMAPINFOHEADER& bitmap = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat)->bmiHeader;
    // A negative height marks a top-down bitmap: -240 is accepted, while 240 and 0 are refused.
    // The lower bound also keeps the negation in onConnect from overflowing.
    const bool topDown = bitmap.biHeight < 0 && bitmap.biHeight >= -kMaxStillDimension;
    if (bitmap.biCompression != BI_RGB || bitmap.biBitCount != 24 || bitmap.biWidth <= 0 ||
        bitmap.biWidth > kMaxStillDimension || !topDown)
      return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
  }
  // Reads the format block without tests, so the type must be one that checkMediaType accepts. A
  // biHeight of -240 is kept as 240 rows.
  HRESULT onConnect(const AM_MEDIA_TYPE& type) override {
    const BITMAPINFOHEADER& bitmap = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat)->bmiHeader;
    width_ = bitmap.biWidth;
    height_ = -bitmap.biHeight;
    return S_OK;
  }

 private:
  StillFilter& owner_;
  // Set while the filter is stopped (connection), read by the streaming thread.
  int width_ = 0;
  int height_ = 0;
};

StillFilter::StillFilter(Phone& phone) : BaseFilter(phone, CLSID_StillImageFilter), encodeLock_(phone) {
  input_ = addPin<StillInput>(*this);
}

void* StillFilter::findInterface(REFIID iid) {
  // The cast picks the IStillControl base before the pointer becomes void*; the address of another
  // base would lead callers to the wrong method table.
  if (iid == IID_IStillControl) return static_cast<IStillControl*>(this);
  return BaseFilter::findInterface(iid);
}

HRESULT StillFilter::SetNotifyWindow(HWND window) {
  std::lock_guard guard(lock());
  settings_.window = window;
  return S_OK;
}

HRESULT StillFilter::SetFileName(LPCWSTR path) {
  std::u16string name;
  // The path is copied before the lock is taken, so a refused one leaves the earlier name in
  // place.
  if (HRESULT hr = copyPath(path, name); FAILED(hr)) return hr;
  std::lock_guard guard(lock());
  settings_.fileName = std::move(name);
  return S_OK;
}

HRESULT StillFilter::SetQuality(int quality) {
  if (quality < 0 || quality > 2) return E_INVALIDARG;
  std::lock_guard guard(lock());
  settings_.quality = quality;
  return S_OK;
}

HRESULT StillFilter::SetOption(int, int) { return notImplemented(phone(), "IStillControl::SetOption"); }

HRESULT StillFilter::SetPhotoFrame(const WORD* pixels, const BYTE* mask) {
  // True when exactly one pointer is null. Two nulls go on with empty vectors, which clears the
  // frame.
  if (!pixels != !mask) return E_POINTER;
  std::vector<uint16_t> framePixels;
  std::vector<uint8_t> frameMask;
  if (pixels) {
    // The caller must supply 76800 pixel words and 9600 mask bytes; neither length can be checked
    // here.
    framePixels.assign(pixels, pixels + kFramePixelCount);
    frameMask.assign(mask, mask + kFrameMaskBytes);
  }
  std::lock_guard guard(lock());
  settings_.framePixels = std::move(framePixels);
  settings_.frameMask = std::move(frameMask);
  return S_OK;
}

HRESULT StillFilter::SetStamp(BOOL stamp, int) {
  std::lock_guard guard(lock());
  settings_.stamp = stamp != FALSE;
  return S_OK;
}

HRESULT StillFilter::SetSoundFile(LPCWSTR path) {
  std::u16string sound;
  if (HRESULT hr = copyPath(path, sound); FAILED(hr)) return hr;
  std::lock_guard guard(lock());
  settings_.soundFile = std::move(sound);
  return S_OK;
}

HRESULT StillFilter::SetRotation(int rotation) {
  if (rotation < 0 || rotation > 3) return E_INVALIDARG;
  std::lock_guard guard(lock());
  settings_.rotation = rotation;
  return S_OK;
}

HRESULT StillFilter::SetGpsInfo(const void* position) {
  std::optional<PositionRecord> record;
  if (position) {
    record.emplace();
    // Reads 208 bytes whatever the record holds; its valid word is not examined here.
    std::memcpy(record->data(), position, kPositionRecordSize);
  }
  std::lock_guard guard(lock());
  settings_.position = record;
  return S_OK;
}

HRESULT StillFilter::takePicture(const MediaSample& sample, int width, int height) {
  Settings settings;
  {
    std::lock_guard guard(lock());
    // A full copy, vectors included: the frame pointers handed to the encoder below point into it
    // and stay valid if SetPhotoFrame replaces the setting meanwhile.
    settings = settings_;
  }
  if (!settings.soundFile.empty())
    AudioService::of(phone()).play(settings.soundFile.c_str(), SND_FILENAME | SND_ASYNC | SND_NODEFAULT);
  // The picture is taken; its file comes next. A window that has gone is not an
  // error of the picture.
  if (settings.window)
    user::WindowManager::of(phone()).postToWindow(settings.window, kStillTakenMessage, kStillTakenWParam,
                                                  kStillTakenLParam);

  DWORD error = ERROR_SUCCESS;
  // A 320 x 240 frame needs 230400 bytes. For a negative size the product is meaningless, but the
  // tests of width and height below come before its use.
  const size_t frameBytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
  if (settings.fileName.empty()) {
    error = ERROR_INVALID_NAME;
  } else if (width <= 0 || height <= 0 || sample.data.size() < frameBytes) {
    error = ERROR_INVALID_DATA;
  } else {
    StillOptions options;
    options.quality = settings.quality;
    options.rotation = settings.rotation;
    options.stamp = settings.stamp;
    if (!settings.framePixels.empty()) {
      options.framePixels = settings.framePixels.data();
      options.frameMask = settings.frameMask.data();
    }
    options.position = settings.position;
    const BgrView view{sample.data.data(), width, height, static_cast<size_t>(width) * 3};
    // A separate lock from the settings' one, which is already released, so control calls need not
    // wait for the encoding and writing.
    std::lock_guard guard(encodeLock_);
    error = encoder_.save(phone(), settings.fileName, view, options);
  }

  if (error == ERROR_SUCCESS) {
    notifyEvent(EC_STILL_SAVED, 0, 0);
    return S_OK;
  }
  // The same code goes to the event and the sender: ERROR_INVALID_DATA (13) becomes 0x8007000D.
  const HRESULT result = HRESULT_FROM_WIN32(error);
  const std::string name = settings.fileName.empty() ? std::string("(no file name set)") : toUtf8(settings.fileName);
  phone().debug().write("Still image filter: the picture " + name + " was not written, error " +
                        std::to_string(error));
  notifyEvent(EC_STILL_FAILED, result, 0);
  return result;
}

void registerStillComponents(Phone& phone) {
  // The phone is captured by reference and must outlive the registration. Every creation makes a
  // new filter, with its own settings and encoder.
  registerClass(phone, CLSID_StillImageFilter,
                [&phone](REFIID iid, void** object) { return handOut(new StillFilter(phone), iid, object); });
}

}  // namespace kelo::dshow
