// kelo-skin: the packer's size check and directory, the hard alpha threshold
// onto the key colour, the frame mask's bit order, and the WAV cues.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "frames.h"
#include "raster.h"
#include "skin_pack.h"
#include "sounds.h"
#include "support/temp_phone.h"

namespace {

using kelo::test::TempDir;
namespace fs = std::filesystem;

// Each test gets its own folder, where Write puts artwork and manifest side by side; the manifests
// name their SVG files without a path.
class SkinToolTest : public ::testing::Test {
 protected:
  // Replaces an earlier file of the same name, which lets the loops below reuse one name. The
  // stream is a temporary that closes at the end of its statement, so the text is on disk before
  // the path is returned.
  fs::path Write(const std::string& name, const std::string& text) {
    const fs::path path = dir_.path() / name;
    std::ofstream(path) << text;
    return path;
  }
  // The body goes in as it stands, so callers pass finished SVG elements.
  static std::string Svg(int width, int height, const std::string& body) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) + "\" height=\"" +
           std::to_string(height) + "\">" + body + "</svg>";
  }

  TempDir dir_;
};

// Little-endian, without a bounds check: the bytes 02 01 read as 0x0102. Callers check the size
// first.
uint32_t Read16(const std::vector<unsigned char>& b, size_t at) { return b[at] | b[at + 1] << 8; }
// The low half comes first. Read16 returns an unsigned value, so shifting a high half with its top
// bit set is well defined.
uint32_t Read32(const std::vector<unsigned char>& b, size_t at) { return Read16(b, at) | Read16(b, at + 2) << 16; }

// A manifest line is a bitmap number, then an SVG file and the elements it is drawn at, or "-" for
// a number without a picture. Each refused case breaks one rule, and the accepted one covers
// several elements for one bitmap as well as an unused number.
TEST_F(SkinToolTest, PackerRefusesWhatTheLayoutCannotDraw) {
  Write("icon.svg", Svg(18, 18, "<rect width=\"18\" height=\"18\" fill=\"#fff\"/>"));
  Write("short.svg", Svg(18, 17, "<rect width=\"18\" height=\"17\" fill=\"#fff\"/>"));
  Write("bar.svg", Svg(200, 16, "<rect width=\"200\" height=\"16\" fill=\"#00f\"/>"));
  const struct {
    const char* manifest;
    const char* message;  // empty: accepted
  } cases[] = {
      {"0 icon.svg 0 92\n1 -\n2 bar.svg 163\n", ""},
      {"0 short.svg 0\n", "bitmap 0 (short.svg) is 18 x 17, but element 0 of layout A draws it at 18 x 18"},
      {"0 icon.svg 9\n", "element 9 of layout A draws it at 27 x 18"},
      {"0 icon.svg 0 15\n", "element 15 is not a placement"},
      {"0 icon.svg 0\n2 icon.svg 0\n", "bitmap 1 has no line"},
      {"0 icon.svg 0\n0 -\n", "bitmap 0 is already given on line 1"},
      {"0 icon.svg\n", "needs the elements it is drawn at"},
      {"0 missing.svg 0\n", "missing.svg: cannot read"},
      {"0 icon.svg zero\n", "\"zero\" is not an element number"},
  };
  for (const auto& c : cases) {
    const fs::path manifest = Write("skin.txt", c.manifest);
    std::vector<kelo::skin::SkinBitmap> bitmaps;
    std::string error;
    const bool built = kelo::skin::BuildSkin(manifest, bitmaps, error);
    // An empty message marks the case that must succeed. Searching for an empty string succeeds in
    // any text, so the check after this one only bites for the refusals.
    EXPECT_EQ(built, c.message[0] == 0) << c.manifest << error;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.manifest << "\n" << error;
  }
}

