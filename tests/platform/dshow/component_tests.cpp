// The framework's components in graphs on the virtual clock: the smart tee, the
// colour converter and the video renderer (panel placement, rotation, the bitmap).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "capturefilters.h"
#include "display/display.h"
#include "display/panel.h"
#include "graph_fixture.h"
#include "power/device_services.h"
#include "windows.h"

namespace {

using kelo::dshow::MediaType;
using kelo::test::CountingSink;
using kelo::test::GraphTest;
using kelo::test::i420;
using kelo::test::PacedSource;
using kelo::test::Ref;

// Builds small graphs by hand, pushes an I420 test picture through them and checks the samples
// that come out, the pixels on the phone's panel or a bitmap file. A frame with a single white
// quadrant makes any turn, flip or shift visible in a few pixels. The fixtures build on each
// other: the graph and its COM interfaces come from GraphTest, ComponentTest adds the panel, and
// RendererTest adds a running source and renderer. Filters are added before they are connected,
// and connected before the graph runs. Sleep lets samples fall due, one every 50 ms at the 500'000
// units that i420() gives. Width and height must match i420().
constexpr int kWidth = 160;
constexpr int kHeight = 120;
// The RGB565 values that limited-range luma 235 and 16 become when the chroma is neutral.
constexpr uint16_t kWhite = 0xFFFF;
constexpr uint16_t kBlack = 0x0000;

// An I420 frame, black but for a white top-left quadrant.
std::vector<uint8_t> quadrantFrame() {
  // 160 x 120 luma bytes, then two quarter-size chroma planes: 28800 bytes. The loops overwrite
  // the 19200 luma bytes alone, so the chroma stays at 128, which is neutral, and luma by itself
  // decides each colour.
  std::vector<uint8_t> frame(kWidth * kHeight * 3 / 2, 128);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) frame[size_t(y * kWidth + x)] = (x < kWidth / 2 && y < kHeight / 2) ? 235 : 16;
  return frame;
}

// The component of a class made through COM, as its IBaseFilter.
IBaseFilter* create(REFCLSID clsid) {
  // The caller owns the reference that comes back and hands it to a Ref. A failed creation is
  // recorded as a test failure but does not end the test, and the result is then whatever
  // CoCreateInstance left in the pointer.
  IBaseFilter* filter = nullptr;
  EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(&filter)),
            S_OK);
  return filter;
}

// FindPin gives out a counted reference, so callers wrap the result in a Ref. The message narrows
// the name one character at a time, which suits the plain ASCII names used here.
IPin* pinNamed(IBaseFilter* filter, const char16_t* name) {
  IPin* pin = nullptr;
  EXPECT_EQ(filter->FindPin(name, &pin), S_OK) << "pin " << std::string(name, name + std::char_traits<char16_t>::length(name));
  return pin;
}

class ComponentTest : public GraphTest {
 protected:
  kelo::Panel& panel() { return phone_.phone().display().panel(); }
};

