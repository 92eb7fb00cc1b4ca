// The Pictures application with the camera inside it, in a headless phone:
// the picture list with its camera entry, a picture taken from there, the
// context menu's Camera command, the messaging program's picture chooser, and
// Pictures closed while the camera runs.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>
#include <turbojpeg.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "debug/debug_log.h"
#include "display/display.h"
#include "gdi/surface.h"
#include "script_harness.h"
#include "shell/shell_state.h"
#include "strings/unicode.h"

namespace kelo::sim::test {
namespace {

namespace fs = std::filesystem;

// A plain-coloured JPEG of the given size.
void writeJpeg(const fs::path& file, int width, int height, unsigned char red) {
  std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 3);
  for (size_t i = 0; i < pixels.size(); i += 3) {
    pixels[i] = red;
    // Green runs from 0 to 250 with the pixel's index, while red stays constant, so red is the
    // channel that tells one picture from another.
    pixels[i + 1] = static_cast<unsigned char>((i / 3) % 251);
    pixels[i + 2] = 90;
  }
  tjhandle compressor = tjInitCompress();
  // With a null buffer and size 0 the library allocates the output itself, which is why tjFree has
  // to release it.
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  // The pitch of 0 means rows packed without padding, as the vector above is laid out.
  ASSERT_EQ(tjCompress2(compressor, pixels.data(), width, 0, height, TJPF_RGB, &jpeg, &size, TJSAMP_420, 85, 0), 0);
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(jpeg), static_cast<std::streamsize>(size));
  tjFree(jpeg);
  tjDestroy(compressor);
}

// One item of the Pictures list as the screen shows it.
struct ShownItem {
  std::string text;
  POINT centre;  // on the screen
};

// A phone of its own for each test, with two pictures in the folder before any script runs. Tests
// take turns between run(), which drives the phone, and shownItems(), pixel() and record(), which
// look at it between scripts. The places that shownItems() finds go back into the next script as
// taps, so no test has to know the list's layout.
class PicturesScenario : public ::testing::Test {
 protected:
  static ScriptedPhoneOptions withImage() {
    ScriptedPhoneOptions options;
    options.installImage = true;
    return options;
  }
  PicturesScenario() : phone_(withImage()) {
    pictures_ = phone_.root() / "My Documents" / "My Pictures";
    fs::create_directories(pictures_);
    // The reds of 200 and 40 become 25 and 5 in the five red bits of an RGB565 pixel, so one pixel
    // tells which picture is on show.
    writeJpeg(pictures_ / "Beach.jpg", 640, 480, 200);
    writeJpeg(pictures_ / "Garden.jpg", 320, 240, 40);
  }

  // A file named as a picture that is none.
  void writeBroken(const char* name) { std::ofstream(pictures_ / name, std::ios::binary) << "not a picture"; }

  // The panel's pixel as RGB565.
  uint16_t pixel(int x, int y) {
    gdi::Surface& surface = phone_.phone().display().panel().frameBuffer();
    // The surface's own lock is held while the pixel is read, so a drawing thread that takes it
    // cannot change the row meanwhile.
    std::lock_guard guard(surface.mutex());
    return surface.row16(y)[x];
  }