TEST_F(SkinToolTest, TheSkinFileHasADirectoryEntryForEveryNumber) {
  Write("icon.svg", Svg(18, 18, "<rect width=\"18\" height=\"18\" fill=\"#fff\"/>"));
  Write("exit.svg", Svg(17, 15, "<rect width=\"17\" height=\"15\" fill=\"#f00\"/>"));
  // Also covers a comment line, a blank line and a comment after an entry, none of which may shift
  // the numbering.
  const fs::path manifest = Write("skin.txt", "# comment\n0 icon.svg 0\n\n1 -   # unused\n2 exit.svg 10\n");
  std::vector<kelo::skin::SkinBitmap> bitmaps;
  std::string error;
  ASSERT_TRUE(kelo::skin::BuildSkin(manifest, bitmaps, error)) << error;
  const std::vector<unsigned char> file = kelo::skin::EncodeSkin(bitmaps, 0x0102);
  ASSERT_GE(file.size(), 34u);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 8), "CameraUI");
  EXPECT_EQ(Read16(file, 8), 0x0102u);
  const struct {
    uint32_t width, height;
  } expected[] = {{18, 18}, {0, 0}, {17, 15}};
  // Pixel data starts after the 8-byte name, the 2-byte version and three 8-byte entries: 10 + 24
  // = 34.
  size_t next = 10 + 8 * 3;
  for (size_t n = 0; n < 3; ++n) {
    EXPECT_EQ(Read16(file, 10 + 8 * n), expected[n].width) << n;
    EXPECT_EQ(Read16(file, 12 + 8 * n), expected[n].height) << n;
    // Offsets count from the start of the file. Bitmap 0 is at 34 and takes 2 * 18 * 18 = 648
    // bytes, so the unused bitmap 1 and bitmap 2 both give 682; bitmap 2 adds 510 bytes and the
    // file ends at 1192.
    EXPECT_EQ(Read32(file, 14 + 8 * n), next) << n;
    next += 2 * expected[n].width * expected[n].height;
  }
  EXPECT_EQ(file.size(), next);
  // Entry 2 begins at 10 + 16, so its offset field is at 30. The first pixel there must be pure
  // red in RGB565.
  EXPECT_EQ(Read16(file, Read32(file, 14 + 16)), 0xF800u) << "red exit button";
}

// Anti-aliased edges are either the shape's own colour or the key colour, never
// a blend towards pink; artwork that is itself the key colour stays visible.
TEST_F(SkinToolTest, CoverageIsThresholdedOntoTheKeyColour) {
  // Plain RGB565 would turn #ff00ff into 0xF81F. The expected 0xF81E is one blue step lower, which
  // keeps such artwork apart from the key colour.
  const struct {
    const char* fill;
    uint16_t drawn;
  } cases[] = {{"#00ff00", 0x07E0}, {"#ffffff", 0xFFFF}, {"#ff00ff", 0xF81E}, {"#000000", 0x0000}};
  for (const auto& c : cases) {
    const fs::path svg =
        Write("disc.svg", Svg(20, 20, std::string("<circle cx=\"10\" cy=\"10\" r=\"7.3\" fill=\"") + c.fill + "\"/>"));
    kelo::skin::Raster raster;
    std::string error;
    ASSERT_TRUE(kelo::skin::RenderSvg(svg, raster, error)) << error;
    const std::vector<uint16_t> pixels = kelo::skin::KeyedRgb565(raster);
    int drawn = 0;
    for (uint16_t p : pixels) {
      // Stops at the first blended pixel, since one bad edge would otherwise repeat around the
      // whole disc.
      ASSERT_TRUE(p == c.drawn || p == kelo::skin::kKeyColour) << c.fill << ": pixel " << p;
      drawn += p == c.drawn;
    }
    EXPECT_EQ(pixels[0], kelo::skin::kKeyColour);
    // Row 10, column 10 of a 20-pixel-wide picture is the disc's centre, while pixel 0 is a corner
    // outside it.
    EXPECT_EQ(pixels[10 * 20 + 10], c.drawn);
    // The disc's area is about 167 pixels. The margin of 12 leaves room for how edge pixels round,
    // but not for a threshold that takes in or drops the whole rim.
    EXPECT_NEAR(drawn, 3.14159 * 7.3 * 7.3, 12) << c.fill;
  }
}

