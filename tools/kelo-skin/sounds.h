// The sound maker: the camera's four cues synthesised as 16-bit PCM mono WAV.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelo::skin {

inline constexpr int kSoundRate = 22050;

struct Sound {
  std::string fileName;  // as the camera opens it
  std::vector<int16_t> samples;
};

// "shutter.wav" (a two-part mechanical click), "timer.wav" (a short beep),
// "RecEnd.wav" (a rising two-tone), "disable.wav" (a low buzz). The same
// samples on every run.
std::vector<Sound> SynthesiseCues();

// RIFF/WAVE with one "fmt " chunk (PCM, mono, 16-bit, kSoundRate) and one "data".
std::vector<unsigned char> EncodeWav(const std::vector<int16_t>& samples);

}  // namespace kelo::skin