  // The items of the list of the window of that class, in order.
  std::vector<ShownItem> shownItems(const char16_t* windowClass = u"PICTURESAPP") {
    std::vector<ShownItem> items;
    // The window calls are made on the phone's thread. The lambda fills items through a reference,
    // so it must have finished before the return below.
    phone_.onPhoneThread([&] {
      HWND main = FindWindowW(windowClass, nullptr);
      // The list is the first child of the window's first child. If any of the three is absent the
      // result is empty, and the caller's comparison fails instead of the lookup.
      HWND listParent = main ? GetWindow(main, GW_CHILD) : nullptr;
      HWND list = listParent ? GetWindow(listParent, GW_CHILD) : nullptr;
      if (!list) return;
      const int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
      for (int i = 0; i < count; ++i) {
        WCHAR text[64] = {};
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = i;
        item.pszText = text;
        // The size counts the terminator, so a name longer than 63 characters would come back cut.
        item.cchTextMax = 64;
        SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        // The list view reads rect.left as the code of the part wanted; the zero set here is
        // LVIR_BOUNDS, the whole item.
        RECT rect{};
        SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&rect));
        // From the list's coordinates to the screen's, which is what taps use. The RECT is passed
        // as its two corner points.
        MapWindowPoints(list, nullptr, reinterpret_cast<POINT*>(&rect), 2);
        // An item scrolled out of view is reported as well, with a centre outside the screen; the
        // details test relies on that.
        items.push_back({toUtf8(text), POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2}});
      }
    });
    return items;
  }
  static std::vector<std::string> texts(const std::vector<ShownItem>& items) {
    std::vector<std::string> names;
    for (const ShownItem& item : items) names.push_back(item.text);
    return names;
  }
  // The two numbers as the script's tap and hold commands take them.
  static std::string at(const ShownItem& item) {
    return std::to_string(item.centre.x) + " " + std::to_string(item.centre.y);
  }
  // Command lines of the camera starts in the phone's record of started programs. Tests count them
  // and read the prefix, which differs between Pictures and the chooser.
  std::vector<std::string> cameraStarts() {
    std::vector<std::string> lines;
    for (const auto& start : ShellState::of(phone_.phone()).programs().starts())
      if (start.path == u"\\Windows\\Camera.exe") lines.push_back(toUtf8(start.commandLine));
    return lines;
  }
  std::string record(const fs::path& folder, const char* name) {
    // A file that cannot be opened reads as an empty string. A check that some text is absent
    // would then pass, so it needs a check for expected text beside it.
    std::ifstream in(phone_.root() / folder / name);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  void run(const std::string& script) {
    const ScriptRun result = phone_.run(script);
    // A fatal failure leaves this helper but not the test that called it: the test is marked
    // failed and its next lines still run.
    ASSERT_EQ(result.status, kScriptDone) << result.errorText();
  }

  // A picture taken in the camera's capture page, then the camera left.
  static constexpr const char* kTakePictureAndLeave =
      "wait-until window ClsKeloCamera timeout 20000\n"
      "wait 3000\n"
      "shutter press\nwait 200\nshutter release\n"
      "wait-until file \"\\My Documents\\My Pictures\\IMG001.jpg\" timeout 20000\n"
      "wait 2000\n";

  ScriptedPhone phone_;
  fs::path pictures_;
};

TEST_F(PicturesScenario, ListShowsThePicturesThenTheCameraAndATakenPictureJoinsThem) {
  run("start \\Windows\\pimg.exe\nwait-until window PICTURESAPP\nwait 1000\nscreenshot list.png\n");
  auto items = shownItems();
  EXPECT_EQ(texts(items), (std::vector<std::string>{"Beach.jpg", "Garden.jpg", "Camera"}));
  // Stops the test before items[2] is used on a shorter list.
  ASSERT_EQ(items.size(), 3u);
  EXPECT_TRUE(fs::exists(phone_.hostDir() / "list.png"));

  // The shared steps end with the camera still open. Escape leaves it here; the chooser test uses
  // f1 instead, to leave with the picture.
  run("tap " + at(items[2]) + "\n" + kTakePictureAndLeave +
      "key escape\nwait-until gone ClsKeloCamera timeout 20000\nwait 2000\n");
  const auto starts = cameraStarts();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].rfind("PICTURES:", 0), 0u) << starts[0];
  // The prefix is 9 characters long, so something must follow it.
  EXPECT_GT(starts[0].size(), 9u);
  // The new picture takes its place by name, while the camera entry stays last.
  EXPECT_EQ(texts(shownItems()), (std::vector<std::string>{"Beach.jpg", "Garden.jpg", "IMG001.jpg", "Camera"}));
  // The second recorded request must have met Pictures already running and must name the folder to
  // show.
  EXPECT_NE(record("Windows/Pictures/Requests", "0002.txt")
                .find("instance: running\ncommand line: -directory:\\My Documents\\My Pictures\\"),
            std::string::npos)
      << record("Windows/Pictures/Requests", "0002.txt");
}

