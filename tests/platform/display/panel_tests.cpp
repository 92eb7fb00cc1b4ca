// The panel: layer order and transparency, the overlay's 18-bit words, the
// change counter, window DCs on the frame buffer, and PNG screenshots.
#include <gtest/gtest.h>

#include <fstream>

#include "display/display.h"
#include "display/png_image.h"
#include "gdi/device_context.h"
#include "platform/gdi/gdi_fixture.h"

namespace kelo::test {
namespace {

// Each test builds a Panel of its own, puts known pixels into its layers, and reads the result
// back as one RGB565 picture through compose() or as RGB bytes through composeRgb(). Surface
// pixels are set with the surface's mutex held, and overlay words with the overlay's. GDI tests
// draw through a device context made on the frame buffer while a temporary phone is attached. The
// PNG tests send a composed picture or a tiny image through a file in a temporary folder and check
// what comes back or which error is given.
void fillSurface(gdi::Surface& surface, uint16_t value) {
  std::lock_guard lock(surface.mutex());
  for (int y = 0; y < surface.height(); ++y)
    for (int x = 0; x < surface.width(); ++x) surface.setPixel(x, y, value);
  surface.markChanged();
}

// Pictures are stored row by row with no padding, so pixel (7, 5) is element 5 * kPanelWidth + 7.
uint16_t at(const std::vector<uint16_t>& picture, int x, int y) { return picture[y * kPanelWidth + x]; }

// The layers get three different pure colours, so the value of a composed pixel tells which layer
// it came from.
TEST(Panel, LayersComposeOverlayOverVideoOverFrameBuffer) {
  Panel panel;
  constexpr uint16_t kFrame = 0x001F, kVideo = 0x07E0, kOverlay = 0xF800;
  fillSurface(panel.frameBuffer(), kFrame);
  fillSurface(panel.videoLayer(), kVideo);
  panel.showVideo(RECT{40, 60, 200, 180});
  {
    std::lock_guard lock(panel.overlayMutex());
    uint32_t* words = panel.overlayWords();
    // The left 120 columns are opaque. The rest hold 0x40000, a bit above the 18 colour bits,
    // which the format reads as transparent.
    for (int y = 0; y < kPanelHeight; ++y)
      for (int x = 0; x < kPanelWidth; ++x)
        words[y * kPanelWidth + x] = x < 120 ? overlayWordFromRgb565(kOverlay) : 0x40000;
  }
  // The words were written through a plain pointer, so the change is announced by hand.
  panel.markChanged();

  // Overlay off: video over the frame buffer.
  auto picture = panel.compose();
  EXPECT_EQ(at(picture, 10, 10), kFrame);
  EXPECT_EQ(at(picture, 40, 60), kVideo);
  // The rectangle's right and bottom edges are exclusive: with 200 and 180, pixel (199, 179) is
  // the last one of the video and column 200 is already frame buffer.
  EXPECT_EQ(at(picture, 199, 179), kVideo);
  EXPECT_EQ(at(picture, 200, 179), kFrame);

  panel.setOverlayEnabled(true);
  picture = panel.compose();
  const struct {
    int x, y;
    uint16_t expected;
    const char* why;
  } points[] = {{10, 10, kOverlay, "opaque overlay over the frame buffer"},
                {100, 100, kOverlay, "opaque overlay over the video"},
                {150, 100, kVideo, "transparent overlay shows the video"},
                {230, 10, kFrame, "transparent overlay and no video show the frame buffer"},
                {150, 200, kFrame, "below the video rectangle"}};
  for (const auto& point : points) EXPECT_EQ(at(picture, point.x, point.y), point.expected) << point.why;

  panel.hideVideo();
  EXPECT_EQ(at(panel.compose(), 150, 100), kFrame);
  // The overlay stays switched on here, so the frame buffer can only show at (10, 10) if the words
  // themselves became transparent.
  panel.clearOverlay();
  EXPECT_EQ(at(panel.compose(), 10, 10), kFrame) << "a cleared overlay is transparent";
}

TEST(Panel, VideoPartlyOutsideThePanelShowsItsVisiblePart) {
  Panel panel;
  {
    gdi::Surface& video = panel.videoLayer();
    std::lock_guard lock(video.mutex());
    // Each pixel holds its own position, x in the low byte and y in the high byte (rows from 256
    // on wrap), so a composed value shows which layer pixel landed there.
    for (int y = 0; y < video.height(); ++y)
      for (int x = 0; x < video.width(); ++x) video.setPixel(x, y, static_cast<uint16_t>(y * 256 + x));
  }
  // The rectangle starts 100 columns left of the panel and 50 rows above it, so panel pixel (x, y)
  // shows layer pixel (x + 100, y + 50): the corner gets (100, 50), and (99, 99) gets (199, 149).
  panel.showVideo(RECT{-100, -50, 100, 100});
  const auto picture = panel.compose();
  EXPECT_EQ(at(picture, 0, 0), 50 * 256 + 100) << "the layer's pixel that lands on the panel's corner";
  EXPECT_EQ(at(picture, 99, 99), 149 * 256 + 199);
  EXPECT_EQ(at(picture, 100, 0), 0);
  EXPECT_EQ(at(picture, 0, 100), 0);
}

TEST(Panel, EighteenBitWords) {
  const OverlayFormat format = overlayFormat18();
  // Each channel has six bits. Red and blue have only five in RGB565 and are shifted up by one,
  // leaving a zero low bit: white becomes 111110 111111 111110, which is 0x3effe.
  EXPECT_EQ(overlayWordFromRgb565(0xFFFF), 0x3effeu);
  EXPECT_EQ(overlayWordFromRgb565(0xF800), 0x3e000u);
  EXPECT_TRUE(format.transparent(0x40000));
  EXPECT_TRUE(format.transparent(0xFFFFFFFF)) << "the layer's fill when switched on";
  EXPECT_FALSE(format.transparent(0x3effe));
  EXPECT_FALSE(format.transparent(0));
  // The counter is wider than the colour because a 16-bit one would wrap from 0xFFFF to 0 and the
  // loop would not end. Every colour must stay opaque and convert back exactly.
  for (uint32_t c = 0; c <= 0xFFFF; ++c) {
    const uint32_t word = overlayWordFromRgb565(static_cast<uint16_t>(c));
    ASSERT_FALSE(format.transparent(word)) << c;
    ASSERT_EQ(format.toRgb565(word), c);
  }
}

TEST(Panel, ChangeCountMovesWithEveryChange) {
  TempPhone phone;
  PhoneAttachment attachment(phone.phone());
  Panel panel;
  uint64_t last = panel.changeCount();
  // Each call also moves the baseline, so it answers for the time since the previous call only. It
  // compares for difference, so a step may raise the count by more than one.
  auto changed = [&] {
    const uint64_t now = panel.changeCount();
    const bool moved = now != last;
    last = now;
    return moved;
  };
  EXPECT_FALSE(changed());
  HDC dc = gdi::createDC(panel.frameBuffer(), POINT{0, 0}, RECT{0, 0, kPanelWidth, kPanelHeight});
  const RECT box{0, 0, 10, 10};
  FillRect(dc, &box, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  EXPECT_TRUE(changed()) << "GDI drawing on the frame buffer";
  EXPECT_FALSE(changed());
  panel.setOverlayEnabled(true);
  EXPECT_TRUE(changed());
  panel.showVideo(RECT{0, 0, 10, 10});
  EXPECT_TRUE(changed());
  panel.setOrientation(1);
  EXPECT_TRUE(changed());
  panel.compose();
  EXPECT_FALSE(changed()) << "reading changes nothing";
  DeleteDC(dc);
}

TEST(Panel, WindowDCsDrawAtTheirOriginInsideTheirClip) {
  TempPhone phone;
  PhoneAttachment attachment(phone.phone());
  Panel panel;
  // A window at (20, 30), 100 x 50, whose lower part is covered (clip ends at 60).
  HDC dc = gdi::createDC(panel.frameBuffer(), POINT{20, 30}, RECT{20, 30, 120, 60});
  ASSERT_NE(dc, nullptr);
  const RECT client{0, 0, 100, 50};
  ASSERT_TRUE(FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH))));
  RECT clip{};
  EXPECT_EQ(GetClipBox(dc, &clip), SIMPLEREGION);
  // The clip box comes back relative to the window: panel row 60 less the origin's 30.
  EXPECT_EQ(clip.bottom, 30);
  auto picture = panel.compose();
  EXPECT_EQ(at(picture, 19, 30), 0);
  EXPECT_EQ(at(picture, 20, 30), 0xFFFF);
  EXPECT_EQ(at(picture, 119, 59), 0xFFFF);
  EXPECT_EQ(at(picture, 119, 60), 0) << "clipped";

