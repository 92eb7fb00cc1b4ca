// The window front end's sound output: clips turned into the device's samples,
// plays replacing each other, PlaySoundW reaching the output, and the SDL device
// on SDL's dummy driver (no sound card needed).
#include <gtest/gtest.h>

#include <windows.h>
#include <mmsystem.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_service.h"
#include "sdl_audio.h"
#include "support/temp_phone.h"

namespace kelo::sim {
namespace {

// Little-endian samples of the given width, as a WAV's data chunk holds them.
void putSample(std::vector<uint8_t>& out, uint64_t bits, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

struct Encoding {
  const char* name;
  uint16_t formatTag;
  uint16_t bits;
};

// The value as a sample of this encoding.
uint64_t encode(const Encoding& e, double value) {
  if (e.formatTag == kWaveFormatFloat || (e.formatTag == kWaveFormatExtensible && e.bits == 64)) {
    if (e.bits == 32) return std::bit_cast<uint32_t>(static_cast<float>(value));
    return std::bit_cast<uint64_t>(value);
  }
  if (e.bits == 8) return static_cast<uint8_t>(std::lround(128 + value * 128));
  const double full = std::ldexp(1.0, e.bits - 1);
  const auto scaled = static_cast<int64_t>(std::llround(std::clamp(value * full, -full, full - 1)));
  return static_cast<uint64_t>(scaled);
}

SoundClip clipOf(const Encoding& e, uint16_t channels, uint32_t rate, const std::vector<double>& values) {
  auto bytes = std::make_shared<std::vector<uint8_t>>();
  for (double v : values) putSample(*bytes, encode(e, v), e.bits / 8u);
  SoundClip clip;
  const auto align = static_cast<uint16_t>(channels * (e.bits / 8));
  clip.format = {e.formatTag, channels, rate, rate * align, align, e.bits};
  clip.length = Duration(static_cast<int64_t>(bytes->size() / align * 10'000'000ull / rate));
  clip.samples = std::move(bytes);
  return clip;
}

SoundClip pcm16(uint16_t channels, uint32_t rate, const std::vector<double>& values) {
  return clipOf({"pcm16", kWaveFormatPcm, 16}, channels, rate, values);
}

SoundClip constant(double value, size_t frames, uint32_t rate = 48000) {
  return pcm16(1, rate, std::vector<double>(frames, value));
}

// Reads the player until the clip ends (at most limit samples).
std::vector<float> drain(SoundPlayer& player, size_t limit = 1 << 20) {
  std::vector<float> all;
  std::vector<float> piece(512 * static_cast<size_t>(player.format().channels));
  while (all.size() < limit) {
    const bool more = player.fill(piece);
    all.insert(all.end(), piece.begin(), piece.end());
    if (!more) break;
  }
  return all;
}

TEST(SoundPlayer, DecodesEveryFormatThePlatformPlays) {
  const Encoding encodings[] = {{"pcm8", kWaveFormatPcm, 8},        {"pcm16", kWaveFormatPcm, 16},
                                {"pcm24", kWaveFormatPcm, 24},      {"pcm32", kWaveFormatPcm, 32},
                                {"float32", kWaveFormatFloat, 32},  {"float64", kWaveFormatFloat, 64},
                                {"ext16", kWaveFormatExtensible, 16}, {"ext24", kWaveFormatExtensible, 24},
                                {"ext64", kWaveFormatExtensible, 64}};
  const std::vector<double> values = {0.0, 0.5, -0.5, 0.25, -1.0, 0.75};
  for (const Encoding& e : encodings) {
    SCOPED_TRACE(e.name);
    SoundPlayer player({48000, 1});
    player.play(clipOf(e, 1, 48000, values), false);
    const std::vector<float> out = drain(player);
    ASSERT_GE(out.size(), values.size());
    // Eight bits hold the values to within one step.
    const double tolerance = e.bits == 8 ? 1.0 / 128 : 1e-4;
    for (size_t i = 0; i < values.size(); ++i) EXPECT_NEAR(out[i], values[i], tolerance) << "sample " << i;
    for (size_t i = values.size(); i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f) << "after the end, sample " << i;
    EXPECT_FALSE(player.playing());
  }
}

TEST(SoundPlayer, FloatsOutsideFullScaleAreClipped) {
  const Encoding f32{"float32", kWaveFormatFloat, 32};
  SoundPlayer player({48000, 1});
  player.play(clipOf(f32, 1, 48000, {3.0, -2.0, std::nan("")}), false);
  const std::vector<float> out = drain(player);
  EXPECT_EQ(out[0], 1.0f);
  EXPECT_EQ(out[1], -1.0f);
  EXPECT_EQ(out[2], 0.0f);
}

TEST(SoundPlayer, MapsChannelsToTheDevice) {
  struct ChannelCase {
    uint16_t clipChannels;
    int deviceChannels;
    std::vector<double> frame;     // one frame of the clip
    std::vector<float> heard;      // what the device gets for it
  };
  const ChannelCase cases[] = {
      {1, 1, {0.5}, {0.5f}},
      {2, 2, {0.5, -0.25}, {0.5f, -0.25f}},
      {1, 2, {0.5}, {0.5f, 0.5f}},  // mono in both ears
  };
  for (const ChannelCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.clipChannels) + " to " + std::to_string(c.deviceChannels));
    std::vector<double> values;
    for (int i = 0; i < 64; ++i) values.insert(values.end(), c.frame.begin(), c.frame.end());
    SoundPlayer player({48000, c.deviceChannels});
    player.play(pcm16(c.clipChannels, 48000, values), false);
    const std::vector<float> out = drain(player);
    ASSERT_GE(out.size(), 64u * static_cast<size_t>(c.deviceChannels));
    for (size_t f = 0; f < 64; ++f)
      for (size_t ch = 0; ch < c.heard.size(); ++ch)
        ASSERT_NEAR(out[f * c.heard.size() + ch], c.heard[ch], 1e-3) << "frame " << f << " channel " << ch;
  }
}

TEST(SoundPlayer, EveryChannelCountReachesAStereoDevice) {
  // The platform plays up to eight channels; each is heard, none is refused.
  for (uint16_t channels = 1; channels <= 8; ++channels) {
    SCOPED_TRACE(channels);
    SoundPlayer player({48000, 2});
    player.play(pcm16(channels, 48000, std::vector<double>(size_t{channels} * 4800, 0.5)), false);
    const std::vector<float> out = drain(player);
    ASSERT_GE(out.size(), 2u * 4800);
    float peak = 0;
    for (float v : out) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.1f);
  }
}

