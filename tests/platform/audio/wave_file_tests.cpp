// The WAV reader: what the phone can play and what it refuses.
#include <gtest/gtest.h>

#include "audio/wave_file.h"
#include "wave_builder.h"
#include "winerror.h"

namespace kelo::test {
namespace {

TEST(WaveFile, ReadsFormatSamplesAndLength) {
  // A "LIST" chunk of odd size before the data, padded as RIFF wants.
  std::vector<uint8_t> list;
  putTag(list, "LIST");
  // The declared size leaves out the pad byte: 3 is declared, 4 bytes follow. A reader that
  // skipped only 3 would look for the next chunk header one byte too early.
  put32(list, 3);
  list.insert(list.end(), {'a', 'b', 'c', 0});
  WaveShape shape;
  shape.channels = 2;
  shape.rate = 22050;
  // 22050 frames of 4 bytes (two 16-bit channels) make 88200 bytes, the same as the byte rate.
  shape.dataBytes = 22050 * 4;  // one second
  const auto bytes = riff({fmtChunk(shape), list, dataChunk(shape.dataBytes, shape.dataBytes)});
  auto image = parseWave(bytes);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->format, (WaveFormat{1, 2, 22050, 88200, 4, 16}));
  EXPECT_EQ(image->samples.size(), shape.dataBytes);
  EXPECT_EQ(image->samples[1], 7);
  EXPECT_EQ(image->length, Duration(10'000'000));
}

TEST(WaveFile, DataCutShortPlaysWhatIsThere) {
  // The data header promises 8000 bytes but only 1001 follow. The odd last byte is half a 16-bit
  // sample and is dropped.
  const auto bytes = riff({fmtChunk({}), dataChunk(1001, 8000)});
  auto image = parseWave(bytes);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->samples.size(), 1000u);  // whole sample frames only
  // This gives 625,000 units, or 62.5 ms. The ll suffix matters, as the product 10,000,000,000
  // does not fit in 32 bits.
  EXPECT_EQ(image->length, Duration(1000 * 10'000'000ll / 16000));
}

TEST(WaveFile, RefusesWhatIsNoPlayableWave) {
  WaveShape adpcm;
  adpcm.formatTag = 2;
  WaveShape badAlign;
  // The block align becomes 3 where one 16-bit channel needs 2.
  badAlign.blockAlignDelta = 1;
  WaveShape noChannels;
  noChannels.channels = 0;
  WaveShape oddBits;
  oddBits.bits = 12;
  std::vector<uint8_t> headerOnly = wave();
  // Twelve bytes are just "RIFF", the size and "WAVE", with no chunk after them.
  headerOnly.resize(12);
  std::vector<uint8_t> notRiff = wave();
  notRiff[0] = 'X';
  std::vector<uint8_t> notWave = wave();
  notWave[8] = 'A';
  std::vector<uint8_t> shortFmt = riff({dataChunk(10, 10)});
  std::vector<uint8_t> fmt = fmtChunk({});
  // Byte 4 is the low byte of the little-endian chunk size, so 16 becomes 14 while all 16 bytes
  // stay in place.
  fmt[4] = 14;  // fmt shorter than its 16 bytes
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"header only", headerOnly},
      {"not RIFF", notRiff},
      {"not WAVE", notWave},
      {"data before fmt", riff({dataChunk(10, 10), fmtChunk({})})},
      {"no fmt", shortFmt},
      {"no data", riff({fmtChunk({})})},
      {"short fmt", riff({fmt, dataChunk(10, 10)})},
      {"ADPCM", wave(adpcm)},
      {"block align", wave(badAlign)},
      {"no channels", wave(noChannels)},
      {"12-bit", wave(oddBits)},
  };
  for (const auto& c : cases) {
    auto image = parseWave(c.bytes);
    EXPECT_FALSE(image) << c.what;
    // An error exists only when parsing failed, so it is not read after an unexpected success.
    if (!image) {
      EXPECT_EQ(image.error(), DWORD{ERROR_BAD_FORMAT}) << c.what;
    }
  }
}

}  // namespace
}  // namespace kelo::test