TEST_F(SkinToolTest, SizesMustBeWholePixels) {
  std::string text = Svg(18, 18, "");
  // Ten characters is the length of width="18" with its quotes. Only the width changes, so the
  // refusal can't come from the height.
  text.replace(text.find("width=\"18\""), 10, "width=\"18.5\"");
  kelo::skin::Raster raster;
  std::string error;
  EXPECT_FALSE(kelo::skin::RenderSvg(Write("half.svg", text), raster, error));
  EXPECT_NE(error.find("whole number of pixels"), std::string::npos) << error;
}

TEST_F(SkinToolTest, FrameMaskBitsRunFromBit7OfEachByte) {
  // Drawn pixels: (0,0), (9,0), (15,0), (319,239).
  const fs::path svg = Write("frame.svg", Svg(320, 240,
                                             "<rect x=\"0\" y=\"0\" width=\"1\" height=\"1\" fill=\"#f00\"/>"
                                             "<rect x=\"9\" y=\"0\" width=\"1\" height=\"1\" fill=\"#0f0\"/>"
                                             "<rect x=\"15\" y=\"0\" width=\"1\" height=\"1\" fill=\"#00f\"/>"
                                             "<rect x=\"319\" y=\"239\" width=\"1\" height=\"1\" fill=\"#fff\"/>"));
  kelo::skin::FrameRecord frame;
  std::string error;
  ASSERT_TRUE(kelo::skin::BuildFrame(svg, frame, error)) << error;
  // One bit per pixel: 320 * 240 / 8 = 9600 bytes.
  ASSERT_EQ(frame.mask.size(), 9600u);
  EXPECT_EQ(frame.mask[0], 0x80);
  // Pixel 9 is bit 6 of byte 1 (0x40) and pixel 15 is bit 0 (0x01), together 0x41.
  EXPECT_EQ(frame.mask[1], 0x41);
  EXPECT_EQ(frame.mask[9599], 0x01);
  // Counting over the whole mask catches stray bits in the bytes not looked at above.
  int set = 0;
  for (uint8_t byte : frame.mask) set += __builtin_popcount(byte);
  EXPECT_EQ(set, 4);
  EXPECT_EQ(frame.pixels[0], 0xF800);
  EXPECT_EQ(frame.pixels[9], 0x07E0);
  EXPECT_EQ(frame.pixels[15], 0x001F);
  EXPECT_EQ(frame.pixels[76799], 0xFFFF);
  EXPECT_EQ(frame.pixels[1], 0) << "uncovered pixels are not part of the frame";

  const std::vector<unsigned char> file = kelo::skin::EncodeFrames({frame, frame}, 1);
  // A record is 9600 mask bytes plus 76800 pixels of two bytes, 163200 in all, after a 10-byte
  // header.
  EXPECT_EQ(file.size(), 10u + 2 * 163200);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 8), "CamFrame");
  EXPECT_EQ(file[10], 0x80) << "frame 1's mask at byte 10";
  EXPECT_EQ(file[10 + 163200], 0x80) << "frame 2 right after it";
  EXPECT_EQ(Read16(file, 10 + 9600), 0xF800u) << "pixels after the mask";

  // Width and height are swapped here, so the number of pixels is right and only the shape is
  // wrong.
  EXPECT_FALSE(kelo::skin::BuildFrame(Write("small.svg", Svg(240, 320, "")), frame, error));
  EXPECT_NE(error.find("a frame is 320 x 240"), std::string::npos) << error;
}

