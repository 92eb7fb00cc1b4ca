// Camera sources that show a file, decoded with FFmpeg's libraries: a still
// image (any format libavformat reads: JPEG, PNG, BMP, ...) and a video that
// loops, showing at each phone time the frame whose presentation time is the
// latest not after that time modulo the video's length.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "hardware/camera/camera_source.h"
#include "hardware/camera/frame_scaler.h"

namespace kelo::hw {

struct OpenedSource {
  std::shared_ptr<CameraSource> source;
  std::string error;  // set when source is null
};

// Decodes the picture once when opened.
class ImageFileSource final : public CameraSource {
 public:
  static OpenedSource open(const std::filesystem::path& file);

  std::string description() const override { return "image:" + file_.string(); }
  double aspectRatio() const override;
  bool render(PhoneTime t, const Viewport& view, int width, int height, Frame& out) override;
  const Frame& picture() const { return picture_; }

 private:
  ImageFileSource(std::filesystem::path file, Frame picture) : file_(std::move(file)), picture_(std::move(picture)) {}

  const std::filesystem::path file_;
  const Frame picture_;
  std::mutex mutex_;
  FrameScaler scaler_;
};

class VideoDecoder;
struct VideoPass;

// Keeps the file open and decodes forward as time goes on; going back in time
// (the loop, or an earlier time) seeks to the start and decodes forward again,
// so a time always shows the same frame.
class VideoFileSource final : public CameraSource {
 public:
  static OpenedSource open(const std::filesystem::path& file);
  ~VideoFileSource() override;

  std::string description() const override { return "video:" + file_.string(); }
  double aspectRatio() const override;
  bool render(PhoneTime t, const Viewport& view, int width, int height, Frame& out) override;
  // The length of one pass (the end of the last frame).
  PhoneTime length() const;

 private:
  explicit VideoFileSource(std::filesystem::path file);

  const std::filesystem::path file_;
  PhoneTime length_{0};
  double aspect_ = 4.0 / 3.0;
  std::mutex mutex_;
  std::unique_ptr<VideoPass> pass_;
  FrameScaler scaler_;
};

}  // namespace kelo::hw