TEST_F(PicturesScenario, APictureOpensWholeAndABrokenOneIsListedWithoutAThumbnail) {
  writeBroken("Broken.jpg");
  run("start \\Windows\\pimg.exe\nwait-until window PICTURESAPP\nwait 1000\n");
  const auto items = shownItems();
  ASSERT_EQ(texts(items), (std::vector<std::string>{"Beach.jpg", "Broken.jpg", "Garden.jpg", "Camera"}));
  run("tap " + at(items[0]) + "\nwait 500\n");
  EXPECT_TRUE(phone_.phone().debug().contains("Pictures: showing \\My Documents\\My Pictures\\Beach.jpg"));
  // The picture fills the screen's width: its strong red (200 of 255; the
  // other picture's is 40) in the middle.
  EXPECT_GE(pixel(120, 160) >> 11, 20);
  // At the screen's full width of 240, a 640 by 480 picture is 180 high. Centred on row 160 it
  // starts near row 70, so row 40 lies above it.
  EXPECT_EQ(pixel(120, 40), 0x0000);  // black above the 4:3 picture
  run("tap 120 160\nwait 500\n");
  EXPECT_EQ(texts(shownItems()).size(), 4u);
  EXPECT_NE(pixel(120, 40), 0x0000);  // the list again
}

TEST_F(PicturesScenario, DirectoryOptionListsAnotherFolderAndASecondStartMovesTheOpenList) {
  fs::create_directories(phone_.root() / "My Documents" / "Trip Photos");
  writeJpeg(phone_.root() / "My Documents" / "Trip Photos" / "Harbour.jpg", 320, 240, 120);
  // The option is quoted because the folder's name has a space in it.
  run("start \\Windows\\pimg.exe \"-directory:\\My Documents\\Trip Photos\"\nwait-until window PICTURESAPP\nwait "
      "500\n");
  EXPECT_EQ(texts(shownItems()), (std::vector<std::string>{"Harbour.jpg", "Camera"}));
  // This path is unquoted, has spaces and ends in a backslash; it must still be taken whole. The
  // window is already open, so the script waits a fixed time and not for a window.
  run("start \\Windows\\pimg.exe -directory:\\My Documents\\My Pictures\\\nwait 1000\n");
  EXPECT_EQ(texts(shownItems()), (std::vector<std::string>{"Beach.jpg", "Garden.jpg", "Camera"}));
}

TEST_F(PicturesScenario, TheLeftSoftKeySwitchesToDetailsWithNameSizeAndDateAndBack) {
  // Twelve files, from Walk 10.jpg to Walk 21.jpg, enough to make the list longer than the screen.
  for (int i = 0; i < 12; ++i) writeJpeg(pictures_ / ("Walk " + std::to_string(10 + i) + ".jpg"), 64, 48, 90);
  // 1500 bytes are about 1.5 KB and must show as 2 KB: sizes are rounded up.
  std::ofstream(pictures_ / "Tiny.jpg", std::ios::binary) << std::string(1500, 'x');
  // The title band keeps the folder's own name readable.
  run("start \\Windows\\pimg.exe\nwait-until window PICTURESAPP\nwait 1000\nexpect-text \"Pictures: ...\\My "
      "Pictures\"\n"
      "expect-no-text Size\nkey f1\nwait 300\nscreenshot details.png\n"
      "expect-text Name\nexpect-text Size\nexpect-text Date\n"
      "expect-text \"Tiny.jpg\"\nexpect-text \"2 KB\"\n");
  // One picture a row, below the header row; more than fit: the scroll bar's
  // lower arrow brings the last rows in.
  auto items = shownItems();
  // Beach, Garden, Tiny, the twelve walks and the camera entry.
  ASSERT_EQ(items.size(), 16u);
  EXPECT_EQ(items[1].centre.x, items[0].centre.x);
  EXPECT_GT(items[0].centre.y, 24 + 20);
  // The last row's centre lies below the screen, which proves that scrolling is needed to reach
  // it.
  EXPECT_GT(items[15].centre.y, 320);
  run("expect-no-text \"Walk 21.jpg\"\ntap 236 316\ntap 236 316\ntap 236 316\nwait 300\nexpect-text Camera\n"
      "tap-text \"Walk 21.jpg\"\nwait 500\n");
  EXPECT_TRUE(phone_.phone().debug().contains("Pictures: showing \\My Documents\\My Pictures\\Walk 21.jpg"));
  // A later start opens the folder again in the details: a larger size shows whole.
  std::ofstream(pictures_ / "Big.jpg", std::ios::binary) << std::string(150000, 'x');
  // 150000 bytes are 146.5 KB, shown as 147. The open list does not have the new file yet; the
  // second start makes it read the folder again.
  run("tap 120 160\nwait 300\nexpect-no-text \"147 KB\"\n"
      "start \\Windows\\pimg.exe -directory:\\My Documents\\My Pictures\nwait 300\nexpect-text \"147 KB\"\n");
  run("key f1\nwait 300\nexpect-no-text Size\n");
  items = shownItems();
  EXPECT_GT(items[1].centre.x, items[0].centre.x) << "thumbnails side by side again";
}

