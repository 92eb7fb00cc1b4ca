// The picture and video review pages and the saving-progress bar, on pictures
// written to the phone as BMP files and a skin written for the bar's tests.
#include <gtest/gtest.h>
#include <imaging.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "companions.h"
#include "layout_table.h"
#include "shell/shell_state.h"
#include "standard_programs.h"
#include "support/drawn_text.h"
#include "ui_test_support.h"

namespace kelo::test::ui {
namespace {

using Bytes = std::vector<unsigned char>;

// Little-endian, as both BMP and the skin file are written here: 320 (0x0140) becomes 0x40, 0x01.
// Bits above the sixteenth are dropped.
void Put16(Bytes& out, uint32_t v) {
  out.push_back(static_cast<unsigned char>(v));
  out.push_back(static_cast<unsigned char>(v >> 8));
}
// The low half goes first, so the four bytes are little-endian too.
void Put32(Bytes& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// A 24-bit bottom-up BMP of one colour.
Bytes Bmp(int w, int h, unsigned char r, unsigned char g, unsigned char b) {
  // BMP rows are padded to a multiple of four bytes: a width of 5 gives 15 bytes, (15 + 3) & ~3 =
  // 16, so one byte of padding.
  const int stride = (w * 3 + 3) & ~3;
  Bytes out = {'B', 'M'};
  // The pixels start at 54, after the 14-byte file header and the 40-byte info header. A 24-bit
  // picture needs no palette between them.
  Put32(out, static_cast<uint32_t>(54 + stride * h));
  Put32(out, 0);
  Put32(out, 54);
  Put32(out, 40);
  Put32(out, static_cast<uint32_t>(w));
  // A positive height means that the rows are stored from the bottom up. With one colour the order
  // does not show.
  Put32(out, static_cast<uint32_t>(h));
  Put16(out, 1);
  Put16(out, 24);
  // The rest of the info header: no compression, the size of the pixel data, the resolution across
  // and down in pixels per metre, and no palette counts.
  for (uint32_t v : {0u, static_cast<uint32_t>(stride * h), 2835u, 2835u, 0u, 0u}) Put32(out, v);
  for (int y = 0; y < h; ++y) {
    // BMP stores a pixel as blue, green, red.
    for (int x = 0; x < w; ++x) out.insert(out.end(), {b, g, r});
    out.insert(out.end(), static_cast<size_t>(stride - w * 3), 0);
  }
  return out;
}

// One bitmap for Skin() to write. The colour is a 16-bit pixel that fills the bitmap except for
// its first pixel.
struct SkinBitmap {
  int width, height;
  WORD colour;
};

// A skin file: magic, version, directory, then each bitmap's pixels; bitmap n of
// the list is skin bitmap n.
Bytes Skin(const std::vector<SkinBitmap>& bitmaps) {
  Bytes out = {'C', 'a', 'm', 'e', 'r', 'a', 'U', 'I'};
  Put16(out, 7);
  // The pixels begin after 8 bytes of magic, 2 of version and 8 for each directory entry (width 2,
  // height 2, offset 4). With 109 bitmaps that is 10 + 872 = 882.
  uint32_t offset = static_cast<uint32_t>(10 + 8 * bitmaps.size());
  for (const SkinBitmap& b : bitmaps) {
    Put16(out, static_cast<uint32_t>(b.width));
    Put16(out, static_cast<uint32_t>(b.height));
    Put32(out, offset);
    // A pixel takes two bytes, so the next bitmap starts 2 * width * height further on. The pixels
    // must be written in the same order as the directory.
    offset += static_cast<uint32_t>(2 * b.width * b.height);
  }
  // The first pixel is the key colour, which lets a test see that key pixels are not copied. A 1 x
  // 1 bitmap is therefore nothing but a key pixel.
  for (const SkinBitmap& b : bitmaps)
    for (int i = 0; i < b.width * b.height; ++i) Put16(out, i == 0 ? CUI::kKeyColour : b.colour);
  return out;
}

// burst() prepares the files and the interface, and show() enters the picture page as a finished
// capture would. The other helpers read back the canvas, the notice, the log and the programs
// started.
class ReviewTest : public UiTest {
 protected:
  void writePhoneFile(const WCHAR* path, const Bytes& bytes) {
    // CREATE_ALWAYS replaces the file an earlier case left under the same name. Nothing is shared,
    // so the call fails while another program still holds the file.
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
  }

  // The number becomes a single digit, so i must lie between 0 and 9.
  static std::u16string PictureName(int i) { return u"\\pic" + std::u16string(1, static_cast<char16_t>(u'0' + i)) + u".bmp"; }

  // Layout B (variant 1, where the page exists) with a burst of n 320 x 240
  // pictures listed, the surfaces up and the window active.
  CUI& burst(int n, LayoutTable layout = LayoutTable::B) {
    ui_.reset();  // the interface goes before the engine it holds
    CUI& ui = make(layout);
    for (int i = 0; i < n; ++i) {
      const std::u16string name = PictureName(i);
      // The red value grows by 40 with the index, so the pictures differ: 0, 40, 80, 120.
      writePhoneFile(name.c_str(), Bmp(320, 240, static_cast<unsigned char>(40 * i), 0, 0));
      // The list is filled by hand, as if the camera had just taken these pictures.
      lstrcpynW(cam_->burstFiles[i], name.c_str(), MAX_PATH);
    }
    // Burst is on only from two pictures up. A test that needs another combination changes it
    // after this call.
    cam_->Burst = n > 1 ? 1 : 0;
    cam_->bPreview = 1;
    screen(ui);
    return ui;
  }

  // The page shown on entry `index` through the capture-finished notification.
  void show(CUI& ui, int count) {
    // The count travels as the message's WPARAM and S_OK says that the capture succeeded. The
    // assertions stop the helper if the page did not open, and they need a function returning
    // void.
    ASSERT_EQ(ui.OnPicturesSaved(static_cast<WPARAM>(count), S_OK), S_OK);
    ASSERT_EQ(ui.page, 2);
    ASSERT_EQ(ui.menu, 32);
  }

  std::u16string shown(const CUI& ui) const { return cam_->burstFiles[ui.reviewIndex]; }
  std::u16string notice() const { return noticeText; }

  WORD canvasAt(CUI& ui, int x, int y) {
    DDSURFACEDESC desc = {};
    desc.dwSize = sizeof desc;
    EXPECT_EQ(ui.canvas->Lock(nullptr, &desc, DDLOCK_WAITNOTBUSY, nullptr), S_OK);
    // The pitch is in bytes and the pixels are 16 bits wide, hence the half.
    const WORD value = static_cast<const WORD*>(desc.lpSurface)[y * (desc.lPitch / 2) + x];
    ui.canvas->Unlock(nullptr);
    return value;
  }

  // Whether the row at placement `background` shows text `id` as its label:
  // every pixel the label sets in the row's text box is black on the canvas.
  bool rowShows(CUI& ui, int background, UINT id) {
    const LayoutElement* row = CUI::Element(background);
    RECT box = {};
    // The row's text box is the one among entries 118 to 122 whose top edge lies within the row.
    // This avoids a fixed pairing of rows and boxes, which may differ between layouts.
    for (int n = 118; n <= 122; ++n) {
      const RECT r = CUI::ElementRect(n);
      if (r.top >= row->y() && r.top < row->y() + row->height()) box = r;
    }
    const std::u16string label = text(id);
    // The label is drawn again on its own with the list's text format, which gives the pixels that
    // must be black on the canvas.
    const std::vector<POINT> pixels = DrawnTextPixels(label.c_str(), box, 10, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
    // Too few pixels prove nothing: without this an empty label would match any row.
    if (pixels.size() < 20) return false;
    int wrong = 0;
    for (const POINT& p : pixels) wrong += canvasAt(ui, p.x, p.y) != 0;
    return wrong == 0;
  }

  // A tap on the middle of canvas placement `element`, where the panel shows it.
  HRESULT tapOn(CUI& ui, int element) {
    const LayoutElement* e = CUI::Element(element);
    const int x = e->x() + e->width() / 2, y = e->y() + e->height() / 2;
    const bool a = layoutTable == LayoutTable::A;
    // The canvas is 320 x 240 and the panel 240 x 320, so the point is turned a quarter, in
    // opposite directions for the two layouts. Canvas (80, 60) is panel (60, 239) in layout A and
    // (179, 80) in layout B.
    return ui.OnTap(MAKELPARAM(a ? y : 239 - y, a ? 319 - x : x));
  }

  // The last program start of the phone (path and command line).
  kelo::ProgramTable::StartRecord lastStart() {
    const auto starts = kelo::ShellState::of(phone_.phone()).programs().starts();
    // An empty record stands for no start at all, so the caller's comparison fails instead of
    // reading past the list.
    return starts.empty() ? kelo::ProgramTable::StartRecord{} : starts.back();
  }
  size_t startCount() { return kelo::ShellState::of(phone_.phone()).programs().starts().size(); }

  // Waits for the program of `start` to end, closing its windows as a user
  // would (Pictures and the player stay open until then), so that the next case
  // finds every file it read let go. Programs start on their own threads: what
  // one still holds depends on how far it got, not on the test.
  void endProgram(const kelo::ProgramTable::StartRecord& start) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, start.processId);
    if (!process) return;  // already gone
    DWORD waited = WAIT_TIMEOUT;
    // Up to 200 waits of 50 ms, about ten seconds. The windows are looked up again after every
    // wait that times out, because the program may open one late.
    for (int round = 0; round < 200 && (waited = WaitForSingleObject(process, 50)) == WAIT_TIMEOUT; ++round) {
      std::vector<HWND> windows;
      // EnumWindows passes on a single parameter, so the process id and the list to fill travel
      // together. The call returns only when the enumeration is over, so the address of a local is
      // good enough.
      const std::pair<DWORD, std::vector<HWND>*> of{start.processId, &windows};
      EnumWindows(
          [](HWND window, LPARAM param) -> BOOL {
            const auto& [id, found] = *reinterpret_cast<const std::pair<DWORD, std::vector<HWND>*>*>(param);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner == id) found->push_back(window);
            // TRUE keeps the enumeration going, since a program can have several windows.
            return TRUE;
          },
          reinterpret_cast<LPARAM>(&of));
      // The windows are closed only after the enumeration has ended, so the set of windows does
      // not change under it.
      for (HWND window : windows) SendMessageW(window, WM_CLOSE, 0, 0);
    }
    EXPECT_EQ(waited, WAIT_OBJECT_0) << "the started program ends";
    CloseHandle(process);
  }