TEST(SoundPlayer, ResamplesToTheDeviceRateKeepingTheLength) {
  struct RateCase {
    uint32_t clipRate;
    int deviceRate;
  };
  const RateCase cases[] = {{8000, 48000}, {22050, 44100}, {44100, 48000}, {96000, 48000}, {11025, 8000}};
  for (const RateCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.clipRate) + " Hz to " + std::to_string(c.deviceRate) + " Hz");
    // A quarter of a second of a 440 Hz sine.
    std::vector<double> values(c.clipRate / 4);
    for (size_t i = 0; i < values.size(); ++i) values[i] = 0.5 * std::sin(2 * std::numbers::pi * 440 * i / c.clipRate);
    SoundPlayer player({c.deviceRate, 1});
    player.play(pcm16(1, c.clipRate, values), false);
    std::vector<float> out = drain(player);
    while (!out.empty() && out.back() == 0.0f) out.pop_back();
    const double expected = c.deviceRate / 4.0;
    EXPECT_NEAR(static_cast<double>(out.size()), expected, expected * 0.01);
    float peak = 0;
    for (float v : out) peak = std::max(peak, std::fabs(v));
    EXPECT_NEAR(peak, 0.5, 0.05);
  }
}

TEST(SoundPlayer, ANewPlayCutsOffTheOneSounding) {
  SoundPlayer player({48000, 1});
  std::vector<float> piece(256);
  player.play(constant(0.25, 48000), false);
  ASSERT_TRUE(player.fill(piece));
  EXPECT_NEAR(piece[0], 0.25, 1e-3);

  player.play(constant(-0.5, 1000), false);
  ASSERT_TRUE(player.fill(piece));
  for (float v : piece) ASSERT_NEAR(v, -0.5, 1e-3);
  // Only the second clip's frames are left: the first never comes back.
  const std::vector<float> rest = drain(player);
  size_t sounding = 0;
  for (float v : rest) {
    if (v == 0.0f) continue;
    ASSERT_NEAR(v, -0.5, 1e-3);
    ++sounding;
  }
  EXPECT_EQ(sounding, 1000u - 256u);
  EXPECT_FALSE(player.playing());
}

