// The display driver's OSD overlay escapes (100007-100010) through ExtEscape, and
// the panel composing the overlay's 18-bit words over the video layer.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "display/display.h"
#include "display/osd_overlay.h"
#include "support/temp_phone.h"
#include "wingdi.h"

namespace kelo::test {
namespace {

// Sends the driver's overlay escapes through ExtEscape and checks their return values, the panel's
// state and the composed pixels. A Block is the escapes' in-out record: fields are written at byte
// offsets, and enabling stores the buffer's address in it. Prepare has to succeed before enable
// does, which is the order switchOn follows. The pixel tests write words straight into the buffer,
// call present to bring them to the panel, and read the result with compose.
struct Block {
  uint8_t bytes[kOsdBlockSize] = {};

  // The block CUI::EnableOsd fills in.
  static Block camera() {
    Block block;
    block.set(kOsdBlockWidth, 320);
    block.set(kOsdBlockHeight, 240);
    block.set(kOsdBlockFormat, kOsdFormat18Bit);
    // 320 x 240 pixels at four bytes each make 307200, so an 18-bit pixel takes a whole 32-bit
    // word.
    block.set(kOsdBlockBytes, 307200);
    return block;
  }
  // Copies bytes rather than casting, since the array promises no alignment for a uint32_t.
  // Returning the block lets a case override fields of camera() in one expression. The offset is
  // not checked against the array's size.
  Block& set(int offset, uint32_t value) {
    std::memcpy(bytes + offset, &value, sizeof value);
    return *this;
  }
  // Reads a whole pointer of the host's width out of the block. The array starts zeroed, so a
  // block that no enable has filled gives nullptr.
  uint32_t* address() const {
    uint32_t* words = nullptr;
    std::memcpy(&words, bytes + kOsdBlockAddress, sizeof words);
    return words;
  }
};

class OsdTest : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so no test sends an escape on a null DC.
  void SetUp() override { ASSERT_NE(dc_, nullptr); }
  void TearDown() override { DeleteDC(dc_); }

  Display& display() { return phone_.phone().display(); }
  Panel& panel() { return display().panel(); }

  // Sends an escape with the block as input and, when inOut, as output too.
  int send(int escape, Block& block, bool inOut = true) {
    // With inOut false the output is null with size 0, which leaves the input block as the one
    // place where the driver can store the address.
    return ExtEscape(dc_, escape, sizeof block.bytes, reinterpret_cast<LPCSTR>(block.bytes),
                     inOut ? static_cast<int>(sizeof block.bytes) : 0,
                     inOut ? reinterpret_cast<LPSTR>(block.bytes) : nullptr);
  }

  // CUI::EnableOsd (TRUE): prepare, enable, fill the buffer with 0xFF bytes.
  uint32_t* switchOn() {
    Block block = Block::camera();
    EXPECT_GT(send(kOsdEscapePrepare, block), 0);
    EXPECT_GT(send(kOsdEscapeEnable, block), 0);
    uint32_t* words = block.address();
    // Words of 0xFFFFFFFF are transparent, so the layer shows nothing until a test writes into it.
    // EXPECT is used above because ASSERT cannot return from a function with a value; callers
    // therefore assert the pointer themselves.
    if (words) std::memset(words, 0xFF, 307200);
    return words;
  }

  static void fillSurface(gdi::Surface& surface, uint16_t colour) {
    // The lock covers both the writes and the change mark, so no other holder of the mutex sees a
    // half-filled surface.
    std::lock_guard lock(surface.mutex());
    for (int y = 0; y < surface.height(); ++y) surface.fillSpan(0, surface.width(), y, colour);
    surface.markChanged();
  }

