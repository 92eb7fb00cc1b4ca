// WAV images made by the tests, correct or broken on purpose.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelo::test {

struct WaveShape {
  uint16_t formatTag = 1;
  uint16_t channels = 1;
  uint32_t rate = 8000;
  uint16_t bits = 16;
  uint32_t dataBytes = 8000;  // half a second at the defaults
  int32_t blockAlignDelta = 0;  // added to the correct block align
};

inline void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
// Byte by byte: GCC 12 warns falsely about a four-byte range insert into a fresh vector.
inline void putTag(std::vector<uint8_t>& out, const char* tag) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(tag[i]));
}

inline std::vector<uint8_t> fmtChunk(const WaveShape& s) {
  std::vector<uint8_t> out;
  putTag(out, "fmt ");
  put32(out, 16);
  const uint32_t align = static_cast<uint32_t>(s.channels * (s.bits / 8) + s.blockAlignDelta);
  put16(out, s.formatTag);
  put16(out, s.channels);
  put32(out, s.rate);
  put32(out, s.rate * (s.channels * (s.bits / 8)));
  put16(out, align);
  put16(out, s.bits);
  return out;
}

inline std::vector<uint8_t> dataChunk(uint32_t bytes, uint32_t declared) {
  std::vector<uint8_t> out;
  putTag(out, "data");
  put32(out, declared);
  for (uint32_t i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(i * 7));
  return out;
}

inline std::vector<uint8_t> riff(const std::vector<std::vector<uint8_t>>& chunks) {
  std::vector<uint8_t> body;
  putTag(body, "WAVE");
  for (const auto& chunk : chunks) body.insert(body.end(), chunk.begin(), chunk.end());
  std::vector<uint8_t> out;
  putTag(out, "RIFF");
  put32(out, static_cast<uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

inline std::vector<uint8_t> wave(const WaveShape& s = {}) { return riff({fmtChunk(s), dataChunk(s.dataBytes, s.dataBytes)}); }

}  // namespace kelo::test