// Capture and preview are started and stopped separately while one source feeds both, and sample
// counts on the two sinks show which branch was flowing in each stretch of time.
TEST_F(ComponentTest, TeePassesEverySampleToBothPinsEachUnderItsOwnControl) {
  // The test keeps its own reference to these three filters beside the graph's, and gives it up at
  // the end. The tee is held by a Ref instead.
  auto* source = new PacedSource(phone_.phone(), {i420()});
  auto* captured = new CountingSink(phone_.phone(), MEDIASUBTYPE_I420);
  auto* previewed = new CountingSink(phone_.phone(), MEDIASUBTYPE_I420);
  Ref<IBaseFilter> tee(create(CLSID_SmartTee));
  ASSERT_EQ(graph_->AddFilter(source, u"Source"), S_OK);
  ASSERT_EQ(graph_->AddFilter(tee.p, u"Smart tee Filter"), S_OK);
  ASSERT_EQ(graph_->AddFilter(captured, u"Captured"), S_OK);
  ASSERT_EQ(graph_->AddFilter(previewed, u"Previewed"), S_OK);
  Ref<IPin> input(pinNamed(tee.p, u"Input"));
  ASSERT_EQ(graph_->Connect(source->out(), input.p), S_OK);
  Ref<IPin> capture;
  Ref<IPin> preview;
  // The pins are looked up by category, the same key that ControlStream uses below, so the lookup
  // and the stream control must agree on which pin is which.
  ASSERT_EQ(builder_->FindPin(tee.p, PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE, nullptr, FALSE, 0, capture.out()), S_OK);
  ASSERT_EQ(builder_->FindPin(tee.p, PINDIR_OUTPUT, &PIN_CATEGORY_PREVIEW, nullptr, FALSE, 0, preview.out()), S_OK);
  ASSERT_EQ(graph_->Connect(capture.p, captured->in()), S_OK);
  ASSERT_EQ(graph_->Connect(preview.p, previewed->in()), S_OK);

  // Without a filter, the capture stream is held back at the tee, whose capture
  // pin carries the source's stream on: the preview keeps flowing.
  ASSERT_EQ(builder_->ControlStream(&PIN_CATEGORY_CAPTURE, nullptr, nullptr, nullptr, nullptr, 0, 0), S_OK);
  // Had the source's pin taken the stop, both branches would have gone dry. The source must keep
  // delivering for the preview to be fed.
  EXPECT_FALSE(source->out()->discarding());
  ASSERT_EQ(control_->Run(), S_OK);
  Sleep(500);
  EXPECT_TRUE(captured->starts().empty());
  // 500 ms at one sample every 50 ms.
  EXPECT_EQ(previewed->starts().size(), 10u);

  // A null start with a stop time at the far end of the range starts the stream now and leaves no
  // stop due, whereas null for both, as above, held it back. The captured count therefore begins
  // here, at 10 against the preview's 20.
  REFERENCE_TIME never = MAXLONGLONG;
  ASSERT_EQ(builder_->ControlStream(&PIN_CATEGORY_CAPTURE, nullptr, nullptr, nullptr, &never, 0, 0), S_OK);
  Sleep(500);
  EXPECT_EQ(captured->starts().size(), 10u);
  EXPECT_EQ(previewed->starts().size(), 20u);
  EXPECT_EQ(captured->starts().back(), previewed->starts().back()) << "the same sample reaches both";

  // Stopping the preview at once ends its stream with cookie 0.
  ASSERT_EQ(builder_->ControlStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, tee.p, nullptr, nullptr, 0, 0), S_OK);
  long code = 0;
  LONG_PTR param1 = 0, param2 = 0;
  // Events come out oldest first, so this also shows that the two earlier capture calls left none
  // waiting ahead of it.
  ASSERT_EQ(events_->GetEvent(&code, &param1, &param2, 1000), S_OK);
  EXPECT_EQ(code, EC_STREAM_CONTROL_STOPPED);
  // The event names the pin whose stream ended, compared here by address, which tells the
  // preview's stop from one on the capture pin.
  EXPECT_EQ(param1, reinterpret_cast<LONG_PTR>(preview.p));
  EXPECT_EQ(param2, 0);
  // Both counts are taken after the event, so samples delivered up to the stop do not blur the
  // comparison.
  const size_t previewCount = previewed->starts().size();
  const size_t captureCount = captured->starts().size();
  Sleep(525);  // off the 50 ms grid, so no sample is due at the same moment
  EXPECT_EQ(previewed->starts().size(), previewCount);
  EXPECT_EQ(captured->starts().size(), captureCount + 10) << "the capture stream goes on";
  ASSERT_EQ(control_->Stop(), S_OK);
  source->Release();
  captured->Release();
  previewed->Release();
}