TEST(SoundPlayer, StopAndAnEmptyClipSilence) {
  SoundPlayer player({48000, 1});
  std::vector<float> piece(128);
  for (const bool byStop : {true, false}) {
    SCOPED_TRACE(byStop ? "stop" : "empty clip");
    player.play(constant(0.5, 48000), true);
    ASSERT_TRUE(player.playing());
    if (byStop)
      player.stop();
    else
      player.play(SoundClip{}, false);
    EXPECT_FALSE(player.playing());
    EXPECT_FALSE(player.fill(piece));
    for (float v : piece) ASSERT_EQ(v, 0.0f);
  }
}

TEST(SoundPlayer, ALoopGoesRoundUntilStopped) {
  const std::vector<double> pattern = {0.125, 0.25, 0.375, 0.5, 0.625};
  SoundPlayer player({48000, 1});
  player.play(pcm16(1, 48000, pattern), true);
  std::vector<float> out(4000);
  ASSERT_TRUE(player.fill(out));
  for (size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], pattern[i % pattern.size()], 1e-3) << "sample " << i;
  EXPECT_TRUE(player.playing());
  player.stop();
  EXPECT_FALSE(player.playing());
}

// A WAV image in memory, as SND_MEMORY takes it.
std::vector<uint8_t> waveImage(const SoundClip& clip) {
  std::vector<uint8_t> out;
  auto tag = [&](const char* t) { out.insert(out.end(), t, t + 4); };
  const auto& f = clip.format;
  const auto data = static_cast<uint32_t>(clip.samples->size());
  tag("RIFF");
  putSample(out, 4 + 24 + 8 + data, 4);
  tag("WAVE");
  tag("fmt ");
  putSample(out, 16, 4);
  putSample(out, f.formatTag, 2);
  putSample(out, f.channels, 2);
  putSample(out, f.samplesPerSec, 4);
  putSample(out, f.avgBytesPerSec, 4);
  putSample(out, f.blockAlign, 2);
  putSample(out, f.bitsPerSample, 2);
  tag("data");
  putSample(out, data, 4);
  out.insert(out.end(), clip.samples->begin(), clip.samples->end());
  return out;
}

TEST(SoundPlayer, HearsWhatPlaySoundPlays) {
  test::TempPhone phone;
  auto player = std::make_shared<SoundPlayer>(DeviceFormat{48000, 1});
  AudioService::of(phone.phone()).setOutput(player);
  const std::vector<uint8_t> image = waveImage(pcm16(1, 48000, {0.5, -0.25, 0.125, 0.0, 0.75}));
  std::vector<float> piece(5);

  struct PlayCase {
    const char* name;
    DWORD flags;
  };
  const PlayCase cases[] = {{"async", SND_MEMORY | SND_ASYNC}, {"sync", SND_MEMORY | SND_SYNC}};
  for (const PlayCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(PlaySoundW(reinterpret_cast<LPCWSTR>(image.data()), nullptr, c.flags));
    // A synchronous play returns once its length has passed on the phone's
    // clock; the host device plays it on its own time, so it is still heard.
    ASSERT_TRUE(player->playing());
    player->fill(piece);
    const float expected[] = {0.5f, -0.25f, 0.125f, 0.0f, 0.75f};
    for (size_t i = 0; i < 5; ++i) EXPECT_NEAR(piece[i], expected[i], 1e-3);
  }

  ASSERT_TRUE(PlaySoundW(reinterpret_cast<LPCWSTR>(image.data()), nullptr, SND_MEMORY | SND_ASYNC | SND_LOOP));
  EXPECT_TRUE(player->playing());
  ASSERT_TRUE(PlaySoundW(nullptr, nullptr, 0));
  EXPECT_FALSE(player->playing());

  // A sound that cannot be played is heard as the platform's default tone.
  ASSERT_TRUE(PlaySoundW(u"\\Windows\\no such sound.wav", nullptr, SND_FILENAME | SND_ASYNC));
  ASSERT_TRUE(player->playing());
  const std::vector<float> tone = drain(*player);
  float peak = 0;
  for (float v : tone) peak = std::max(peak, std::fabs(v));
  EXPECT_GT(peak, 0.2f);
  AudioService::of(phone.phone()).setOutput(nullptr);
}

