// The video renderer (CLSID_VideoRenderer, IRendererControl): draws each frame
// into the panel's video layer, turned by the rotation code (0 none, 1 a quarter
// turn clockwise, 2 a quarter turn anticlockwise, 3 a half turn, plus the turns of
// the camera module's fitting on this model) and scaled (nearest neighbour) into
// the video rectangle at its own aspect ratio, centred, with black bars where
// the shapes differ. The rectangle is given in the owner window's client
// coordinates, placed on the panel at the owner's client origin and cut to the
// owner's client area. Input kind 1 (a preview in a window of the portrait
// screen) is turned a quarter turn anticlockwise further than kind 0 (the
// full-screen preview under the landscape controls), so that one code table per
// module gives an upright picture on both.
//
// The rectangle is shown from the first frame drawn while the renderer is visible
// and not stopped, and hidden at Stop, at SetVisible(0) and when the renderer
// goes. Input kind 0 takes I420 (the camera's capture pin or a tee), kind 1
// RGB565 (the colour converter); set the kind before connecting. An end of stream
// from stream control raises EC_STREAM_CONTROL_STOPPED at once.
//
// SaveFrame writes the frame on show (as recorded, unturned, at its own size, not scaled
// to the window) as a 24-bit bitmap file, through a temporary file renamed into
// place so the name never holds a partial picture; with no frame shown yet it
// writes the next frame that arrives.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "dshow/filter_base.h"
#include "dshow/video_convert.h"

namespace kelo::dshow {

class VideoRenderer final : public BaseFilter, public IRendererControl {
 public:
  explicit VideoRenderer(Phone& phone);

  KELO_DSHOW_FORWARD_IUNKNOWN(BaseFilter)

  // IRendererControl. E_INVALIDARG for a kind other than 0..1 or a rotation
  // other than 0..3; SaveFrame: E_POINTER for a null path, the file's error
  // (as an HRESULT) when it cannot be written now.
  HRESULT SetInputKind(int kind) override;
  HRESULT SetRotation(int rotation) override;
  HRESULT SaveFrame(LPCWSTR path) override;
  HRESULT SetOwner(HWND owner) override;
  HRESULT SetVisible(long visible) override;
  HRESULT SetWindowStyle(long style) override;
  HRESULT SetMessageDrain(HWND drain) override;
  HRESULT SetWindowPosition(long left, long top, long width, long height) override;

  InputPin* inputPin() const { return input_; }
  // The last frame drawn (as recorded, unturned), for tests; empty before the first.
  Picture565 frameOnShow();

 protected:
  void* findInterface(REFIID iid) override;
  void onStop() override;

 private:
  class Input;
  ~VideoRenderer() override;

  // On the streaming thread: keeps the frame, draws it, writes a pending file.
  HRESULT render(const MediaSample& sample);
  // Draws the kept frame (frameMutex_ held) into the video layer.
  void draw(int rotation);
  // The kept frame as an RGB565 picture (frameMutex_ held); empty before the first.
  Picture565 keptPicture() const;
  void hide();
  HRESULT writeBitmap(const std::u16string& path, const std::vector<uint8_t>& file);

  InputPin* input_;
  Input* in_;
  // Guarded by lock().
  int kind_ = 0;
  int rotation_ = 0;  // clockwise quarter turns
  bool visible_ = false;
  HWND owner_ = nullptr;
  HWND drain_ = nullptr;
  long style_ = 0;
  RECT position_{0, 0, 0, 0};  // left, top, right, bottom in the owner's client coordinates
  bool shown_ = false;
  std::optional<std::u16string> pendingSave_;
  // The frame on show, as it came (I420 or RGB565 words), copied from each
  // sample into memory kept from frame to frame: the streaming thread writes
  // it, SaveFrame reads it. Drawn straight from there into the layer; an RGB565
  // picture of it is made only for SaveFrame.
  std::mutex frameMutex_;
  std::vector<uint16_t> kept_;
  int keptWidth_ = 0, keptHeight_ = 0;  // 0: no frame
  bool keptI420_ = true;
  TurnMap map_;                   // the streaming thread's own
  std::vector<uint16_t> scratch_;  // the picture for a layer of another format
};

}  // namespace kelo::dshow