TEST_F(PicturesScenario, TheBackKeyClosesPicturesAndTheChooser) {
  // The same key is tried on the Pictures window and on the chooser that the messaging program
  // opens.
  const struct {
    const char* start;
    const char* windowClass;
  } cases[] = {
      {"\\Windows\\pimg.exe", "PICTURESAPP"},
      {"\\Windows\\tmail.exe -service MMS -attachpicture", "PICTURESCHOOSER"},
  };
  for (const auto& c : cases) {
    // Each window must be gone before the next program starts, so the second case begins without
    // the first one's window.
    run(std::string("start ") + c.start + "\nwait-until window " + c.windowClass + "\nwait 500\nkey escape\n" +
        "wait-until gone " + c.windowClass + " timeout 2000\nwait 500\n");
  }
  EXPECT_FALSE(fs::exists(phone_.root() / "Windows" / "Messaging" / "Outbox" / "0001.txt"))
      << "nothing chosen, nothing sent";
}

TEST_F(PicturesScenario, StartOfAProgramThePhoneLacksFails) {
  // Calls the phone directly, because the fixture's run() would count the failed script as a
  // failure of the test.
  const ScriptRun result = phone_.run("start \\Windows\\nothere.exe -x\n");
  EXPECT_EQ(result.status, kScriptFailed);
  EXPECT_TRUE(result.reported("start \\Windows\\nothere.exe: the phone has no such program")) << result.errorText();
}

TEST_F(PicturesScenario, ContextMenuCameraCommandStartsTheCamera) {
  run("start \\Windows\\pimg.exe\nwait-until window PICTURESAPP\nwait 1000\n");
  const auto items = shownItems();
  ASSERT_EQ(items.size(), 3u);
  // Held on the first picture: the menu opens where the stylus is, the camera on top.
  run("hold " + at(items[0]) + "\nwait-until window PopupMenu\nscreenshot menu.png\n" + "tap " +
      std::to_string(items[0].centre.x + 20) + " " + std::to_string(items[0].centre.y + 12) + "\n" +
      kTakePictureAndLeave);
  const auto starts = cameraStarts();
  ASSERT_EQ(starts.size(), 1u);
  // Started from the menu, the camera gets the same prefix as from the list's own entry.
  EXPECT_EQ(starts[0].rfind("PICTURES:", 0), 0u) << starts[0];
  EXPECT_TRUE(fs::exists(pictures_ / "IMG001.jpg"));
}