  // The window moves: the same DC follows.
  ASSERT_TRUE(gdi::updateDC(dc, POINT{0, 200}, RECT{0, 200, 240, 320}));
  ASSERT_TRUE(SetPixel(dc, 0, 0, RGB(255, 0, 0)) != CLR_INVALID);
  EXPECT_EQ(at(panel.compose(), 0, 200), 0xF800);
  EXPECT_TRUE(DeleteDC(dc));
  // A deleted handle is refused, so a late move of a window whose DC is gone reports failure.
  EXPECT_FALSE(gdi::updateDC(dc, POINT{0, 0}, RECT{}));
}

TEST(Panel, PngRoundTrip) {
  TempDir dir;
  Panel panel;
  {
    std::lock_guard lock(panel.frameBuffer().mutex());
    for (int y = 0; y < kPanelHeight; ++y)
      for (int x = 0; x < kPanelWidth; ++x)
        panel.frameBuffer().setPixel(x, y, static_cast<uint16_t>(x * 273 + y * 31));
  }
  const RgbImage shot = panel.composeRgb();
  ASSERT_EQ(shot.width, kPanelWidth);
  ASSERT_EQ(shot.height, kPanelHeight);
  const auto file = dir.path() / "screen.png";
  std::string error;
  ASSERT_TRUE(writePng(file, shot, &error)) << error;
  ASSERT_TRUE(writePng(file, shot, &error)) << "replaces the file: " << error;
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "screen.png.partial"));
  const auto back = readPng(file, &error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(back->width, shot.width);
  EXPECT_EQ(back->height, shot.height);
  EXPECT_EQ(back->pixels, shot.pixels);

  // Expanded channels keep white white and the 565 value recoverable.
  const uint16_t sample = panel.compose()[5 * kPanelWidth + 7];
  const uint8_t* rgb = back->at(7, 5);
  // The top 5, 6 and 5 bits of the bytes rebuild the pixel. At (7, 5) it is 7 * 273 + 5 * 31 =
  // 2066, that is red 1, green 0 and blue 18.
  EXPECT_EQ(((rgb[0] >> 3) << 11) | ((rgb[1] >> 2) << 5) | (rgb[2] >> 3), sample);
}

