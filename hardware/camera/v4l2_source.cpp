/*
 * Streams from a V4L2 capture device through memory-mapped buffers and serves the newest picture,
 * converted to RGB24. Opening negotiates a format, maps and queues the buffers and starts the
 * stream. Each render then drains what the driver has delivered, keeps the last good picture and
 * scales the viewport out of it. Buffers must go back to the driver after use, or capture runs
 * dry.
 */
#include "hardware/camera/v4l2_source.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern "C" {
#include <libswscale/swscale.h>
}

namespace kelo::hw {

namespace {

constexpr unsigned kBufferCount = 4;

// A signal can interrupt an ioctl before it finishes; EINTR is retried so that it does not look
// like a device failure.
int retryIoctl(int fd, unsigned long request, void* argument) {
  int result;
  do {
    result = ioctl(fd, request, argument);
  } while (result == -1 && errno == EINTR);
  return result;
}

std::string lastError() { return std::strerror(errno); }

}  // namespace

OpenedSource V4l2Source::open(const std::string& device) {
  OpenedSource result;
  if (device.empty()) {
    result.error = "no V4L2 device named";
    return result;
  }
  // Non-blocking mode is what lets the drain loop in takeLatest end with EAGAIN instead of waiting
  // for another picture.
  const int fd = ::open(device.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    result.error = "cannot open the camera device " + device + ": " + lastError();
    return result;
  }
  // From here the object owns the descriptor, so when setUp fails its destructor closes it and
  // undoes whatever was set up.
  std::shared_ptr<V4l2Source> source(new V4l2Source(device, fd));
  if (std::string error = source->setUp(); !error.empty()) {
    result.error = device + ": " + error;
    return result;
  }
  result.source = std::move(source);
  return result;
}

std::string V4l2Source::setUp() {
  struct stat status {};
  if (fstat(fd_, &status) != 0 || !S_ISCHR(status.st_mode)) return "not a device";
  v4l2_capability capability{};
  if (retryIoctl(fd_, VIDIOC_QUERYCAP, &capability) != 0) return "not a V4L2 device (" + lastError() + ")";
  // device_caps describes this node, while capabilities covers the whole physical device, which
  // may have other nodes that capture.
  const uint32_t caps =
      (capability.capabilities & V4L2_CAP_DEVICE_CAPS) ? capability.device_caps : capability.capabilities;
  if (!(caps & V4L2_CAP_VIDEO_CAPTURE)) return "not a video capture device";
  if (!(caps & V4L2_CAP_STREAMING)) return "the device cannot stream";

  std::string lastRefusal;
  for (uint32_t format : {uint32_t{V4L2_PIX_FMT_YUYV}, uint32_t{V4L2_PIX_FMT_RGB24}}) {
    v4l2_format request{};
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.fmt.pix.width = kRequestedWidth;
    request.fmt.pix.height = kRequestedHeight;
    request.fmt.pix.pixelformat = format;
    request.fmt.pix.field = V4L2_FIELD_ANY;
    if (retryIoctl(fd_, VIDIOC_S_FMT, &request) != 0) {
      lastRefusal = lastError();
      continue;
    }
    // A driver may accept the call yet substitute another format, so success alone does not settle
    // it. The size can be adjusted too, hence the values read back below.
    if (request.fmt.pix.pixelformat != format) continue;
    pixelFormat_ = format;
    width_ = static_cast<int>(request.fmt.pix.width);
    height_ = static_cast<int>(request.fmt.pix.height);
    bytesPerLine_ = static_cast<int>(request.fmt.pix.bytesperline);
    break;
  }
  if (pixelFormat_ == 0 || width_ < 1 || height_ < 1)
    return lastRefusal.empty() ? "the device offers neither YUYV nor RGB24 pictures" : "cannot set a format (" + lastRefusal + ")";
  // Without a stride from the driver, rows are taken as packed: 640 pixels of YUYV make 1280
  // bytes.
  if (bytesPerLine_ <= 0) bytesPerLine_ = width_ * (pixelFormat_ == V4L2_PIX_FMT_YUYV ? 2 : 3);

  v4l2_requestbuffers request{};
  request.count = kBufferCount;
  request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  request.memory = V4L2_MEMORY_MMAP;
  if (retryIoctl(fd_, VIDIOC_REQBUFS, &request) != 0 || request.count == 0)
    return "cannot get streaming buffers (" + lastError() + ")";
  // The driver may grant a different number of buffers than requested, so the loop uses the count
  // it returned.
  for (uint32_t i = 0; i < request.count; ++i) {
    v4l2_buffer buffer{};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    buffer.index = i;
    if (retryIoctl(fd_, VIDIOC_QUERYBUF, &buffer) != 0) return "cannot query a buffer (" + lastError() + ")";
    void* start = mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, buffer.m.offset);
    if (start == MAP_FAILED) return "cannot map a buffer (" + lastError() + ")";
    // Recorded before queueing, so the destructor unmaps it even if the next call fails. Its
    // position equals the driver's index, which takeLatest uses for lookup.
    buffers_.push_back({start, buffer.length});
    if (retryIoctl(fd_, VIDIOC_QBUF, &buffer) != 0) return "cannot queue a buffer (" + lastError() + ")";
  }
  v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (retryIoctl(fd_, VIDIOC_STREAMON, &type) != 0) return "cannot start streaming (" + lastError() + ")";
  streaming_ = true;
  return {};
}