TEST_F(PicturesScenario, ChooserOfTheMessagingProgramAttachesTheNewPicture) {
  run("start \\Windows\\tmail.exe -service MMS -attachpicture\nwait-until window PICTURESCHOOSER\nwait 1000\n");
  const auto items = shownItems(u"PICTURESCHOOSER");
  ASSERT_EQ(texts(items), (std::vector<std::string>{"Beach.jpg", "Garden.jpg", "Camera"}));
  // The review page's left soft key leaves with the picture.
  run("tap " + at(items[2]) + "\n" + kTakePictureAndLeave +
      "key f1\nwait-until file \\Windows\\Messaging\\Outbox\\0001.txt timeout 20000\n");
  const auto starts = cameraStarts();
  ASSERT_EQ(starts.size(), 1u);
  // This prefix marks a start from the chooser, where the picture goes back to the program that
  // asked.
  EXPECT_EQ(starts[0].rfind("PICKER:", 0), 0u) << starts[0];
  const std::string sent = record("Windows/Messaging/Outbox", "0001.txt");
  EXPECT_NE(sent.find("service: MMS\nattachment: \\My Documents\\My Pictures\\IMG001.jpg\nattachment size: "),
            std::string::npos)
      << sent;
  // The check above would also match a size given as missing, so that case is ruled out here.
  EXPECT_EQ(sent.find("attachment size: missing"), std::string::npos);
  EXPECT_NE(record("Windows/Pictures/Requests", "0002.txt").find("choice: \\My Documents\\My Pictures\\IMG001.jpg"),
            std::string::npos);
}

TEST_F(PicturesScenario, PicturesAndAChooserRunSideBySide) {
  run("start \\Windows\\pimg.exe\nwait-until window PICTURESAPP\nwait 500\n"
      "start \\Windows\\tmail.exe -service MMS -attachpicture\nwait-until window PICTURESCHOOSER\nwait 500\n");
  // Both windows are open, so each list is looked up by its own window class.
  const auto chooser = shownItems(u"PICTURESCHOOSER");
  ASSERT_EQ(chooser.size(), 3u);
  // Takes the second item, Garden.jpg: a picture already in the folder is attached without the
  // camera being started.
  run("tap " + at(chooser[1]) + "\nwait-until file \\Windows\\Messaging\\Outbox\\0001.txt\n" +
      "wait-until gone PICTURESCHOOSER\n");
  EXPECT_NE(record("Windows/Messaging/Outbox", "0001.txt").find("attachment: \\My Documents\\My Pictures\\Garden.jpg"),
            std::string::npos);
  // Pictures goes on as it was: a picture opens, and it closes when asked.
  const auto items = shownItems();
  ASSERT_EQ(texts(items), (std::vector<std::string>{"Beach.jpg", "Garden.jpg", "Camera"}));
  run("tap " + at(items[0]) + "\nwait 500\n");
  EXPECT_TRUE(phone_.phone().debug().contains("Pictures: showing \\My Documents\\My Pictures\\Beach.jpg"));
  run("post PICTURESAPP WM_CLOSE\nwait-until gone PICTURESAPP\n");
}

TEST_F(PicturesScenario, ClosingPicturesWhileTheCameraRunsLosesNothing) {
  run("start \\Windows\\pimg.exe\nwait-until window PICTURESAPP\nwait 1000\n");
  const auto items = shownItems();
  ASSERT_EQ(items.size(), 3u);
  // Pictures is asked to close once the camera's window exists and must be gone before the shutter
  // is pressed, so the shot is taken with no Pictures window left.
  run("tap " + at(items[2]) +
      "\nwait-until window ClsKeloCamera timeout 20000\npost PICTURESAPP WM_CLOSE\n"
      "wait-until gone PICTURESAPP\n" +
      std::string(kTakePictureAndLeave) + "key escape\nwait-until gone ClsKeloCamera timeout 20000\nwait 1000\n");
  EXPECT_TRUE(fs::exists(pictures_ / "IMG001.jpg"));
  EXPECT_TRUE(fs::exists(pictures_ / "Beach.jpg"));
  // Shows that the camera had the Pictures window as its host; otherwise closing that window would
  // prove little.
  EXPECT_TRUE(phone_.phone().debug().contains("Camera host: the Pictures window"));
}

}  // namespace
}  // namespace kelo::sim::test