// The tee's input is left unconnected, so its outputs have no type to pass on. The sink is made
// for I420, the subtype that connects through a fed tee in the test above, so the refusal comes
// from the tee's side.
TEST_F(ComponentTest, TeeOutputsOfferOnlyWhatTheInputCarries) {
  Ref<IBaseFilter> tee(create(CLSID_SmartTee));
  auto* sink = new CountingSink(phone_.phone(), MEDIASUBTYPE_I420);
  ASSERT_EQ(graph_->AddFilter(tee.p, u"Tee"), S_OK);
  ASSERT_EQ(graph_->AddFilter(sink, u"Sink"), S_OK);
  Ref<IPin> capture(pinNamed(tee.p, u"Capture"));
  EXPECT_EQ(graph_->Connect(capture.p, sink->in()), VFW_E_NO_ACCEPTABLE_TYPES) << "nothing to offer unconnected";
  sink->Release();
}

// The source offers I420 alone and the sink is made for RGB565, so the graph relies on the
// converter between them. The agreed type is checked first, then the pixels.
TEST_F(ComponentTest, ConverterTurnsI420IntoTopDownRgb565) {
  auto* source = new PacedSource(phone_.phone(), {i420()});
  source->setFrame(quadrantFrame());
  auto* sink = new CountingSink(phone_.phone(), MEDIASUBTYPE_RGB565);
  Ref<IBaseFilter> converter(create(CLSID_Colour));
  ASSERT_EQ(graph_->AddFilter(source, u"Source"), S_OK);
  ASSERT_EQ(graph_->AddFilter(converter.p, u"Converter"), S_OK);
  ASSERT_EQ(graph_->AddFilter(sink, u"Sink"), S_OK);
  Ref<IPin> input(pinNamed(converter.p, u"Input"));
  Ref<IPin> output(pinNamed(converter.p, u"Output"));
  ASSERT_EQ(graph_->Connect(source->out(), input.p), S_OK);
  ASSERT_EQ(graph_->Connect(output.p, sink->in()), S_OK);

  AM_MEDIA_TYPE agreed{};
  ASSERT_EQ(sink->in()->ConnectionMediaType(&agreed), S_OK);
  const MediaType type(agreed);
  // ConnectionMediaType fills in a format block that the caller has to free. The checks below read
  // type, not agreed, whose block is gone after this line.
  FreeMediaType(agreed);
  ASSERT_NE(type.videoInfo(), nullptr);
  EXPECT_EQ(type.videoInfo()->bmiHeader.biWidth, kWidth);
  // A negative height marks an RGB picture as stored top row first; a positive one would mean
  // bottom row first.
  EXPECT_EQ(type.videoInfo()->bmiHeader.biHeight, -kHeight);
  EXPECT_EQ(type.videoInfo()->bmiHeader.biBitCount, 16);

  ASSERT_EQ(control_->Run(), S_OK);
  Sleep(100);
  ASSERT_EQ(control_->Stop(), S_OK);
  const std::vector<uint8_t> data = sink->lastData();
  // Two bytes a pixel, 38400 in all. A row of 320 bytes is already a multiple of four, so no
  // padding comes between rows and the index below can use the plain width.
  ASSERT_EQ(data.size(), size_t(kWidth * kHeight * 2));
  const auto at = [&](int x, int y) {
    uint16_t p = 0;
    std::memcpy(&p, &data[size_t(y * kWidth + x) * 2], 2);
    return p;
  };
  EXPECT_EQ(at(0, 0), kWhite);
  // (79, 59) is the last white pixel of the quadrant and (80, 0) the first black one beside it, so
  // a shift of a single pixel in that direction shows.
  EXPECT_EQ(at(kWidth / 2 - 1, kHeight / 2 - 1), kWhite);
  EXPECT_EQ(at(kWidth / 2, 0), kBlack);
  // In a bottom-up picture the white quadrant would begin in this last row.
  EXPECT_EQ(at(0, kHeight - 1), kBlack) << "rows top-down";
  source->Release();
  sink->Release();
}