  std::string cameraLog() {
    // Read through the host's path of the phone's storage. If there is no log the result is an
    // empty string.
    std::ifstream in(phone_.root() / "cameralog.txt");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

// --- Picture review ----------------------------------------------------------

TEST_F(ReviewTest, ABurstWithTheThirdFileGoneSkipsItWithANotice) {
  CUI& ui = burst(4);
  show(ui, 4);
  ASSERT_EQ(ui.OnKey(VK_RIGHT), S_OK);
  ASSERT_EQ(shown(ui), PictureName(1));
  // The second picture is on show and the next one vanishes without the page knowing. One Right
  // must pass over it to the fourth, and the count falls from 4 to 3.
  ASSERT_TRUE(DeleteFileW(PictureName(2).c_str()));

  ui.OnKey(VK_RIGHT);  // its result is the notice painter's
  EXPECT_EQ(ui.page, 2);
  EXPECT_EQ(ui.reviewCount, 3);
  EXPECT_EQ(shown(ui), PictureName(3));
  EXPECT_EQ(ui.notice, 2);
  EXPECT_EQ(notice(), text(2218));
  EXPECT_NE(cameraLog().find("func:CUI::ImageKeyEvent, line: 625"), std::string::npos) << cameraLog();
}

TEST_F(ReviewTest, BrowsingWrapsAtBothEnds) {
  const struct {
    int presses;
    UINT key;
    int expected;
  } cases[] = {{0, VK_LEFT, 2}, {2, VK_RIGHT, 0}, {1, VK_RIGHT, 2}};
  for (const auto& c : cases) {
    CUI& ui = burst(3);
    show(ui, 3);
    for (int i = 0; i < c.presses; ++i) ui.OnKey(VK_RIGHT);
    ASSERT_EQ(ui.OnKey(c.key), S_OK);
    EXPECT_EQ(ui.reviewIndex, c.expected) << c.presses;
    EXPECT_EQ(ui.notice, 0);
  }
}

TEST_F(ReviewTest, NoBrowsingWithBurstOffOrOnePicture) {
  for (int pictures : {1, 2}) {
    CUI& ui = burst(pictures);
    show(ui, pictures);
    // Turns round what burst() chose, so that only one condition fails at a time: two pictures
    // with burst off, then one picture with burst on.
    cam_->Burst = pictures == 2 ? 0 : 1;
    for (UINT key : {VK_LEFT, VK_RIGHT}) {
      EXPECT_EQ(ui.OnKey(key), S_OK);
      EXPECT_EQ(ui.reviewIndex, 0) << pictures;
    }
  }
}

TEST_F(ReviewTest, DeletingTheOnlyPictureReturnsToThePreviewWithoutANotice) {
  CUI& ui = burst(1);
  show(ui, 1);
  ASSERT_EQ(ui.DeleteImage(), S_OK);
  EXPECT_FALSE(exists(PictureName(0).c_str()));
  EXPECT_EQ(ui.page, 0);
  EXPECT_EQ(ui.menu, 0);
  EXPECT_EQ(ui.notice, 0);
  EXPECT_EQ(ui.reviewImage, nullptr);
}

TEST_F(ReviewTest, DeletingTheLastEntryShowsTheFirst) {
  CUI& ui = burst(3);
  show(ui, 3);
  // Left from entry 0 wraps to 2, the last one. Once that is deleted only entries 0 and 1 remain,
  // so the index has to return to 0.
  ui.OnKey(VK_LEFT);
  ASSERT_EQ(ui.reviewIndex, 2);
  ASSERT_EQ(ui.DeleteImage(), S_OK);
  EXPECT_FALSE(exists(PictureName(2).c_str()));
  EXPECT_EQ(ui.page, 2);
  EXPECT_EQ(ui.reviewCount, 2);
  EXPECT_EQ(ui.reviewIndex, 0);
  EXPECT_EQ(shown(ui), PictureName(0));
  EXPECT_EQ(ui.notice, 0);
}

TEST_F(ReviewTest, DeletingAHeldPictureKeepsTheList) {
  CUI& ui = burst(2);
  show(ui, 2);
  // The handle shares reading but not deleting, so DeleteFileW fails while it is open.
  HANDLE holder = CreateFileW(PictureName(0).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  ui.DeleteImage();  // its result is the notice painter's
  // Released before the checks, so the file is free again whatever they find.
  CloseHandle(holder);
  EXPECT_TRUE(exists(PictureName(0).c_str()));
  EXPECT_EQ(ui.reviewCount, 2);
  EXPECT_EQ(ui.notice, 2);
  EXPECT_EQ(notice(), text(2216));
}

TEST_F(ReviewTest, WidePicturesFillTheCanvasAndSmallOnesAreCentred) {
  // No pictures are listed. The test sets the page itself and calls LoadImage and DrawImage
  // directly.
  CUI& ui = burst(0);
  ui.page = 2;
  writePhoneFile(u"\\wide.bmp", Bmp(640, 360, 255, 0, 0));
  writePhoneFile(u"\\small.bmp", Bmp(160, 120, 0, 0, 255));
  EXPECT_EQ(ui.LoadImage(nullptr), E_POINTER);

  // 640 x 360 would become 320 x 180 if the proportions were kept. The page stretches it to the
  // full canvas instead.
  ASSERT_EQ(ui.LoadImage(u"\\wide.bmp"), S_OK);
  ImageInfo info = {};
  ASSERT_EQ(ui.reviewImage->GetImageInfo(&info), S_OK);
  EXPECT_EQ(info.Width, 320u);
  EXPECT_EQ(info.Height, 240u) << "exactly 320 x 240 whatever the proportions";
  ASSERT_EQ(ui.FillCanvas(0), S_OK);
  ASSERT_EQ(ui.DrawImage(), S_OK);
  // Opposite corners are enough to show that the picture covers the canvas. 0xF800 is full red in
  // 5-6-5.
  EXPECT_EQ(canvasAt(ui, 0, 0), 0xF800);
  EXPECT_EQ(canvasAt(ui, 319, 239), 0xF800);

  ASSERT_EQ(ui.LoadImage(u"\\small.bmp"), S_OK);
  ASSERT_EQ(ui.FillCanvas(0), S_OK);
  ASSERT_EQ(ui.DrawImage(), S_OK);
  // The margins are (320 - 160) / 2 = 80 and (240 - 120) / 2 = 60, so the picture covers columns
  // 80 to 239 and rows 60 to 179. The points just outside must keep the fill.
  EXPECT_EQ(canvasAt(ui, 80, 60), 0x001F);
  EXPECT_EQ(canvasAt(ui, 239, 179), 0x001F);
  EXPECT_EQ(canvasAt(ui, 79, 60), 0);
  EXPECT_EQ(canvasAt(ui, 240, 179), 0);
  EXPECT_EQ(canvasAt(ui, 80, 59), 0);
  EXPECT_EQ(canvasAt(ui, 80, 180), 0);

  // A failed load must also drop the picture loaded before it, or the page would go on showing the
  // wrong file.
  EXPECT_EQ(ui.LoadImage(u"\\missing.bmp"), E_FAIL);
  EXPECT_EQ(ui.reviewImage, nullptr);
}

TEST_F(ReviewTest, APictureOfTheKeyColourIsStillShown) {
  CUI& ui = burst(0);
  ui.page = 2;
  writePhoneFile(u"\\magenta.bmp", Bmp(160, 120, 255, 0, 255));
  ASSERT_EQ(ui.LoadImage(u"\\magenta.bmp"), S_OK);
  ASSERT_EQ(ui.FillCanvas(CUI::kKeyColour), S_OK);
  ASSERT_EQ(ui.DrawImage(), S_OK);
  // Full red and blue would be 0xF81F in 5-6-5. The picture is drawn with one step less blue,
  // 0xF81E, so its pixels can be told from key pixels.
  EXPECT_EQ(canvasAt(ui, 80, 60), 0xF81E) << "drawn, not left to the present to skip";
  EXPECT_EQ(canvasAt(ui, 239, 179), 0xF81E);
  EXPECT_EQ(canvasAt(ui, 79, 60), CUI::kKeyColour) << "outside the picture the canvas is untouched";
}

TEST_F(ReviewTest, OptionListCursorWraps) {
  CUI& ui = burst(1);
  show(ui, 1);
  ASSERT_EQ(ui.OnKey(VK_F2), S_OK);
  ASSERT_EQ(ui.menu, 33);
  EXPECT_EQ(ui.OnKey(VK_UP), S_OK);
  // The list has four rows: Up from row 0 wraps to 3, and Down from there returns to 0.
  EXPECT_EQ(ui.listCursor, 3);
  EXPECT_EQ(ui.OnKey(VK_DOWN), S_OK);
  EXPECT_EQ(ui.listCursor, 0);
  // The same soft key that opened the list closes it, back to the page's own menu.
  EXPECT_EQ(ui.OnKey(VK_F2), S_OK);
  EXPECT_EQ(ui.menu, 32);
}

TEST_F(ReviewTest, EnterDeletesThePictureOnlyForACallerInLaunchMode2) {
  for (int mode : {1, 2}) {
    CUI& ui = burst(1);
    launchMode = mode;
    show(ui, 1);
    ASSERT_EQ(ui.OnKey(VK_RETURN), S_OK);
    EXPECT_EQ(ui.page, 0);
    // Both modes leave the page on Enter, but only in mode 2 is the file gone afterwards.
    EXPECT_EQ(exists(PictureName(0).c_str()), mode == 1) << mode;
  }
  launchMode = 0;
}

TEST_F(ReviewTest, OnlyVariant1ShowsThePage) {
  CUI& ui = burst(1, LayoutTable::A);
  ASSERT_NE(deviceVariant, 1);
  // The graph is built but not run, so a running preview at the end must be the work of
  // OnPicturesSaved.
  cam_->BuildGraph(0, window_);
  ASSERT_EQ(ui.OnPicturesSaved(1, S_OK), S_OK);
  EXPECT_EQ(ui.page, 0);
  EXPECT_EQ(ui.menu, 0);
  EXPECT_TRUE(cam_->running) << "the preview restarts at once";
  EXPECT_TRUE(exists(PictureName(0).c_str()));
}

// Without the page a caller's picture would have no way back: it ends the visit,
// handing the picture over; launch mode 0 keeps taking pictures.
TEST_F(ReviewTest, ACallersPictureEndsTheVisitWhereThereIsNoPage) {
  for (int mode : {0, 1, 2}) {
    CUI& ui = burst(1, LayoutTable::A);
    launchMode = mode;
    cam_->BuildGraph(0, window_);
    EXPECT_EQ(ui.OnPicturesSaved(1, S_OK), S_OK) << mode;
    // Modes 1 and 2 are starts by a caller and must close; mode 0 must not.
    EXPECT_EQ(ui.closing, mode != 0) << mode;
    if (mode != 0) {
      EXPECT_EQ(ui.exitCode, -1) << "the file is handed back";
    }
    EXPECT_EQ(ui.page, 0) << mode;
    EXPECT_TRUE(exists(PictureName(0).c_str())) << mode;
  }
  launchMode = 0;
}

TEST_F(ReviewTest, CaptureFailuresGiveTheirNotice) {
  // A failure with a count above zero takes the last picture off the count, so 2 becomes 1 and 1
  // becomes 0, while a count of 0 stays 0. The last file is deleted only in the E_FAIL case with a
  // count of 1.
  const struct {
    int count;
    HRESULT hr;
    UINT text;
    int reviewCount;
    bool lastKept;
  } cases[] = {
      {2, STG_E_PATHNOTFOUND, 2095, 1, true},
      {2, STG_E_FILENOTFOUND, 2097, 1, true},
      {2, E_OUTOFMEMORY, 2212, 1, true},
      {0, E_FAIL, 2213, 0, true},
      {1, E_FAIL, 2213, 0, false},
  };
  for (const auto& c : cases) {
    // One picture is written even for a count of 0, so there is a file to show that nothing was
    // deleted.
    CUI& ui = burst(c.count == 0 ? 1 : c.count);
    ui.OnPicturesSaved(static_cast<WPARAM>(c.count), c.hr);  // its result is the notice painter's
    EXPECT_EQ(ui.notice, 3) << c.hr;
    EXPECT_EQ(notice(), text(c.text)) << c.hr;
    EXPECT_EQ(ui.reviewCount, c.reviewCount) << c.hr;
    EXPECT_EQ(ui.page, 0) << "no review page";
    // The file looked at is the last one counted, index count - 1, or the first when the count is
    // 0.
    EXPECT_EQ(exists(PictureName(c.count > 0 ? c.count - 1 : 0).c_str()), c.lastKept) << c.hr;
  }
}

// A single shot cut short by deactivation is dropped only from the storage card.
TEST_F(ReviewTest, AnInterruptedShotIsDroppedFromTheCardOnly) {
  for (int saveToCamera : {0, 1}) {
    CUI& ui = burst(1);
    cam_->SaveToCamera = saveToCamera;
    ui.shotInterrupted = TRUE;
    ui.active = FALSE;  // the window was deactivated: nothing restarts or draws yet
    ASSERT_EQ(ui.OnPicturesSaved(1, S_OK), S_OK);
    // With SaveToCamera 0 the file is on the card and must go; with 1 it must stay.
    EXPECT_EQ(exists(PictureName(0).c_str()), saveToCamera == 1) << saveToCamera;
    // Dropping the shot also clears the flag. A kept picture leaves it set.
    EXPECT_EQ(ui.shotInterrupted, saveToCamera == 1 ? TRUE : FALSE);
    EXPECT_EQ(ui.page, saveToCamera == 1 ? 2 : 0) << "a kept picture is reviewed";
  }
}

TEST_F(ReviewTest, ASendGoesToMessagingWithThePicture) {
  CUI& ui = burst(1);
  // The programs must be known to the phone, so that a send has something to start and the start
  // is recorded.
  programs::registerStandardPrograms(phone_.phone());
  show(ui, 1);
  ui.OnKey(VK_F2);
  // The cursor opens on row 0, so one Down reaches row 1, the MMS item.
  ui.OnKey(VK_DOWN);
  ASSERT_EQ(ui.OnKey(VK_RETURN), S_OK);
  EXPECT_EQ(ui.menu, 32);
  EXPECT_EQ(ui.listValue, 1);
  bool sent = false;
  // Path, service and picture must all match in one and the same start, not spread over several.
  for (const auto& start : kelo::ShellState::of(phone_.phone()).programs().starts())
    sent |= start.path == u"\\Windows\\tmail.exe" && start.commandLine.find(u"MMS") != std::u16string::npos &&
            start.commandLine.find(PictureName(0)) != std::u16string::npos;
  EXPECT_TRUE(sent);
}

// Row r of the picture's option list, counted from the top, shows the label of
// what it does, and tapping it or choosing it with the keys does that.
TEST_F(ReviewTest, EachPictureRowShowsWhatItDoes) {
  const struct {
    UINT label;
    const char16_t* program;
    const char16_t* service;
  } rows[] = {
      {2311, u"\\Windows\\Contact.exe", nullptr},
      {2082, u"\\Windows\\tmail.exe", u"MMS"},
      {2083, u"\\Windows\\tmail.exe", u"ActiveSync"},
      {2084, u"\\Windows\\pimg.exe", nullptr},
  };
  for (int r = 0; r < 4; ++r) {
    // Every row is tried with the keys and with a tap, on a fresh interface, so the cursor starts
    // at row 0 again.
    for (bool byTap : {false, true}) {
      CUI& ui = burst(1);
      programs::registerStandardPrograms(phone_.phone());
      show(ui, 1);
      ASSERT_EQ(ui.OnKey(VK_F2), S_OK);
      // The placements count down as the rows go down the screen: row 0 is entry 56 and row 3 is
      // entry 53.
      for (int k = 0; k < 4; ++k) EXPECT_TRUE(rowShows(ui, 56 - k, rows[k].label)) << "row " << k;
      // The phone keeps its record of starts between cases, so the test looks for one more than
      // before, not for a fixed number.
      const size_t before = startCount();
      if (byTap) {
        tapOn(ui, 56 - r);
      } else {
        for (int k = 0; k < r; ++k) ui.OnKey(VK_DOWN);
        ui.OnKey(VK_RETURN);
      }
      ASSERT_EQ(startCount(), before + 1) << "row " << r << (byTap ? " tapped" : " chosen");
      const auto start = lastStart();
      EXPECT_EQ(start.path, rows[r].program) << "row " << r;
      EXPECT_NE(start.commandLine.find(PictureName(0)), std::u16string::npos);
      if (rows[r].service) {
        EXPECT_NE(start.commandLine.find(rows[r].service), std::u16string::npos) << "row " << r;
      }
      // The next case writes the same picture again, which fails while a program still holds it.
      endProgram(start);
    }
  }
}

TEST_F(ReviewTest, TheDeleteButtonAsksBeforeDeleting) {
  CUI& ui = burst(1);
  show(ui, 1);
  const LayoutElement* button = CUI::Element(146);
  // The entry's edges are already panel coordinates, so its middle is tapped directly, without the
  // turn that tapOn() makes.
  ui.OnTap(MAKELPARAM((button->left() + button->right()) / 2, (button->top() + button->bottom()) / 2));
  EXPECT_EQ(ui.notice, 1);
  EXPECT_EQ(ui.noticeStyle, 0);
  EXPECT_EQ(notice(), text(2096));
  EXPECT_TRUE(exists(PictureName(0).c_str())) << "only the answer Yes deletes";
}

TEST_F(ReviewTest, TheRightSoftKeyClosesTheCameraForACaller) {
  CUI& ui = burst(1);
  launchMode = 1;
  show(ui, 1);
  // Takes out the messages posted so far, so that a WM_CLOSE found later comes from the soft key.
  posted();
  ASSERT_EQ(ui.OnKey(VK_F2), S_OK);
  launchMode = 0;
  EXPECT_EQ(ui.menu, 32) << "no option list for a caller";
  bool closed = false;
  for (const auto& message : posted()) closed |= message.message == WM_CLOSE;
  EXPECT_TRUE(closed);
  EXPECT_TRUE(exists(PictureName(0).c_str()));
}

// --- Video review --------------------------------------------------------------

TEST_F(ReviewTest, AMissingFirstFrameKeepsTheVideoPreview) {
  CUI& ui = burst(0);
  ui.page = 1;
  ui.menu = 16;
  // No first frame has been written, so the page has nothing to load and must not open.
  ui.ShowVideoPage();  // its result is the notice painter's
  EXPECT_EQ(ui.page, 1);
  EXPECT_EQ(ui.menu, 16);
  EXPECT_EQ(ui.notice, 4);
  EXPECT_EQ(notice(), text(2218));
  EXPECT_NE(cameraLog().find("func:CUI::ShowVideoPage, line: 397"), std::string::npos);
}

// A review page with nothing to show falls back to its capture page with a
// notice; answering it brings that page's preview back and the camera stays.
TEST_F(ReviewTest, AnsweringTheNoticeOfAnEmptyReviewRestartsThePreview) {
  for (const bool video : {false, true}) {
    CUI& ui = burst(1);
    ASSERT_EQ(cam_->BuildGraph(video ? 1 : 0, window_), S_OK);
    ASSERT_EQ(cam_->RunGraph(), S_OK);
    DeleteFileW(PictureName(0).c_str());
    if (video) {
      cam_->StopGraph();  // as the end of a recording leaves it
      ui.page = 1;
      ui.menu = 16;
      ui.OnVideoSaved(S_OK);  // no first frame: its result is the notice painter's
    } else {
      ui.OnPicturesSaved(1, S_OK);
    }
    // The kind depends on the page fallen back to: 3 for photos and 4 for video. Both restart a
    // stopped preview when answered.
    ASSERT_EQ(ui.notice, video ? 4 : 3) << video;
    ASSERT_EQ(ui.page, video ? 1 : 0);
    // Discards earlier messages, so the check for WM_CLOSE covers only the answer.
    posted();
    EXPECT_EQ(ui.OnKey(VK_RETURN), S_OK) << video;
    EXPECT_EQ(ui.notice, 0);
    EXPECT_TRUE(cam_->running) << "the preview runs again: " << video;
    EXPECT_EQ(cam_->graphMode, video ? 1 : 0);
    for (const auto& message : posted()) EXPECT_NE(message.message, WM_CLOSE) << "the camera stays: " << video;
  }
}

TEST_F(ReviewTest, TheVideoPageShowsTheFirstFrameAndItsListWraps) {
  CUI& ui = burst(0);
  writePhoneFile(u"\\temp.bmp", Bmp(320, 240, 0, 255, 0));
  ui.page = 1;
  ui.menu = 16;
  ASSERT_EQ(ui.OnVideoSaved(S_OK), S_OK);
  ASSERT_EQ(ui.page, 3);
  ASSERT_EQ(ui.menu, 48);
  ASSERT_EQ(ui.OnKey(VK_F2), S_OK);
  ASSERT_EQ(ui.menu, 49);
  EXPECT_EQ(ui.OnKey(VK_UP), S_OK);
  // This list has three rows, so Up from row 0 gives 2.
  EXPECT_EQ(ui.listCursor, 2);
  POINT outside = {-1, -1};
  // Looks through the panel in steps of four pixels for a point outside all the listed entries,
  // instead of assuming where the layout leaves room. An entry the layout lacks is passed over.
  for (int y = 0; y < 320 && outside.x < 0; y += 4)
    for (int x = 0; x < 240 && outside.x < 0; x += 4) {
      bool hit = false;
      for (int n : {63, 67, 68, 87, 88, 89}) hit |= CUI::Element(n) && CUI::Element(n)->contains(x, y);
      if (!hit) outside = {x, y};
    }
  ASSERT_GE(outside.x, 0);
  ASSERT_EQ(ui.OnTap(MAKELPARAM(outside.x, outside.y)), S_OK);
  EXPECT_EQ(ui.menu, 49) << "a tap outside the list leaves it open";
}

TEST_F(ReviewTest, AClipGoneBehindTheCamerasBackClosesThePage) {
  CUI& ui = burst(0);
  writePhoneFile(u"\\temp.bmp", Bmp(320, 240, 0, 255, 0));
  // The name is listed but the file is never written, so the first item, Play, finds no clip.
  lstrcpynW(cam_->fileName, u"\\gone.3gp", MAX_PATH);
  ui.page = 1;
  ui.menu = 16;
  ASSERT_EQ(ui.OnVideoSaved(S_OK), S_OK);
  ASSERT_EQ(ui.page, 3);
  ui.OnKey(VK_F2);
  ui.OnKey(VK_RETURN);
  EXPECT_EQ(ui.page, 1);
  EXPECT_EQ(ui.menu, 16);
  EXPECT_EQ(ui.notice, 2);
  EXPECT_EQ(notice(), text(2218));
}

// The list reads "Play", "Send via MMS", "Send via E-mail" from the top: each
// row does what it says, chosen with the keys or tapped.
TEST_F(ReviewTest, VideoItemsDoWhatTheirLabelsSay) {
  // The number of Down presses is also the row's place in the list, so it serves for the label
  // check and for the tap as well.
  const struct {
    int downs;
    const char16_t* program;
    const char16_t* service;
    UINT label;
  } cases[] = {
      {0, u"\\Windows\\MediaPlayer.exe", nullptr, 2215},
      {1, u"\\Windows\\tmail.exe", u"MMS", 2082},
      {2, u"\\Windows\\tmail.exe", u"ActiveSync", 2083},
  };
  for (const auto& c : cases) {
    for (bool byTap : {false, true}) {
      CUI& ui = burst(0);
      programs::registerStandardPrograms(phone_.phone());
      writePhoneFile(u"\\temp.bmp", Bmp(320, 240, 0, 255, 0));
      const std::u16string clip = u"\\clip.3gp";
      // Zero bytes are enough, because the test looks at which program starts with which command
      // line and not at the playback.
      writePhoneFile(clip.c_str(), Bytes(64, 0));
      lstrcpynW(cam_->fileName, clip.c_str(), MAX_PATH);
      ui.page = 1;
      ui.menu = 16;
      ASSERT_EQ(ui.OnVideoSaved(S_OK), S_OK);
      ASSERT_EQ(ui.page, 3);
      ui.OnKey(VK_F2);
      // The rows run from entry 55 at the top down to 53.
      for (const auto& row : cases) EXPECT_TRUE(rowShows(ui, 55 - row.downs, row.label)) << "row " << row.downs;
      const size_t before = kelo::ShellState::of(phone_.phone()).programs().starts().size();
      if (byTap) {
        ASSERT_EQ(tapOn(ui, 55 - c.downs), S_OK);
      } else {
        for (int i = 0; i < c.downs; ++i) ui.OnKey(VK_DOWN);
        ASSERT_EQ(ui.OnKey(VK_RETURN), S_OK);
      }
      EXPECT_EQ(ui.menu, 48);
      const auto starts = kelo::ShellState::of(phone_.phone()).programs().starts();
      ASSERT_EQ(starts.size(), before + 1) << c.downs;
      EXPECT_EQ(starts.back().path, c.program);
      EXPECT_NE(starts.back().commandLine.find(clip), std::u16string::npos);
      if (c.service) {
        EXPECT_NE(starts.back().commandLine.find(c.service), std::u16string::npos) << c.downs;
      }
      // The clip and the first frame are written again in the next case, so the program must have
      // let go of them.
      endProgram(starts.back());
    }
  }
}

TEST_F(ReviewTest, WithoutReviewARecordingReturnsToTheLivePreview) {
  CUI& ui = burst(0);
  writePhoneFile(u"\\temp.bmp", Bmp(320, 240, 0, 255, 0));
  cam_->bPreview = 0;
  // Built but not run: the preview can only be running afterwards if OnVideoSaved started it.
  cam_->BuildGraph(1, window_);
  ui.page = 1;
  ui.menu = 16;
  ASSERT_EQ(ui.OnVideoSaved(S_OK), S_OK);
  EXPECT_EQ(ui.page, 1);
  EXPECT_TRUE(cam_->running);
}

// What the end of a recording tells the user: that the clip could not be saved
// whenever the stop failed, otherwise that the storage ran out when it did.
TEST_F(ReviewTest, TheEndOfARecordingSaysWhatBecameOfTheClip) {
  const struct {
    HRESULT result;
    BOOL storageFull;
    int notice;
    UINT text;
  } cases[] = {{S_OK, FALSE, 0, 0}, {S_OK, TRUE, 2, 2212}, {E_ABORT, FALSE, 2, 2219}, {E_ABORT, TRUE, 2, 2219}};
  for (const auto& c : cases) {
    CUI& ui = burst(0);
    writePhoneFile(u"\\temp.bmp", Bmp(320, 240, 0, 255, 0));
    cam_->bPreview = 0;
    cam_->BuildGraph(1, window_);
    ui.page = 1;
    ui.menu = 16;
    // The saving progress is still up when the recording ends. It has to be taken away or
    // replaced, so the first case expects 0.
    ui.notice = 6;
    ui.storageFull = c.storageFull;
    ui.OnVideoSaved(c.result);
    EXPECT_EQ(ui.notice, c.notice) << c.result << c.storageFull;
    if (c.text) {
      EXPECT_EQ(notice(), text(c.text)) << c.result << c.storageFull;
    }
  }
}

// A recording for a caller ends the visit with the clip unless a review page
// (launch mode 1 with review on) offers the way back.
TEST_F(ReviewTest, ACallersClipEndsTheVisitUnlessItsPageIsShown) {
  const struct {
    int mode;
    BOOL review;
    bool closes;
  } cases[] = {{0, 0, false}, {1, 0, true}, {2, 0, true}, {2, 1, true}};
  for (const auto& c : cases) {
    CUI& ui = burst(0);
    writePhoneFile(u"\\temp.bmp", Bmp(320, 240, 0, 255, 0));
    launchMode = c.mode;
    cam_->bPreview = c.review;
    cam_->BuildGraph(1, window_);
    ui.page = 1;
    ui.menu = 16;
    EXPECT_EQ(ui.OnVideoSaved(S_OK), S_OK) << c.mode << c.review;
    EXPECT_EQ(static_cast<bool>(ui.closing), c.closes) << c.mode << c.review;
    if (!c.closes) {
      EXPECT_EQ(ui.page, 1);
      EXPECT_TRUE(cam_->running);
    }
  }
  launchMode = 0;
}

// The media player holds the clip while it plays; the delete closes it and
// succeeds on the retry. The clip is made with the ffmpeg tool so that it has a
// duration the player waits for.
TEST_F(ReviewTest, AClipHeldByThePlayerIsDeletedOnTheRetry) {
  CUI& ui = burst(0);
  programs::registerStandardPrograms(phone_.phone());
  // The host path of the file that the phone sees as \clip.3gp, since ffmpeg runs outside the
  // phone.
  const std::string clip = (phone_.root() / "clip.3gp").string();
  const std::string command = "ffmpeg -v quiet -y -f lavfi -i testsrc=d=30:s=176x144:r=10 -c:v mpeg4 '" + clip + "'";
  // Without the tool the test is skipped, as its absence says nothing about the camera.
  if (std::system(command.c_str()) != 0) GTEST_SKIP() << "ffmpeg could not make the clip";
  writePhoneFile(u"\\temp.bmp", Bmp(176, 144, 0, 255, 0));
  lstrcpynW(cam_->fileName, u"\\clip.3gp", MAX_PATH);
  ui.page = 1;
  ui.menu = 16;
  ASSERT_EQ(ui.OnVideoSaved(S_OK), S_OK);
  ASSERT_EQ(ui.page, 3);
  ASSERT_EQ(OpenWithShell(u"\\clip.3gp"), S_OK);
  // The player starts on its own, so its window is awaited for up to 100 rounds of 10 ms.
  for (int i = 0; i < 100 && !FindWindowW(u"WMP for Mobile Devices", u"Windows Media"); ++i) Sleep(10);
  ASSERT_NE(FindWindowW(u"WMP for Mobile Devices", u"Windows Media"), nullptr);
  // Shows that the clip is really held. Otherwise the first delete would succeed and the retry
  // would not be tried at all.
  ASSERT_FALSE(DeleteFileW(u"\\clip.3gp"));
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION)) << "the player holds the clip";

  ASSERT_EQ(ui.DeleteVideo(), S_OK);
  EXPECT_FALSE(exists(u"\\clip.3gp"));
  EXPECT_EQ(ui.page, 1);
  EXPECT_EQ(ui.notice, 0);
}

// --- Saving progress -------------------------------------------------------------

class ProgressTest : public ReviewTest {
 protected:
  // Skin bitmaps all 1 x 1 but 107 (background, 0x1111) and 108 (bar, 0x2222),
  // sized as given; each bitmap's first pixel is the key colour.
  void skin(CUI& ui, int backWidth, int barWidth) {
    const LayoutElement* back = CUI::Element(160);
    const LayoutElement* bar = CUI::Element(163);
    // 109 entries, so that the indexes run up to 108, the last one needed.
    std::vector<SkinBitmap> bitmaps(109, SkinBitmap{1, 1, 0});
    // The heights are taken from the placements, so a test can make only the widths wrong.
    bitmaps[107] = {backWidth, back->height(), 0x1111};
    bitmaps[108] = {barWidth, bar->height(), 0x2222};
    const Bytes bytes = Skin(bitmaps);
    std::ofstream out(phone_.root() / "Windows" / "CameraUI.cui", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closed first, so that all bytes have reached the file when the interface opens it.
    out.close();
    ASSERT_EQ(ui.OpenSkinFile(), S_OK);
  }
};

TEST_F(ProgressTest, TheBarFillsByPercent) {
  CUI& ui = burst(0);
  const LayoutElement* back = CUI::Element(160);
  const LayoutElement* bar = CUI::Element(163);
  skin(ui, back->width(), bar->width());
  const int row = bar->y() + bar->height() / 2;
  for (int percent : {0, 37, 100}) {
    // A colour that neither bitmap contains, so an untouched pixel can be recognised.
    ASSERT_EQ(ui.FillCanvas(0x0F0F), S_OK);
    cam_->m_nProgress = percent;
    ASSERT_EQ(ui.DrawProgressBox(), S_OK) << percent;
    // Whole-number division rounds down: 37 percent of a bar 150 wide is 5550 / 100 = 55 columns,
    // numbered 0 to 54.
    const int filled = percent * bar->width() / 100;
    EXPECT_EQ(canvasAt(ui, back->x(), back->y()), 0x0F0F) << "key pixels are not copied";
    // At 0 percent there is no last filled column to look at, and at 100 percent no first empty
    // one.
    if (filled > 0) {
      EXPECT_EQ(canvasAt(ui, bar->x() + filled - 1, row), 0x2222) << percent;
    }
    if (filled < bar->width()) {
      EXPECT_EQ(canvasAt(ui, bar->x() + filled, row), 0x1111) << percent;
    }
  }
}

TEST_F(ProgressTest, AWronglySizedSkinBitmapPaintsNothing) {
  const struct {
    int backExtra, barExtra;
  } cases[] = {{1, 0}, {0, -1}};
  for (const auto& c : cases) {
    CUI& ui = burst(0);
    const LayoutElement* back = CUI::Element(160);
    const LayoutElement* bar = CUI::Element(163);
    skin(ui, back->width() + c.backExtra, bar->width() + c.barExtra);
    ASSERT_EQ(ui.FillCanvas(0x0F0F), S_OK);
    cam_->m_nProgress = 37;
    EXPECT_EQ(ui.DrawProgressBox(), E_FAIL);
    // One pixel in from the corner, because the corner itself is a key pixel and would stay
    // untouched even if the bitmap were painted.
    EXPECT_EQ(canvasAt(ui, back->x() + 1, back->y() + 1), 0x0F0F);
    // Neither place may change in either case: a bar of the wrong size must keep the background
    // from being painted too.
    EXPECT_EQ(canvasAt(ui, bar->x() + 1, bar->y() + 1), 0x0F0F);
  }
}

}  // namespace
}  // namespace kelo::test::ui
