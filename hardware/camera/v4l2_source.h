// A real webcam through Video4Linux2: memory-mapped streaming of YUYV (or
// RGB24) pictures at 640 x 480 or whatever size the driver settles on. Each
// render takes the newest picture the device has delivered, waiting up to
// kFrameWait for the first; it follows the host's clock, not the phone's, so it
// belongs with the real clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hardware/camera/camera_source.h"
#include "hardware/camera/file_sources.h"
#include "hardware/camera/frame_scaler.h"

struct SwsContext;

namespace kelo::hw {

class V4l2Source final : public CameraSource {
 public:
  static constexpr int kRequestedWidth = 640;
  static constexpr int kRequestedHeight = 480;
  static constexpr std::chrono::milliseconds kFrameWait{500};

  // Fails with a message naming the device when it is missing, is no video
  // capture device, cannot stream or offers no format this source converts.
  static OpenedSource open(const std::string& device);
  ~V4l2Source() override;

  std::string description() const override { return "v4l2:" + device_; }
  double aspectRatio() const override;
  bool render(PhoneTime t, const Viewport& view, int width, int height, Frame& out) override;

 private:
  struct Buffer {
    void* start = nullptr;
    size_t length = 0;
  };
  V4l2Source(std::string device, int fd) : device_(std::move(device)), fd_(fd) {}
  std::string setUp();
  // Takes the newest delivered picture into latest_; false when none came.
  bool takeLatest(int waitMilliseconds);

  const std::string device_;
  int fd_ = -1;
  uint32_t pixelFormat_ = 0;
  int width_ = 0;
  int height_ = 0;
  int bytesPerLine_ = 0;
  bool streaming_ = false;
  std::vector<Buffer> buffers_;
  std::mutex mutex_;
  Frame latest_;
  bool haveLatest_ = false;
  SwsContext* converter_ = nullptr;
  FrameScaler scaler_;
};

}  // namespace kelo::hw