TEST(Panel, PngFailuresAreReported) {
  TempDir dir;
  std::string error;
  RgbImage tiny{1, 1, {1, 2, 3}};
  EXPECT_FALSE(writePng(dir.path() / "missing" / "screen.png", tiny, &error));
  EXPECT_FALSE(error.empty());
  // A 2 x 2 image needs 12 bytes and this one has 3.
  EXPECT_FALSE(writePng(dir.path() / "bad.png", RgbImage{2, 2, {1, 2, 3}}, &error)) << "pixels do not match";
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "bad.png"));
  {
    // The inner scope closes the stream, so the bytes are in the file before readPng opens it.
    std::ofstream junk(dir.path() / "junk.png");
    junk << "not a picture";
  }
  EXPECT_FALSE(readPng(dir.path() / "junk.png", &error));
  EXPECT_FALSE(readPng(dir.path() / "absent.png", &error));

  // A path that names a folder is refused before anything is written there,
  // and a failure names its cause.
  std::filesystem::create_directory(dir.path() / "shots");
  // The three spellings differ in their last component: "shots", an empty name and ".". A suffix
  // simply appended to the second would name a file inside the folder, which the emptiness check
  // would catch.
  for (const std::filesystem::path& folder : {dir.path() / "shots", dir.path() / "shots/", dir.path() / "shots/."}) {
    SCOPED_TRACE(folder.string());
    EXPECT_FALSE(writePng(folder, tiny, &error));
    EXPECT_NE(error.find("names a folder, not a file"), std::string::npos) << error;
    EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "shots"));
  }
  // The string still holds the folder message from the loop, so finding the system's text shows
  // that this call replaced it.
  EXPECT_FALSE(writePng(dir.path() / "missing" / "screen.png", tiny, &error));
  EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
}

}  // namespace
}  // namespace kelo::test
