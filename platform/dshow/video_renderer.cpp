#include "dshow/video_renderer.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include "display/display.h"
#include "display/panel.h"
#include "fileapi.h"
#include "kernel/kernel.h"
#include "phone/phone.h"
#include "power/device_services.h"
#include "user/window_manager.h"
#include "winbase.h"

namespace kelo::dshow {

class VideoRenderer::Input final : public InputPin {
 public:
  explicit Input(VideoRenderer& renderer) : InputPin(renderer, u"Input"), renderer_(renderer) {}

  HRESULT receive(const MediaSample& sample) override { return renderer_.render(sample); }
  void receiveEndOfStream(const StreamEnd& end) override { renderer_.notifyStreamStopped(end); }

  // Set by onConnect and read by render without the lock, so they must not change while frames are
  // arriving.
  int width = 0;
  int height = 0;
  GUID subtype{};

 protected:
  HRESULT checkMediaType(const AM_MEDIA_TYPE& type) const override {
    int kind = 0;
    {
      // The inner block limits the lock to reading kind_; the type is examined without it.
      std::lock_guard guard(renderer_.lock());
      kind = renderer_.kind_;
    }
    // The kind matters only while a connection is agreed. Changing it later leaves an existing
    // connection alone, as render goes by the pin's stored subtype.
    const GUID wanted = kind == 1 ? MEDIASUBTYPE_RGB565 : MEDIASUBTYPE_I420;
    if (type.majortype != MEDIATYPE_Video || type.subtype != wanted) return VFW_E_TYPE_NOT_ACCEPTED;
    const MediaType candidate(type);
    const VIDEOINFOHEADER* info = candidate.videoInfo();
    if (!info || info->bmiHeader.biWidth <= 0 || info->bmiHeader.biHeight == 0) return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
  }
  HRESULT onConnect(const AM_MEDIA_TYPE& type) override {
    const MediaType agreed(type);
    const VIDEOINFOHEADER* info = agreed.videoInfo();
    if (!info) return VFW_E_TYPE_NOT_ACCEPTED;
    width = info->bmiHeader.biWidth;
    // The sign gives the row order, not the size, so -240 and 240 both become 240.
    height = info->bmiHeader.biHeight < 0 ? -info->bmiHeader.biHeight : info->bmiHeader.biHeight;
    subtype = type.subtype;
    return S_OK;
  }