  // Declared before dc_ so that the phone exists when the DC is created and outlives it.
  TempPhone phone_;
  HDC dc_ = CreateCompatibleDC(nullptr);
};

TEST_F(OsdTest, TheDriverAnswersForItsFourEscapes) {
  for (DWORD escape : {100007u, 100008u, 100009u, 100010u}) {
    SCOPED_TRACE(escape);
    // The number being asked about travels as the input data, and 1 means the driver supports it.
    EXPECT_EQ(ExtEscape(dc_, QUERYESCSUPPORT, sizeof escape, reinterpret_cast<LPCSTR>(&escape), 0, nullptr), 1);
  }
}

// Apart from the empty block, each case alters one field of an acceptable block, so the refusal is
// down to that field. 153600, for instance, is 320 x 240 at two bytes a pixel instead of four.
TEST_F(OsdTest, PrepareAndEnableRefuseABlockThatIsNotThePanels) {
  const struct {
    const char* name;
    Block block;
  } cases[] = {
      {"width", Block::camera().set(kOsdBlockWidth, 176)},
      {"height", Block::camera().set(kOsdBlockHeight, 144)},
      {"format", Block::camera().set(kOsdBlockFormat, 5)},
      {"size", Block::camera().set(kOsdBlockBytes, 153600)},
      {"empty", Block{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Block block = c.block;
    EXPECT_LT(send(kOsdEscapePrepare, block), 0);
    EXPECT_LT(send(kOsdEscapeEnable, block), 0);
    // A refused enable must not leave an address behind that a caller could write through.
    EXPECT_EQ(block.address(), nullptr);
  }
  Block portrait = Block::camera().set(kOsdBlockWidth, 240).set(kOsdBlockHeight, 320);
  EXPECT_GT(send(kOsdEscapePrepare, portrait), 0) << "the panel's size in either order";
  Block block = Block::camera();
  EXPECT_LT(ExtEscape(dc_, kOsdEscapePrepare, 32, reinterpret_cast<LPCSTR>(block.bytes), 0, nullptr), 0)
      << "a short block";
  EXPECT_LT(ExtEscape(dc_, kOsdEscapeEnable, sizeof block.bytes, reinterpret_cast<LPCSTR>(block.bytes), 16,
                      reinterpret_cast<LPSTR>(block.bytes)),
            0)
      << "an output too short for the address";
  // The portrait block was prepared but not enabled, and the other calls were refused, so the
  // overlay must still be off.
  EXPECT_FALSE(display().osd().enabled());
}

TEST_F(OsdTest, EnableNeedsPrepareAndHandsOutOneBufferForTheDisplaysLife) {
  Block block = Block::camera();
  EXPECT_LT(send(kOsdEscapeEnable, block), 0) << "not prepared";
  EXPECT_FALSE(panel().overlayEnabled());

  ASSERT_GT(send(kOsdEscapePrepare, block), 0);
  ASSERT_GT(send(kOsdEscapeEnable, block), 0);
  uint32_t* first = block.address();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % alignof(uint32_t), 0u);
  EXPECT_TRUE(panel().overlayEnabled());
  Block unchanged = Block::camera();
  // The comparison is split around the address: first the bytes before it, then those from the
  // format field to the end of the block.
  EXPECT_EQ(std::memcmp(block.bytes, unchanged.bytes, kOsdBlockAddress), 0) << "only the address is written";
  EXPECT_EQ(std::memcmp(block.bytes + kOsdBlockFormat, unchanged.bytes + kOsdBlockFormat,
                        kOsdBlockSize - kOsdBlockFormat),
            0);

  // Enabling again while on (a burst interrupted by a power event) and after a
  // switch-off gives the same buffer; disabling leaves it writable.
  Block again = Block::camera();
  EXPECT_GT(send(kOsdEscapePrepare, again), 0);
  EXPECT_GT(send(kOsdEscapeEnable, again), 0);
  EXPECT_EQ(again.address(), first);
  EXPECT_GT(send(kOsdEscapeDisable, again), 0);
  EXPECT_FALSE(panel().overlayEnabled());
  first[0] = 0x40000;  // the application may still clear a layer it switched off
  Block inPlace = Block::camera();
  EXPECT_GT(send(kOsdEscapePrepare, inPlace, false), 0);
  EXPECT_GT(send(kOsdEscapeEnable, inPlace, false), 0) << "the block itself is in-out without an output";
  EXPECT_EQ(inPlace.address(), first);
}

TEST_F(OsdTest, ThePanelShowsOsdWordsOverTheVideoAndTheVideoThroughTransparentOnes) {
  constexpr uint16_t kVideo = 0x0410, kFrame = 0x8010;
  fillSurface(panel().frameBuffer(), kFrame);
  fillSurface(panel().videoLayer(), kVideo);
  // The rectangle ends above row 160, so the cases at row 200 have the frame buffer beneath them
  // and those at row 10 have the video.
  panel().showVideo(RECT{0, 0, 240, 160});
  uint32_t* osd = switchOn();
  ASSERT_NE(osd, nullptr);

  const struct {
    const char* name;
    int x, y;
    uint32_t word;
    uint16_t shown;
  } cases[] = {
      {"red over the video", 10, 10, overlayWordFromRgb565(0xF800), 0xF800},
      {"white becomes 0x3EFFE", 11, 10, 0x3EFFE, 0xFFFF},
      {"black is opaque", 12, 10, 0, 0x0000},
      {"transparent shows the video", 13, 10, 0x40000, kVideo},
      {"0xFF bytes show the video", 14, 10, 0xFFFFFFFF, kVideo},
      {"transparent below the video shows the frame buffer", 10, 200, 0x40000, kFrame},
      {"green below the video", 11, 200, overlayWordFromRgb565(0x07E0), 0x07E0},
  };
  // The buffer runs in panel rows of kPanelWidth words, although the block names 320 as its width.
  for (const auto& c : cases) osd[c.x + c.y * kPanelWidth] = c.word;
  // Taken after the words are written, so the rise checked below belongs to present.
  const uint64_t before = panel().changeCount();
  display().osd().present();
  EXPECT_GT(panel().changeCount(), before);
  const std::vector<uint16_t> shown = panel().compose();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shown[c.x + c.y * kPanelWidth], c.shown);
  }
  EXPECT_EQ(overlayWordFromRgb565(0xFFFF), 0x3EFFEu);
}

