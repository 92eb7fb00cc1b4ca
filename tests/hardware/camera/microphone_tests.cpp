// The microphone: the default tone, the rates the driver offers, a phone
// without a microphone, and a host microphone that is not there.
#include "hardware/audio/microphone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "hardware/audio/host_microphone.h"
#include "hardware/audio/tone_source.h"

namespace kelo::hw {
namespace {

std::vector<int16_t> read(const Microphone& microphone, uint64_t first, uint32_t rate, size_t count, bool* ok = nullptr) {
  std::vector<int16_t> samples(count, 12345);
  const bool read = microphone.read(first, rate, samples);
  if (ok) *ok = read;
  return samples;
}

TEST(MicrophoneTest, TheToneIsAFunctionOfThePositionSoReadsJoinSeamlessly) {
  Microphone microphone;
  for (uint32_t rate : {22050u, 8000u}) {
    const auto whole = read(microphone, 1000, rate, 2 * rate);
    auto pieces = read(microphone, 1000, rate, rate / 10);
    const auto rest = read(microphone, 1000 + rate / 10, rate, 2 * rate - rate / 10);
    pieces.insert(pieces.end(), rest.begin(), rest.end());
    EXPECT_EQ(pieces, whole) << rate;
  }
}

TEST(MicrophoneTest, TheToneHasItsFrequencyAndLevel) {
  Microphone microphone;
  for (uint32_t rate : {22050u, 8000u}) {
    const auto second = read(microphone, 0, rate, rate);
    int rising = 0;
    int16_t peak = 0;
    for (size_t i = 1; i < second.size(); ++i) {
      if (second[i - 1] < 0 && second[i] >= 0) ++rising;
      peak = std::max<int16_t>(peak, second[i]);
    }
    EXPECT_NEAR(rising, static_cast<int>(ToneSource::kFrequency), 1) << rate;
    EXPECT_NEAR(peak, ToneSource::kAmplitude, ToneSource::kAmplitude / 50) << rate;
  }
  // Far into a long recording the phase is still exact.
  const uint64_t hours = uint64_t{22050} * 3600 * 1000;
  EXPECT_EQ(read(microphone, hours, 22050, 64), read(microphone, 0, 22050, 64));
}

TEST(MicrophoneTest, OnlyTheOfferedRatesAreRead) {
  Microphone microphone;
  EXPECT_EQ(microphone.sampleRates(), (std::vector<uint32_t>{22050, 8000}));
  bool ok = true;
  read(microphone, 0, 44100, 16, &ok);
  EXPECT_FALSE(ok);
  microphone.setSampleRates({22050});
  read(microphone, 0, 8000, 16, &ok);
  EXPECT_FALSE(ok);
  read(microphone, 0, 22050, 16, &ok);
  EXPECT_TRUE(ok);
}

TEST(MicrophoneTest, APhoneWithoutAMicrophoneReadsNothing) {
  Microphone microphone;
  microphone.setSource(nullptr);
  EXPECT_FALSE(microphone.present());
  bool ok = true;
  read(microphone, 0, 22050, 16, &ok);
  EXPECT_FALSE(ok);
  microphone.setSource(std::make_shared<ToneSource>());
  EXPECT_TRUE(microphone.present());
}

TEST(MicrophoneTest, AHostMicrophoneWithoutAudioFailsWithAReason) {
  // A driver name SDL does not know stands for a host without audio; SDL reads
  // the variable when its audio starts.
  const char* previous = std::getenv("SDL_AUDIODRIVER");
  const std::string saved = previous ? previous : "";
  setenv("SDL_AUDIODRIVER", "kelo-no-such-driver", 1);
  const auto opened = HostMicrophone::open();
  if (previous) setenv("SDL_AUDIODRIVER", saved.c_str(), 1); else unsetenv("SDL_AUDIODRIVER");
  EXPECT_EQ(opened.microphone, nullptr);
  EXPECT_FALSE(opened.error.empty());
}

}  // namespace
}  // namespace kelo::hw
