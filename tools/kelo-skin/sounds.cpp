/*
 * Builds short cues as waves of doubles around -1 to 1, then turns them into 16-bit samples and,
 * separately, into WAV bytes. Each cue appends tones, clicks and gaps to one buffer in playing
 * order, and clamping waits until the whole wave is converted. The noise generator's state is
 * passed by reference from click to click, so a fixed start value makes the output repeatable.
 */
#include "sounds.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kelo::skin {

namespace {

int Samples(double seconds) { return static_cast<int>(seconds * kSoundRate); }

// Appends a tone with a short attack and release so that it starts and stops
// without a click of its own.
void Tone(std::vector<double>& out, double hz, double seconds, double level, bool square = false) {
  const int n = Samples(seconds);
  // Capping the ramp at half the tone keeps attack and release from overlapping. At 22050 Hz, 5 ms
  // gives 110 samples. Below two samples the ramp is 0 and neither division runs.
  const int ramp = std::min(Samples(0.005), n / 2);
  for (int i = 0; i < n; ++i) {
    const double phase = 2 * std::numbers::pi * hz * i / kSoundRate;
    // The weights 0.6 and 0.4 add up to 1, so the square variant also stays within -1 to 1 before
    // `level`.
    double v = square ? (std::sin(phase) >= 0 ? 1.0 : -1.0) * 0.6 + 0.4 * std::sin(3 * phase) : std::sin(phase);
    double envelope = 1.0;
    if (i < ramp) envelope = static_cast<double>(i) / ramp;
    if (n - 1 - i < ramp) envelope = static_cast<double>(n - 1 - i) / ramp;
    out.push_back(level * envelope * v);
  }
}

void Silence(std::vector<double>& out, double seconds) { out.insert(out.end(), Samples(seconds), 0.0); }

// A burst of noise through a resonance, decaying fast: one blade of a shutter.
void Click(std::vector<double>& out, uint32_t& seed, double seconds, double level, double resonanceHz) {
  const int n = Samples(seconds);
  double low = 0;
  for (int i = 0; i < n; ++i) {
    // Unsigned arithmetic wraps at 32 bits, which the generator relies on; the next line scales
    // the upper 24 bits to -1 up to just below 1.
    seed = seed * 1664525u + 1013904223u;
    const double noise = static_cast<double>(seed >> 8) / (1u << 24) * 2 - 1;
    low += 0.35 * (noise - low);
    const double ring = std::sin(2 * std::numbers::pi * resonanceHz * i / kSoundRate);
    const double attack = std::min(1.0, i / (0.001 * kSoundRate));
    const double decay = attack * std::exp(-static_cast<double>(i) / (0.012 * kSoundRate));
    out.push_back(level * decay * (0.7 * low + 0.3 * ring));
  }
}

std::vector<int16_t> ToPcm(const std::vector<double>& wave) {
  std::vector<int16_t> pcm;
  pcm.reserve(wave.size());
  // Clamping first keeps the product within -32767 to 32767, so the narrowing cast cannot
  // overflow.
  for (double v : wave) pcm.push_back(static_cast<int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32767)));
  return pcm;
}

// Low byte first, as RIFF requires, whatever the host's byte order: 22050 (0x5622) in two bytes
// becomes 22 56.
void Put(std::vector<unsigned char>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

}  // namespace

std::vector<Sound> SynthesiseCues() {
  std::vector<Sound> sounds;
  // Both clicks draw from this one sequence, so reordering them or changing the first one's length
  // alters the second one's noise.
  uint32_t seed = 0x5EED1234u;
  {
    std::vector<double> wave;
    Click(wave, seed, 0.045, 0.9, 2400);
    Silence(wave, 0.035);
    Click(wave, seed, 0.06, 0.7, 1600);
    sounds.push_back({"shutter.wav", ToPcm(wave)});
  }
  {
    std::vector<double> wave;
    Tone(wave, 1000, 0.12, 0.6);
    sounds.push_back({"timer.wav", ToPcm(wave)});
  }
  {
    std::vector<double> wave;
    Tone(wave, 660, 0.12, 0.55);
    Silence(wave, 0.02);
    Tone(wave, 990, 0.16, 0.55);
    sounds.push_back({"RecEnd.wav", ToPcm(wave)});
  }
  {
    std::vector<double> wave;
    Tone(wave, 150, 0.28, 0.5, true);
    sounds.push_back({"disable.wav", ToPcm(wave)});
  }
  return sounds;
}

std::vector<unsigned char> EncodeWav(const std::vector<int16_t>& samples) {
  const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
  std::vector<unsigned char> out;
  out.reserve(44 + dataBytes);
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  // Counts what follows this field: 4 for "WAVE", 24 for the format chunk, 8 for the data header,
  // then the samples.
  Put(out, 36 + dataBytes, 4);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  Put(out, 16, 4);
  Put(out, 1, 2);  // PCM
  Put(out, 1, 2);  // mono
  Put(out, kSoundRate, 4);
  Put(out, kSoundRate * 2, 4);  // bytes per second
  Put(out, 2, 2);               // block align
  Put(out, 16, 2);              // bits per sample
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  Put(out, dataBytes, 4);
  for (int16_t s : samples) Put(out, static_cast<uint16_t>(s), 2);
  return out;
}

}  // namespace kelo::skin