// Streaming stops before the buffers are unmapped, so the driver is no longer filling them.
V4l2Source::~V4l2Source() {
  if (streaming_) {
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    retryIoctl(fd_, VIDIOC_STREAMOFF, &type);
  }
  for (const Buffer& buffer : buffers_) munmap(buffer.start, buffer.length);
  if (fd_ >= 0) ::close(fd_);
  sws_freeContext(converter_);
}

double V4l2Source::aspectRatio() const { return height_ > 0 ? static_cast<double>(width_) / height_ : 4.0 / 3.0; }

// Waits up to the given time for a picture, then empties the queue. Each good buffer overwrites
// latest_, so with three pending the third remains. Returns whether a new picture was stored.
bool V4l2Source::takeLatest(int waitMilliseconds) {
  pollfd ready{fd_, POLLIN, 0};
  if (poll(&ready, 1, waitMilliseconds) <= 0) return false;
  bool took = false;
  while (true) {
    v4l2_buffer buffer{};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    if (retryIoctl(fd_, VIDIOC_DQBUF, &buffer) != 0) break;  // EAGAIN: no more delivered
    if (buffer.index < buffers_.size() && !(buffer.flags & V4L2_BUF_FLAG_ERROR)) {
      const AVPixelFormat format = pixelFormat_ == V4L2_PIX_FMT_YUYV ? AV_PIX_FMT_YUYV422 : AV_PIX_FMT_RGB24;
      converter_ = sws_getCachedContext(converter_, width_, height_, format, width_, height_, AV_PIX_FMT_RGB24,
                                        SWS_BILINEAR, nullptr, nullptr, nullptr);
      const size_t needed = static_cast<size_t>(bytesPerLine_) * static_cast<size_t>(height_);
      // A buffer shorter than the full picture is skipped, as the conversion would read rows that
      // were not delivered. For 640 x 480 YUYV at 1280 bytes a row, that is 614,400 bytes.
      if (converter_ != nullptr && buffer.bytesused >= needed) {
        if (latest_.width != width_ || latest_.height != height_) latest_ = Frame(width_, height_);
        const uint8_t* planes[1] = {static_cast<const uint8_t*>(buffers_[buffer.index].start)};
        const int strides[1] = {bytesPerLine_};
        uint8_t* target[1] = {latest_.rgb.data()};
        const int targetStrides[1] = {static_cast<int>(latest_.stride())};
        // The conversion stands left of the || so it runs even when an earlier buffer has already
        // set took.
        took = sws_scale(converter_, planes, strides, 0, height_, target, targetStrides) == height_ || took;
      }
    }
    // Skipped buffers are requeued as well; otherwise each bad one would shrink the pool.
    retryIoctl(fd_, VIDIOC_QBUF, &buffer);
  }
  haveLatest_ = haveLatest_ || took;
  return took;
}

// The phone time is ignored, since a live camera has only its current picture. The lock covers the
// stored picture, the converter and the scaler.
bool V4l2Source::render(PhoneTime, const Viewport& view, int width, int height, Frame& out) {
  std::lock_guard lock(mutex_);
  // Waiting is allowed only until a first picture exists; after that the call does not wait, and
  // the previous picture is shown again if nothing new came.
  takeLatest(haveLatest_ ? 0 : static_cast<int>(kFrameWait.count()));
  if (!haveLatest_) return false;
  return scaler_.scale(latest_, view, width, height, out);
}

}  // namespace kelo::hw
