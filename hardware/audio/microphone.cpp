/*
 * Guards a replaceable audio source and the list of offered rates with one mutex and hands out
 * copies of both, so callers hold no reference into guarded state. A read checks the rate against
 * the list before it turns to the source, which may be null.
 */
#include "hardware/audio/microphone.h"

#include <algorithm>

#include "hardware/audio/tone_source.h"

namespace kelo::hw {

const std::vector<uint32_t>& Microphone::defaultSampleRates() {
  static const std::vector<uint32_t> rates = {22050, 8000};
  return rates;
}

Microphone::Microphone() : source_(std::make_shared<ToneSource>()), rates_(defaultSampleRates()) {}

std::shared_ptr<AudioSource> Microphone::source() const {
  std::lock_guard lock(mutex_);
  return source_;
}

void Microphone::setSource(std::shared_ptr<AudioSource> source) {
  std::lock_guard lock(mutex_);
  source_ = std::move(source);
}

bool Microphone::present() const {
  std::lock_guard lock(mutex_);
  return source_ != nullptr;
}

std::vector<uint32_t> Microphone::sampleRates() const {
  std::lock_guard lock(mutex_);
  return rates_;
}

void Microphone::setSampleRates(std::vector<uint32_t> rates) {
  std::lock_guard lock(mutex_);
  rates_ = std::move(rates);
}

bool Microphone::read(uint64_t firstSample, uint32_t sampleRate, std::span<int16_t> out) const {
  // Copied under the lock but read after it: a slow source does not hold up setSource(), and the
  // shared pointer keeps the source alive if it is replaced meanwhile.
  std::shared_ptr<AudioSource> source;
  {
    std::lock_guard lock(mutex_);
    if (std::find(rates_.begin(), rates_.end(), sampleRate) == rates_.end()) return false;
    source = source_;
  }
  return source && source->read(firstSample, sampleRate, out);
}

}  // namespace kelo::hw