struct PlacementCase {
  const char* name;
  // A code, not a number of quarter turns: 0 is upright, 1 a quarter clockwise, 2 a quarter
  // anticlockwise and 3 a half turn.
  int rotation;
  int fitting;  // the camera module's quarter turns on the model
  RECT rect;  // left, top, width, height in client coordinates
  // Where the white quadrant lands, as fractions of the rectangle: the corner
  // that is white.
  bool whiteLeft;
  bool whiteTop;
};

// Holds a source and a renderer for one test at a time. A test either calls start() or fills the
// members itself; whatever is left in them at the end is released here.
class RendererTest : public ComponentTest {
 protected:
  // Source -> renderer (kind 0) running until a frame is on show.
  void start(int rotation, const RECT& position, HWND owner = nullptr, int fitting = 0) {
    // Set before the filters exist and the graph runs, so the first frame already meets the
    // module's fitting.
    kelo::DeviceServices::of(phone_.phone()).hardware().camera().setPanelQuarterTurns(fitting);
    source_ = new PacedSource(phone_.phone(), {i420()});
    source_->setFrame(quadrantFrame());
    // Writes straight into the Ref, which releases nothing it held before, so renderer_ and
    // control must be empty on entry. The loop over placements clears them for this reason.
    renderer_.p = create(CLSID_VideoRenderer);
    ASSERT_EQ(renderer_->QueryInterface(IID_IRendererControl, control.outVoid()), S_OK);
    ASSERT_EQ(graph_->AddFilter(source_, u"Source"), S_OK);
    ASSERT_EQ(graph_->AddFilter(renderer_.p, u"Video renderer filter"), S_OK);
    // The kind decides which types the input accepts, so it has to be set before the connection is
    // tried.
    ASSERT_EQ(control->SetInputKind(0), S_OK);
    ASSERT_EQ(control->SetRotation(rotation), S_OK);
    Ref<IPin> input(pinNamed(renderer_.p, u"Input"));
    ASSERT_EQ(graph_->Connect(source_->out(), input.p), S_OK);
    ASSERT_EQ(control->SetOwner(owner), S_OK);
    ASSERT_EQ(control->SetWindowStyle(WS_CHILD), S_OK);
    // Width and height travel in the right and bottom fields of the RECT, as the cases below write
    // them.
    ASSERT_EQ(control->SetWindowPosition(position.left, position.top, position.right, position.bottom), S_OK);
    ASSERT_EQ(control->SetVisible(-1), S_OK);
    ASSERT_EQ(control_->Run(), S_OK);
    // Two frame periods, enough for a first frame to arrive.
    Sleep(100);
  }
  // The graph is stopped while the source still has its reference. Tests that use a local source
  // leave source_ null, hence the check.
  ~RendererTest() override {
    if (control_.p) control_->Stop();
    if (source_) source_->Release();
  }
  // Composes the whole panel for each pixel asked for and indexes it row by row, in panel
  // coordinates rather than those of the renderer's rectangle.
  uint16_t panelPixel(int x, int y) { return panel().compose()[size_t(y * kelo::kPanelWidth + x)]; }

  // Hides the base fixture's member of the same name, which addPair and releasePair work on. This
  // one carries a counted reference.
  PacedSource* source_ = nullptr;
  Ref<IBaseFilter> renderer_;
  // The renderer's own interface; control_, with the underscore, is the graph's run and stop
  // control.
  Ref<IRendererControl> control;
};

