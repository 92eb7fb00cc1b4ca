// The still image filter (CLSID_StillImageFilter): one input pin that takes the
// camera's still frames (RGB24, top-down, any size up to kMaxStillDimension) and
// IStillControl. Each frame received becomes the picture file named by
// SetFileName (see StillEncoder), then EC_STILL_SAVED or EC_STILL_FAILED is raised
// through the graph.
//
// The window given by SetNotifyWindow is told the moment the picture is taken:
// as soon as a frame arrives, after the shutter sound has started and before the
// file is encoded and written, the filter posts kStillTakenMessage with wParam 1
// and lParam 0 ("the shot has ended, its file is not written yet"). lParam 1 is
// left to the window's own caller, which posts it once the file is there. One
// message per frame, whatever becomes of the file; none without a window.
//
// Threads: IStillControl comes from the application's threads (the capture
// engine's main and still-capture threads); frames arrive on the camera's
// streaming thread, which does the encoding and writing. The settings are copied
// at each call and read under the filter's lock at each frame, so a setting
// changed while a picture is written applies to the next one.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dshow/filter_base.h"
#include "dshow/still/position_record.h"
#include "dshow/still/still_encoder.h"

namespace kelo::dshow {

// WM_USER + 16, posted to the notify window when a picture has been taken.
inline constexpr UINT kStillTakenMessage = 0x0400 + 16;
inline constexpr WPARAM kStillTakenWParam = 1;
inline constexpr LPARAM kStillTakenLParam = 0;

class StillFilter final : public BaseFilter, public IStillControl {
 public:
  explicit StillFilter(Phone& phone);

  KELO_DSHOW_FORWARD_IUNKNOWN(BaseFilter)

  // IStillControl. Paths are phone paths of at most MAX_PATH - 1 characters
  // (E_INVALIDARG otherwise); a null or empty path clears the setting.
  // The window told of each picture taken (see above); null tells no one.
  HRESULT SetNotifyWindow(HWND window) override;
  HRESULT SetFileName(LPCWSTR path) override;
  HRESULT SetQuality(int quality) override;  // 0..2, else E_INVALIDARG
  HRESULT SetOption(int option, int value) override;  // E_NOTIMPL
  // Both pointers: the frame is copied; both null: no frame; one null: E_POINTER
  // and the frame stays as it was.
  HRESULT SetPhotoFrame(const WORD* pixels, const BYTE* mask) override;
  HRESULT SetStamp(BOOL stamp, int style) override;  // style is unused
  // Played (asynchronously, without a default sound) when a frame arrives.
  HRESULT SetSoundFile(LPCWSTR path) override;
  HRESULT SetRotation(int rotation) override;  // 0..3 (see stillQuarterTurnsForRotation), else E_INVALIDARG
  // The 208-byte record is copied; null forgets the position.
  HRESULT SetGpsInfo(const void* position) override;

 protected:
  void* findInterface(REFIID iid) override;

 private:
  class StillInput;
  friend class StillInput;
  ~StillFilter() override = default;

  // On the streaming thread: writes the picture and raises its event.
  HRESULT takePicture(const MediaSample& sample, int width, int height);

  struct Settings {
    HWND window = nullptr;
    std::u16string fileName;
    int quality = 1;
    int rotation = 0;
    bool stamp = false;
    std::vector<uint16_t> framePixels;  // empty: no frame
    std::vector<uint8_t> frameMask;
    std::u16string soundFile;
    std::optional<PositionRecord> position;
  };
  Settings settings_;   // under lock()
  FilterLock encodeLock_;  // the encoder, should two frames ever arrive at once
  StillEncoder encoder_;
  StillInput* input_;
};

}  // namespace kelo::dshow