// A minimal reader: RIFF/WAVE, "fmt " then "data".
struct Wav {
  uint32_t format = 0, channels = 0, rate = 0, bits = 0;
  std::vector<int16_t> samples;
};
// Walks the chunks from byte 12 and succeeds only on reaching "data" after a consistent "fmt ".
// The minimum of 44 bytes is the 12-byte RIFF header, a 24-byte "fmt " chunk and the 8-byte header
// of "data".
bool ParseWav(const std::vector<unsigned char>& b, Wav& wav) {
  if (b.size() < 44 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0) return false;
  // The RIFF size leaves out the first 8 bytes, so a truncated file or one with trailing bytes
  // fails here.
  if (Read32(b, 4) != b.size() - 8) return false;
  size_t at = 12;
  bool haveFormat = false;
  while (at + 8 <= b.size()) {
    const uint32_t size = Read32(b, at + 4);
    if (at + 8 + size > b.size()) return false;
    if (std::memcmp(b.data() + at, "fmt ", 4) == 0) {
      wav.format = Read16(b, at + 8);
      wav.channels = Read16(b, at + 10);
      wav.rate = Read32(b, at + 12);
      wav.bits = Read16(b, at + 22);
      // The stored byte rate must agree with the other fields: 22050 * 1 * 16 / 8 = 44100. If it
      // does not, the parse fails when "data" is reached.
      haveFormat = Read32(b, at + 16) == wav.rate * wav.channels * wav.bits / 8;
    } else if (std::memcmp(b.data() + at, "data", 4) == 0) {
      // Written as i + 1 < size so that a size of 0 does not wrap around and an odd last byte is
      // ignored.
      for (size_t i = 0; i + 1 < size; i += 2)
        wav.samples.push_back(static_cast<int16_t>(Read16(b, at + 8 + i)));
      return haveFormat;
    }
    at += 8 + size;
  }
  return false;
}

// Shared by the synthesised cues and the built files. A failed ASSERT leaves only this function,
// so the caller's loop still checks the remaining cues.
void ExpectShortAudibleCue(const std::string& name, const std::vector<unsigned char>& bytes) {
  Wav wav;
  ASSERT_TRUE(ParseWav(bytes, wav)) << name;
  EXPECT_EQ(wav.format, 1u) << name << ": PCM";
  EXPECT_EQ(wav.channels, 1u) << name;
  EXPECT_EQ(wav.bits, 16u) << name;
  EXPECT_EQ(wav.rate, 22050u) << name;
  const double seconds = static_cast<double>(wav.samples.size()) / wav.rate;
  // At 22050 samples a second the bounds are about 1100 and 11025 samples.
  EXPECT_GT(seconds, 0.05) << name;
  EXPECT_LT(seconds, 0.5) << name;
  int peak = 0;
  for (int16_t s : wav.samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
  EXPECT_GT(peak, 8000) << name << " is audible";
  // A cue that begins or ends far from zero would click, so the first and last sample together
  // must stay small.
  EXPECT_LT(std::abs(wav.samples.front()) + std::abs(wav.samples.back()), 2000) << name << " starts and ends quietly";
}

TEST(SoundCueTest, TheFourCuesAreShortMonoPcm) {
  const std::vector<kelo::skin::Sound> cues = kelo::skin::SynthesiseCues();
  ASSERT_EQ(cues.size(), 4u);
  const char* names[] = {"shutter.wav", "timer.wav", "RecEnd.wav", "disable.wav"};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(cues[i].fileName, names[i]);
    ExpectShortAudibleCue(cues[i].fileName, kelo::skin::EncodeWav(cues[i].samples));
  }
  // Synthesising a second time must give identical samples, so the cues can't depend on state left
  // by the first call.
  EXPECT_EQ(kelo::skin::SynthesiseCues()[0].samples, cues[0].samples) << "the same on every run";
}

// Reads the files from the phone image folder, so the image must be built before this test runs.
TEST(SoundCueTest, TheBuiltCuesParse) {
  for (const char* name : {"shutter.wav", "timer.wav", "RecEnd.wav", "disable.wav"}) {
    std::ifstream in(fs::path(KELO_PHONE_IMAGE_DIR) / "Windows" / name, std::ios::binary);
    ASSERT_TRUE(in) << name;
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ExpectShortAudibleCue(name, bytes);
  }
}

}  // namespace