// Each case builds a new source and renderer in the same graph and probes the middle of three
// quarters of the picture. For "quarter turn", {20, 30, 60, 80} covers x 20 to 80 and y 30 to 110,
// so the probes are at x 35 and 65, y 50 and 90. Turned clockwise, the white corner moves to the
// top right: (65, 50) is white, (35, 50) and (65, 90) black.
TEST_F(RendererTest, DrawsTheTurnedFrameScaledIntoItsRectangle) {
  const std::vector<PlacementCase> cases = {
      {"upright", 0, 0, {20, 30, 80, 60}, true, true},
      {"quarter turn", 1, 0, {20, 30, 60, 80}, false, true},
      {"half turn", 3, 0, {0, 0, 240, 320}, false, false},
      {"quarter turn anticlockwise", 2, 0, {100, 10, 120, 160}, true, false},
      // A module fitted a half turn round: the anticlockwise code shows the
      // picture a quarter turn clockwise, the half turn upright.
      {"anticlockwise on a half-turned module", 2, 2, {100, 10, 120, 160}, false, true},
      {"half turn on a half-turned module", 3, 2, {20, 30, 80, 60}, true, true},
  };
  for (const PlacementCase& c : cases) {
    SCOPED_TRACE(c.name);
    start(c.rotation, c.rect, nullptr, c.fitting);
    const RECT expected{c.rect.left, c.rect.top, c.rect.left + c.rect.right, c.rect.top + c.rect.bottom};
    const auto shown = panel().videoRect();
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->left, expected.left);
    EXPECT_EQ(shown->top, expected.top);
    EXPECT_EQ(shown->right, expected.right);
    EXPECT_EQ(shown->bottom, expected.bottom);
    const int w = c.rect.right;
    const int h = c.rect.bottom;
    // Points a quarter of the way in lie well away from the edges between white and black, where
    // scaling could mix the two.
    const int leftX = expected.left + w / 4;
    const int rightX = expected.left + 3 * w / 4;
    const int topY = expected.top + h / 4;
    const int bottomY = expected.top + 3 * h / 4;
    EXPECT_EQ(panelPixel(c.whiteLeft ? leftX : rightX, c.whiteTop ? topY : bottomY), kWhite);
    EXPECT_EQ(panelPixel(c.whiteLeft ? rightX : leftX, c.whiteTop ? topY : bottomY), kBlack);
    EXPECT_EQ(panelPixel(c.whiteLeft ? leftX : rightX, c.whiteTop ? bottomY : topY), kBlack);

    ASSERT_EQ(control_->Stop(), S_OK);
    EXPECT_FALSE(panel().videoRect().has_value()) << "hidden when stopped";
    // The graph must let go of both filters before the next round adds new ones under the same
    // names.
    graph_->RemoveFilter(source_);
    graph_->RemoveFilter(renderer_.p);
    source_->Release();
    // Cleared so that the destructor does not release the source a second time, and so that
    // start() finds empty members.
    source_ = nullptr;
    renderer_->Release();
    renderer_.p = nullptr;
    control->Release();
    control.p = nullptr;
  }
}

// A window class needs a procedure; the default handling is enough for an owner that is there just
// for its position and size.
LRESULT CALLBACK ownerProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

TEST_F(RendererTest, PlacesTheRectangleAtTheOwnersClientOrigin) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = ownerProcedure;
  windowClass.lpszClassName = u"RendererOwner";
  ASSERT_NE(RegisterClassW(&windowClass), 0);
  // A popup without a border has its client origin at the window's own corner, here (10, 20). The
  // rectangle at (5, 6) therefore starts at (15, 26) on the panel and, at 80 x 60, ends at (95,
  // 86).
  HWND owner = CreateWindowExW(0, u"RendererOwner", u"", WS_POPUP | WS_VISIBLE, 10, 20, 200, 200, nullptr, nullptr,
                               nullptr, nullptr);
  ASSERT_NE(owner, nullptr);
  start(0, {5, 6, 80, 60}, owner);
  const auto shown = panel().videoRect();
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->left, 15);
  EXPECT_EQ(shown->top, 26);
  EXPECT_EQ(shown->right, 95);
  EXPECT_EQ(shown->bottom, 86);
  EXPECT_EQ(panelPixel(16, 27), kWhite);
  // Hiding takes the picture off the panel while the graph is still running.
  ASSERT_EQ(control->SetVisible(0), S_OK);
  EXPECT_FALSE(panel().videoRect().has_value());
  // Stopped by hand because the fixture's destructor would do so after the owner window is gone.
  control_->Stop();
  DestroyWindow(owner);
}