// SDL reads SDL_AUDIODRIVER when its audio starts; each test sets it and puts
// back what was there.
class AudioDriver {
 public:
  explicit AudioDriver(const char* name) {
    if (const char* previous = std::getenv("SDL_AUDIODRIVER")) saved_ = previous;
    setenv("SDL_AUDIODRIVER", name, 1);
  }
  ~AudioDriver() {
    if (saved_)
      setenv("SDL_AUDIODRIVER", saved_->c_str(), 1);
    else
      unsetenv("SDL_AUDIODRIVER");
  }

 private:
  std::optional<std::string> saved_;
};

TEST(SdlSound, AHostWithoutAnAudioDeviceSaysWhy) {
  AudioDriver driver("kelo-no-such-driver");
  std::string error;
  EXPECT_FALSE(SdlSound::open(error));
  EXPECT_NE(error.find("audio"), std::string::npos) << error;
}

// The dummy driver consumes samples in wall time, so this test waits on the
// host's clock for a 50 ms clip to be played out (the only way to see SDL's
// audio thread read the player).
TEST(SdlSound, TheDeviceReadsThePlayer) {
  AudioDriver driver("dummy");
  std::string error;
  auto sound = SdlSound::open(error);
  ASSERT_TRUE(sound) << error;
  SoundPlayer& player = *sound->player();
  EXPECT_GT(player.format().rate, 0);
  EXPECT_GE(player.format().channels, 1);
  player.play(constant(0.5, 2400, 48000), false);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (player.playing() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(player.playing());
}

// The disk driver writes what the device plays into a file, so the clip can be
// found there sample for sample. It too plays in wall time: the test waits on the
// host's clock for the clip to be played out.
TEST(SdlSound, TheDeviceGetsTheClipsSamples) {
  test::TempDir dir;
  const std::string file = (dir.path() / "heard.raw").string();
  AudioDriver driver("disk");
  setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  std::vector<double> values;
  for (int i = 0; i < 2400; ++i) values.push_back(((i % 200) - 100) / 256.0);  // a sawtooth, 50 ms
  std::string error;
  auto sound = SdlSound::open(error);
  unsetenv("SDL_DISKAUDIOFILE");
  ASSERT_TRUE(sound) << error;
  const DeviceFormat format = sound->player()->format();
  sound->player()->play(pcm16(1, static_cast<uint32_t>(format.rate), values), false);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (sound->player()->playing() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_FALSE(sound->player()->playing());
  sound.reset();  // closes the device: the file is complete

  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> heard(bytes.size() / sizeof(float));
  std::memcpy(heard.data(), bytes.data(), heard.size() * sizeof(float));
  const auto channels = static_cast<size_t>(format.channels);
  size_t first = 0;
  while (first < heard.size() && heard[first] == 0.0f) ++first;
  ASSERT_EQ(first % channels, 0u);
  // The sawtooth starts at -100/256, so the clip begins at the first sample
  // that is not silence; every channel of every frame carries its value, in order.
  ASSERT_GE(heard.size(), first + values.size() * channels);
  for (size_t i = 0; i < values.size(); ++i)
    for (size_t c = 0; c < channels; ++c)
      ASSERT_NEAR(heard[first + i * channels + c], values[i], 1e-3) << "frame " << i << " channel " << c;
}

}  // namespace
}  // namespace kelo::sim
