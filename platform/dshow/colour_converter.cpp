/*
 * Turns planar I420 frames into packed RGB565, one output sample for each input sample converted.
 * The input pin's connection fixes the frame size, and the output pin derives its only offered
 * type from that connection, so the input must be connected first. Once streaming, receive()
 * converts into buffers it reuses and calls the output pin's deliver() before it returns, so no
 * queue or extra thread is involved.
 */
#include "dshow/colour_converter.h"

#include <cstring>

#include "dshow/video_convert.h"

namespace kelo::dshow {

namespace {

// The frame size of an I420 or RGB565 video type, or false.
bool frameSize(const MediaType& type, int& width, int& height) {
  const VIDEOINFOHEADER* info = type.videoInfo();
  if (!info) return false;
  width = info->bmiHeader.biWidth;
  // The sign of biHeight only gives the row order, so -240 and 240 both yield 240. The subtype is
  // not checked here; callers do that.
  height = info->bmiHeader.biHeight < 0 ? -info->bmiHeader.biHeight : info->bmiHeader.biHeight;
  return width > 0 && height > 0;
}

}  // namespace

class ColourConverter::Input final : public InputPin {
 public:
  explicit Input(ColourConverter& converter) : InputPin(converter, u"Input"), converter_(converter) {}

  HRESULT receive(const MediaSample& sample) override {
    if (!i420ToRgb565(sample.data.data(), sample.data.size(), width_, height_, picture_)) return E_INVALIDARG;
    // Two bytes per pixel: 320x240 gives 76800 pixels and 153600 bytes.
    out_.data.resize(picture_.pixels.size() * 2);
    std::memcpy(out_.data.data(), picture_.pixels.data(), out_.data.size());
    out_.start = sample.start;
    out_.stop = sample.stop;
    out_.flags = sample.flags;
    const HRESULT hr = converter_.output_->deliver(out_);
    // An unconnected output counts as success, so upstream sees no error; other results, including
    // S_FALSE for a dropped sample, go back unchanged.
    return hr == VFW_E_NOT_CONNECTED ? S_OK : hr;
  }
  void receiveEndOfStream(const StreamEnd& end) override { converter_.output_->deliverEndOfStream(end); }

 protected:
  HRESULT checkMediaType(const AM_MEDIA_TYPE& type) const override {
    const MediaType candidate(type);
    int width = 0;
    int height = 0;
    // I420 stores chroma at half the width and height, so odd sizes are refused.
    if (type.majortype != MEDIATYPE_Video || type.subtype != MEDIASUBTYPE_I420 || !frameSize(candidate, width, height) ||
        width % 2 || height % 2)
      return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
  }
  HRESULT onConnect(const AM_MEDIA_TYPE& type) override {
    // Stores the size that receive() later reads without a lock; this is sound because connections
    // change only while the filter is stopped.
    return frameSize(MediaType(type), width_, height_) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }

 private:
  ColourConverter& converter_;
  int width_ = 0;
  int height_ = 0;
  // Reused: only the streaming thread touches them.
  Picture565 picture_;
  MediaSample out_;
};

class ColourConverter::Output final : public OutputPin {
 public:
  explicit Output(ColourConverter& converter) : OutputPin(converter, u"Output"), converter_(converter) {}

 protected:
  std::vector<MediaType> mediaTypes() const override {
    int width = 0;
    int height = 0;
    if (!converter_.input_->isConnected()) return {};
    // A named copy is needed because videoInfo() points into the object and is deleted for
    // temporaries.
    const MediaType input = converter_.input_->connectionType();
    if (!frameSize(input, width, height)) return {};
    return {MediaType::video(MEDIASUBTYPE_RGB565, width, height, input.videoInfo()->AvgTimePerFrame)};
  }
  HRESULT checkMediaType(const AM_MEDIA_TYPE& type) const override {
    int width = 0;
    int height = 0;
    int inWidth = 0;
    int inHeight = 0;
    if (!converter_.input_->isConnected()) return VFW_E_NOT_CONNECTED;
    if (type.majortype != MEDIATYPE_Video || type.subtype != MEDIASUBTYPE_RGB565 ||
        !frameSize(MediaType(type), width, height) || !frameSize(converter_.input_->connectionType(), inWidth, inHeight))
      return VFW_E_TYPE_NOT_ACCEPTED;
    // No scaling is done, so both sizes must agree.
    return width == inWidth && height == inHeight ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }

 private:
  ColourConverter& converter_;
};

ColourConverter::ColourConverter(Phone& phone) : BaseFilter(phone, CLSID_Colour) {
  // The order of these calls is the EnumPins order; the filter owns both pins.
  input_ = addPin<Input>(*this);
  output_ = addPin<Output>(*this);
}

}  // namespace kelo::dshow