// A rectangle larger than its owner is cut to the owner's client area, and the
// 4:3 picture fills it at its own shape, centred between black bars.
TEST_F(RendererTest, KeepsThePicturesShapeWithinItsOwner) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = ownerProcedure;
  windowClass.lpszClassName = u"ShapeOwner";
  ASSERT_NE(RegisterClassW(&windowClass), 0);
  HWND owner = CreateWindowExW(0, u"ShapeOwner", u"", WS_POPUP | WS_VISIBLE, 10, 20, 200, 100, nullptr, nullptr,
                               nullptr, nullptr);
  ASSERT_NE(owner, nullptr);
  start(0, {0, 0, 200, 200}, owner);
  const auto shown = panel().videoRect();
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->top, 20);
  EXPECT_EQ(shown->bottom, 120) << "cut to the owner";
  // 200 x 100 holds the picture as 133 x 100 from x = 10 + 33.
  EXPECT_EQ(panelPixel(20, 45), kBlack) << "the bar on the left";
  // The white quadrant covers about x 43 to 109 and y 20 to 70. The probes at x 100 and 120 stand
  // on either side of its right edge, those at y 45 and 95 on either side of its lower one.
  EXPECT_EQ(panelPixel(50, 45), kWhite) << "the white quadrant, top left of the picture";
  EXPECT_EQ(panelPixel(50, 95), kBlack) << "below it";
  EXPECT_EQ(panelPixel(100, 45), kWhite);
  EXPECT_EQ(panelPixel(120, 45), kBlack) << "right of it";
  control_->Stop();
  DestroyWindow(owner);
}

// With kind 1 the renderer turns down the I420 source that kind 0 accepts in the other tests. The
// last two checks try the first value past each range: kinds are 0 and 1, rotations 0 to 3.
TEST_F(RendererTest, RefusesAnInputOfTheOtherKind) {
  renderer_.p = create(CLSID_VideoRenderer);
  ASSERT_EQ(renderer_->QueryInterface(IID_IRendererControl, control.outVoid()), S_OK);
  auto* source = new PacedSource(phone_.phone(), {i420()});
  ASSERT_EQ(graph_->AddFilter(source, u"Source"), S_OK);
  ASSERT_EQ(graph_->AddFilter(renderer_.p, u"Renderer"), S_OK);
  ASSERT_EQ(control->SetInputKind(1), S_OK);
  Ref<IPin> input(pinNamed(renderer_.p, u"Input"));
  EXPECT_EQ(graph_->Connect(source->out(), input.p), VFW_E_NO_ACCEPTABLE_TYPES);
  EXPECT_EQ(control->SetInputKind(2), E_INVALIDARG);
  EXPECT_EQ(control->SetRotation(4), E_INVALIDARG);
  source->Release();
}

// The fields of a 24-bit bitmap file, read back.
struct Bitmap {
  // The three numbers stay 0 when the file is absent, too short or lacks its "BM" mark, so a test
  // comparing them with the frame's size fails.
  int width = 0;
  int height = 0;
  int bits = 0;
  std::vector<uint8_t> bytes;
  // B, G, R of a pixel, rows top first.
  uint32_t pixel(int x, int y) const {
    // Rows in the file are padded to a multiple of four bytes: 160 pixels take 480 as they are,
    // while 5 pixels would take 15 rounded up to 16.
    const size_t stride = (size_t(width) * 3 + 3) & ~size_t(3);
    // The file stores the bottom row first, so row 0 is the last one. For 160 x 120, pixel (0, 0)
    // is at 54 + 119 * 480 = 57174.
    const size_t offset = 54 + size_t(height - 1 - y) * stride + size_t(x) * 3;
    return uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8 | uint32_t(bytes[offset + 2]) << 16;
  }
};