TEST_F(OsdTest, DisableHidesTheLayerAndStopHidesTheVideo) {
  constexpr uint16_t kVideo = 0x0410;
  fillSurface(panel().videoLayer(), kVideo);
  panel().showVideo(RECT{0, 0, 240, 320});
  uint32_t* osd = switchOn();
  ASSERT_NE(osd, nullptr);
  osd[0] = 0;  // opaque black
  display().osd().present();
  EXPECT_EQ(panel().compose()[0], 0);

  // StopOverlay before the preview stops: the video goes, the OSD stays.
  Block block = Block::camera();
  EXPECT_GT(send(kOsdEscapeStop, block), 0);
  EXPECT_FALSE(panel().videoRect().has_value());
  EXPECT_TRUE(panel().overlayEnabled());
  EXPECT_EQ(panel().compose()[0], 0);

  // The stop escape removed the video rectangle. It has to be shown again, or disabling the
  // overlay would uncover no video to check.
  panel().showVideo(RECT{0, 0, 240, 320});
  EXPECT_GT(send(kOsdEscapeDisable, block), 0);
  EXPECT_EQ(panel().compose()[0], kVideo);
  osd[1] = 0;
  display().osd().present();
  EXPECT_EQ(panel().compose()[1], kVideo) << "a layer switched off shows nothing written into it";

  // Switching on again starts transparent, whatever the buffer still holds.
  Block on = Block::camera();
  ASSERT_GT(send(kOsdEscapePrepare, on), 0);
  ASSERT_GT(send(kOsdEscapeEnable, on), 0);
  // The test calls no present after this enable, so the black pixel presented earlier must not
  // come back from the panel's own layer.
  EXPECT_EQ(panel().compose()[0], kVideo);
}

}  // namespace
}  // namespace kelo::test
