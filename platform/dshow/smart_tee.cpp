/*
 * Passes one video stream on to two outputs, capture and preview. The input pin hands each sample,
 * and later the end of the stream, to both output pins in turn on the calling thread. The outputs
 * take their media type from the input's connection, so the input has to be connected before
 * either output can be.
 */
#include "dshow/smart_tee.h"

namespace kelo::dshow {

// Takes any video type; the outputs then offer exactly that type.
class SmartTee::Input final : public InputPin {
 public:
  explicit Input(SmartTee& tee) : InputPin(tee, u"Input"), tee_(tee) {}

  HRESULT receive(const MediaSample& sample) override {
    // A pin that is unconnected or held back by its stream control is no
    // failure of the other.
    tee_.capture_->deliver(sample);
    tee_.preview_->deliver(sample);
    return S_OK;
  }
  void receiveEndOfStream(const StreamEnd& end) override {
    tee_.capture_->deliverEndOfStream(end);
    tee_.preview_->deliverEndOfStream(end);
  }

 protected:
  HRESULT checkMediaType(const AM_MEDIA_TYPE& type) const override {
    return type.majortype == MEDIATYPE_Video ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }

 private:
  SmartTee& tee_;
};

class SmartTee::Output final : public OutputPin {
 public:
  Output(SmartTee& tee, std::u16string name, const GUID* category)
      : OutputPin(tee, std::move(name), category), tee_(tee) {}

 protected:
  std::vector<MediaType> mediaTypes() const override {
    // Without an input type there is nothing to offer, so the list is empty.
    if (!tee_.input_->isConnected()) return {};
    return {tee_.input_->connectionType()};
  }
  HRESULT checkMediaType(const AM_MEDIA_TYPE& type) const override {
    if (!tee_.input_->isConnected()) return VFW_E_NOT_CONNECTED;
    const MediaType input = tee_.input_->connectionType();
    // The format block is not compared, so a type that differs only there is accepted.
    return type.majortype == input->majortype && type.subtype == input->subtype ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }

 private:
  SmartTee& tee_;
};

SmartTee::SmartTee(Phone& phone) : BaseFilter(phone, CLSID_SmartTee) {
  input_ = addPin<Input>(*this);
  capture_ = addPin<Output>(*this, u"Capture", &PIN_CATEGORY_CAPTURE);
  preview_ = addPin<Output>(*this, u"Preview", &PIN_CATEGORY_PREVIEW);
}

}  // namespace kelo::dshow