Bitmap readBitmap(const std::filesystem::path& path) {
  Bitmap bitmap;
  std::ifstream in(path, std::ios::binary);
  // A file that could not be opened yields no bytes, which the length check below turns into an
  // empty Bitmap.
  bitmap.bytes.assign(std::istreambuf_iterator<char>(in), {});
  // 54 bytes are the 14-byte file header and the 40-byte info header; the fields read below all
  // lie within them.
  if (bitmap.bytes.size() < 54 || bitmap.bytes[0] != 'B' || bitmap.bytes[1] != 'M') return bitmap;
  // Copied byte by byte because the fields are not aligned in the file. The values are
  // little-endian, as is the machine this expects to run on.
  const auto u32 = [&](size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, &bitmap.bytes[at], 4);
    return v;
  };
  EXPECT_EQ(u32(2), bitmap.bytes.size()) << "the file size field";
  EXPECT_EQ(u32(10), 54u) << "pixels after the two headers";
  bitmap.width = int(u32(18));
  // A top-down bitmap would come out negative here, so the tests' comparison with kHeight also
  // confirms the bottom-up order that pixel() assumes.
  bitmap.height = int(u32(22));
  bitmap.bits = bitmap.bytes[28] | bitmap.bytes[29] << 8;
  return bitmap;
}

TEST_F(RendererTest, SaveFrameWritesTheFrameOnShowAsA24BitBitmap) {
  start(1, {0, 0, 240, 320});
  ASSERT_EQ(control->SaveFrame(u"\\temp.bmp"), S_OK);
  const Bitmap bitmap = readBitmap(phone_.root() / "temp.bmp");
  EXPECT_EQ(bitmap.width, kWidth) << "as recorded, although the panel shows it turned";
  EXPECT_EQ(bitmap.height, kHeight);
  EXPECT_EQ(bitmap.bits, 24);
  // 54 + 480 * 120 = 57654 bytes. Asserted, not just expected, because the pixel reads below index
  // into these bytes.
  ASSERT_EQ(bitmap.bytes.size(), 54u + size_t(kWidth * 3) * kHeight);
  EXPECT_EQ(bitmap.pixel(0, 0), 0xFFFFFFu) << "the white quadrant stays at the top left";
  EXPECT_EQ(bitmap.pixel(kWidth - 1, 0), 0u);
  // No partial file may remain beside the finished bitmap.
  EXPECT_FALSE(std::filesystem::exists(phone_.root() / "temp.bmp.part"));
  EXPECT_EQ(control->SaveFrame(nullptr), E_POINTER);
}

// The request is made while the renderer is neither in a graph nor connected. It succeeds at once,
// writes nothing yet, and is met when a frame arrives. Kind, rotation and visibility are left
// unset, so the renderer's defaults have to accept I420.
TEST_F(RendererTest, SaveFrameBeforeAnyFrameWritesTheNextOne) {
  renderer_.p = create(CLSID_VideoRenderer);
  ASSERT_EQ(renderer_->QueryInterface(IID_IRendererControl, control.outVoid()), S_OK);
  ASSERT_EQ(control->SaveFrame(u"\\first.bmp"), S_OK);
  EXPECT_FALSE(std::filesystem::exists(phone_.root() / "first.bmp"));
  source_ = new PacedSource(phone_.phone(), {i420()});
  source_->setFrame(quadrantFrame());
  ASSERT_EQ(graph_->AddFilter(source_, u"Source"), S_OK);
  ASSERT_EQ(graph_->AddFilter(renderer_.p, u"Renderer"), S_OK);
  Ref<IPin> input(pinNamed(renderer_.p, u"Input"));
  ASSERT_EQ(graph_->Connect(source_->out(), input.p), S_OK);
  ASSERT_EQ(control_->Run(), S_OK);
  Sleep(100);
  const Bitmap bitmap = readBitmap(phone_.root() / "first.bmp");
  EXPECT_EQ(bitmap.width, kWidth);
  EXPECT_EQ(bitmap.height, kHeight);
  EXPECT_EQ(bitmap.pixel(0, 0), 0xFFFFFFu);
  // The far corner is black, so a frame that is white all over would not pass.
  EXPECT_EQ(bitmap.pixel(kWidth - 1, kHeight - 1), 0u);
}

}  // namespace