 private:
  VideoRenderer& renderer_;
};

VideoRenderer::VideoRenderer(Phone& phone) : BaseFilter(phone, CLSID_VideoRenderer) {
  in_ = addPin<Input>(*this);
  input_ = in_;
}

// Takes the video off the panel if it is still shown, since the panel would otherwise go on
// showing a layer nobody feeds.
VideoRenderer::~VideoRenderer() { hide(); }

void* VideoRenderer::findInterface(REFIID iid) {
  if (iid == IID_IRendererControl) return static_cast<IRendererControl*>(this);
  return BaseFilter::findInterface(iid);
}

HRESULT VideoRenderer::SetInputKind(int kind) {
  if (kind != 0 && kind != 1) return E_INVALIDARG;
  std::lock_guard guard(lock());
  kind_ = kind;
  return S_OK;
}

HRESULT VideoRenderer::SetRotation(int rotation) {
  if (rotation < 0 || rotation > 3) return E_INVALIDARG;
  // The codes name how the landscape sensor picture meets the portrait panel:
  // 0 as it comes, 1 a quarter turn clockwise, 2 a quarter turn anticlockwise,
  // 3 a half turn, on a camera module fitted as the panel expects; the module's
  // own fitting adds its turns. Kept as clockwise quarter turns.
  static constexpr int kClockwiseTurns[4] = {0, 1, 3, 2};
  const int fitting = DeviceServices::of(phone()).hardware().camera().panelQuarterTurns();
  std::lock_guard guard(lock());
  // Code 2 means three clockwise quarters; on a module fitted with one more, 3 + 1 wraps to 0 and
  // the picture is left as it comes.
  rotation_ = (kClockwiseTurns[rotation] + fitting) % 4;
  return S_OK;
}

HRESULT VideoRenderer::SetOwner(HWND owner) {
  std::lock_guard guard(lock());
  owner_ = owner;
  return S_OK;
}

// hide takes the lock itself, so the inner block releases it first.
HRESULT VideoRenderer::SetVisible(long visible) {
  {
    std::lock_guard guard(lock());
    visible_ = visible != 0;
    if (visible_) return S_OK;  // shown with the next frame
  }
  hide();
  return S_OK;
}

HRESULT VideoRenderer::SetWindowStyle(long style) {
  std::lock_guard guard(lock());
  style_ = style;
  return S_OK;
}

// The video is drawn into the panel's video layer rather than a window of its
// own, so there is no window whose input could be passed on; the drain is kept
// for GetMessageDrain-style queries only.
HRESULT VideoRenderer::SetMessageDrain(HWND drain) {
  std::lock_guard guard(lock());
  drain_ = drain;
  return S_OK;
}

HRESULT VideoRenderer::SetWindowPosition(long left, long top, long width, long height) {
  // A zero width or height is accepted; draw then returns without drawing.
  if (width < 0 || height < 0) return E_INVALIDARG;
  std::lock_guard guard(lock());
  position_ = RECT{LONG(left), LONG(top), LONG(left + width), LONG(top + height)};
  return S_OK;
}

Picture565 VideoRenderer::keptPicture() const {
  Picture565 picture;
  if (keptWidth_ <= 0) return picture;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(kept_.data());
  const size_t size = kept_.size() * 2;
  if (keptI420_)
    i420ToRgb565(bytes, size, keptWidth_, keptHeight_, picture);
  else
    copyRgb565(bytes, size, keptWidth_, keptHeight_, picture);
  return picture;
}

Picture565 VideoRenderer::frameOnShow() {
  std::lock_guard guard(frameMutex_);
  return keptPicture();
}

HRESULT VideoRenderer::SaveFrame(LPCWSTR path) {
  if (!path) return E_POINTER;
  std::vector<uint8_t> file;
  {
    // The frame lock first, as the streaming thread takes them.
    std::lock_guard frameGuard(frameMutex_);
    std::lock_guard guard(lock());
    if (keptWidth_ <= 0) {
      pendingSave_ = std::u16string(path);
      return S_OK;
    }
    file = bitmapFile(keptPicture());
  }
  return writeBitmap(path, file);
}

HRESULT VideoRenderer::writeBitmap(const std::u16string& path, const std::vector<uint8_t>& file) {
  const std::u16string temporary = path + u".part";
  HANDLE handle = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
  DWORD written = 0;
  const BOOL wrote = WriteFile(handle, file.data(), DWORD(file.size()), &written, nullptr);
  const DWORD writeError = wrote ? ERROR_SUCCESS : GetLastError();
  const BOOL closed = CloseHandle(handle);
  if (!wrote || written != file.size() || !closed) {
    DeleteFileW(temporary.c_str());
    return HRESULT_FROM_WIN32(writeError != ERROR_SUCCESS ? writeError : ERROR_GEN_FAILURE);
  }
  DeleteFileW(path.c_str());
  if (!MoveFileW(temporary.c_str(), path.c_str())) {
    const DWORD error = GetLastError();
    DeleteFileW(temporary.c_str());
    return HRESULT_FROM_WIN32(error);
  }
  return S_OK;
}

namespace {

// The bytes of a frame of the size: I420 with chroma of half the size rounded
// up, or RGB565 words.
size_t frameBytes(int width, int height, bool i420) {
  const size_t pixels = size_t(width) * size_t(height);
  return i420 ? pixels + 2 * (size_t(width + 1) / 2) * (size_t(height + 1) / 2) : 2 * pixels;
}

}  // namespace

HRESULT VideoRenderer::render(const MediaSample& sample) {
  std::optional<std::u16string> save;
  std::vector<uint8_t> file;
  {
    std::lock_guard frameGuard(frameMutex_);
    const bool i420 = in_->subtype != MEDIASUBTYPE_RGB565;
    const size_t bytes = in_->width > 0 && in_->height > 0 ? frameBytes(in_->width, in_->height, i420) : 0;
    if (bytes == 0 || sample.data.size() < bytes) {
      keptWidth_ = keptHeight_ = 0;
      return E_INVALIDARG;
    }
    kept_.resize((bytes + 1) / 2);  // keeps its memory while the size stays
    std::memcpy(kept_.data(), sample.data.data(), bytes);
    keptWidth_ = in_->width;
    keptHeight_ = in_->height;
    keptI420_ = i420;
    int rotation = 0;
    {
      std::lock_guard guard(lock());
      save = std::exchange(pendingSave_, std::nullopt);
      // Kind 1 feeds a preview in a window of the portrait screen, which stands a
      // quarter turn back from the landscape controls the kind 0 preview serves.
      rotation = (rotation_ + (kind_ == 1 ? 3 : 0)) % 4;
    }
    // The bitmap keeps the picture as recorded; only the panel sees it turned.
    if (save) file = bitmapFile(keptPicture());
    draw(rotation);
  }
  if (save) {
    const HRESULT hr = writeBitmap(*save, file);
    if (FAILED(hr)) phone().kernel().log("video renderer: SaveFrame could not write the frame");
  }
  return S_OK;
}

void VideoRenderer::draw(int rotation) {
  HWND owner = nullptr;
  RECT position{};
  {
    std::lock_guard guard(lock());
    if (!visible_ || state() == State_Stopped) return;
    owner = owner_;
    position = position_;
  }
  const int pictureWidth = keptWidth_, pictureHeight = keptHeight_;
  const LONG width = position.right - position.left;
  const LONG height = position.bottom - position.top;
  if (width <= 0 || height <= 0 || pictureWidth <= 0 || pictureHeight <= 0) return;

  POINT origin{0, 0};
  RECT onPanel{position.left, position.top, position.right, position.bottom};
  if (owner) {
    user::WindowManager& windows = user::WindowManager::of(phone());
    auto lock = windows.lock();
    user::Window* window = windows.window(lock, owner);
    if (!window) return;  // the owner is gone: nowhere to draw
    const RECT client = windows.clientScreenRect(*window);
    origin = POINT{client.left, client.top};
    onPanel = RECT{origin.x + position.left, origin.y + position.top, origin.x + position.right,
                   origin.y + position.bottom};
    // A child window's picture stays within its owner.
    onPanel = RECT{std::max(onPanel.left, client.left), std::max(onPanel.top, client.top),
                   std::min(onPanel.right, client.right), std::min(onPanel.bottom, client.bottom)};
  }
  const int shownWidth = int(onPanel.right - onPanel.left);
  const int shownHeight = int(onPanel.bottom - onPanel.top);
  if (shownWidth <= 0 || shownHeight <= 0) return;
  // The picture keeps its own shape: as large as the rectangle allows, centred,
  // with black bars beside or above and below it.
  const int turnedWidth = rotation % 2 ? pictureHeight : pictureWidth;
  const int turnedHeight = rotation % 2 ? pictureWidth : pictureHeight;
  int fitWidth = shownWidth, fitHeight = shownHeight;
  if (int64_t(shownWidth) * turnedHeight > int64_t(shownHeight) * turnedWidth)
    fitWidth = std::max(1, int(int64_t(shownHeight) * turnedWidth / turnedHeight));
  else
    fitHeight = std::max(1, int(int64_t(shownWidth) * turnedHeight / turnedWidth));
  const int fitLeft = (shownWidth - fitWidth) / 2, fitTop = (shownHeight - fitHeight) / 2;
  // Picture pixel of fitted pixel (px, py): map_.column[px] + map_.row[py].
  map_.prepare(pictureWidth, pictureHeight, rotation, fitWidth, fitHeight);
  // Converted, turned and scaled in one pass from the kept frame.
  const auto drawPicture = [&](uint16_t* target, ptrdiff_t stride, const TargetPart& part) {
    if (keptI420_)
      turnI420Into(reinterpret_cast<const uint8_t*>(kept_.data()), map_, target, stride, part);
    else
      turnInto(kept_.data(), map_, target, stride, part);
  };

  Panel& panel = phone().display().panel();
  gdi::Surface& layer = panel.videoLayer();
  {
    std::lock_guard surfaceLock(layer.mutex());
    // What of the rectangle the layer holds.
    const int rows = std::min<int>(shownHeight, layer.height());
    const int columns = std::min<int>(shownWidth, layer.width());
    const TargetPart part{0, 0, std::min(fitWidth, columns - fitLeft), std::min(fitHeight, rows - fitTop)};
    const bool anyPicture = part.right > 0 && part.bottom > 0;
    if (layer.format() == gdi::PixelFormat::Rgb565) {
      // The bars, then the picture.
      const int pictureLeft = std::min(fitLeft, columns), pictureRight = std::min(fitLeft + fitWidth, columns);
      for (int y = 0; y < rows; ++y) {
        uint16_t* out = layer.row16(y);
        if (y < fitTop || y >= fitTop + fitHeight) {
          std::fill_n(out, columns, uint16_t{0});
        } else {
          std::fill_n(out, pictureLeft, uint16_t{0});
          std::fill_n(out + pictureRight, columns - pictureRight, uint16_t{0});
        }
      }
      if (anyPicture) drawPicture(layer.row16(fitTop) + fitLeft, ptrdiff_t(layer.pitch() / 2), part);
    } else {
      scratch_.resize(size_t(fitWidth) * size_t(fitHeight));
      if (anyPicture) drawPicture(scratch_.data(), fitWidth, part);
      for (int y = 0; y < rows; ++y) {
        const int py = y - fitTop;
        const bool inside = py >= 0 && py < fitHeight;
        for (int x = 0; x < columns; ++x) {
          const int px = x - fitLeft;
          const uint16_t colour =
              !inside || px < 0 || px >= fitWidth ? 0 : scratch_[size_t(py) * size_t(fitWidth) + size_t(px)];
          layer.setPixel(x, y, gdi::toNative(layer.format(), gdi::colorFromRgb565(colour)));
        }
      }
    }
    layer.markChanged();
  }
  std::lock_guard guard(lock());
  // A Stop or SetVisible(0) that came while this frame was drawn wins; the panel
  // is told under the lock so that a hide cannot slip in between.
  if (!visible_ || state() == State_Stopped) return;
  shown_ = true;
  panel.showVideo(onPanel);
}

// Does nothing when the video is not shown, so SetVisible, onStop and the destructor can each call
// it without knowing about the others.
void VideoRenderer::hide() {
  std::lock_guard guard(lock());
  if (!shown_) return;
  shown_ = false;
  phone().display().panel().hideVideo();
}

// visible_ and last_ are kept, so after a restart the next frame shows the video again without
// another SetVisible.
void VideoRenderer::onStop() { hide(); }

}  // namespace kelo::dshow
