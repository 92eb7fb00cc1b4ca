// kelo-phone's window on an X server of the test's own, driven as a user drives
// it (xdotool's pointer and keys) and read back from the server: the phone held
// as its model is held, turned by its key, its buttons pressed with the mouse
// and lit while held, the help text, the screenshot key, and a dropped file.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include "display/png_image.h"
#include "phone_frame.h"
#include "support/host_files.h"
#include "support/temp_phone.h"
#include "x_server.h"

extern char** environ;

namespace kelo::sim {
namespace {

namespace fs = std::filesystem;
using kelo::test::readFile;
using kelo::test::writeFile;
using kelo::test::quarters;
using namespace std::chrono_literals;

// The panel turned counter-clockwise `turns` times, pixel by pixel.
RgbImage turnedCounterClockwise(const RgbImage& in, int turns) {
  RgbImage image = in;
  for (int t = 0; t < turns; ++t) {
    RgbImage out{image.height, image.width, std::vector<uint8_t>(image.pixels.size())};
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x)
        std::copy_n(image.at(x, y), 3, &out.pixels[(static_cast<size_t>(image.width - 1 - x) * out.width + y) * 3]);
    image = std::move(out);
  }
  return image;
}

// How many pixels of the picture differ from the window's pixels at the panel's
// place there (each panel pixel is a 2 x 2 block of window pixels).
int differences(const RgbImage& window, const FrameRect& place, const RgbImage& expected) {
  int different = 0;
  for (int y = 0; y < place.height(); ++y)
    for (int x = 0; x < place.width(); ++x) {
      const uint8_t* want = expected.at(x / PhoneFrame::kScale, y / PhoneFrame::kScale);
      const uint8_t* got = window.at(place.left + x, place.top + y);
      if (!std::equal(want, want + 3, got)) ++different;
    }
  return different;
}

class Window : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x_.running()) << x_.error();
    std::string error;
    ASSERT_TRUE(writePng(dir() / "chart.png", quarters(64, 48), &error)) << error;
  }
  void TearDown() override {
    if (phone_ > 0) {
      kill(phone_, SIGTERM);
      waitpid(phone_, nullptr, 0);
    }
  }

  const fs::path& dir() const { return dir_.path(); }

  // Starts kelo-phone in a window on the test's display with a still picture
  // for the camera, running the script beside the window.
  void start(const std::string& model, const std::string& script) {
    writeFile(dir() / "script.txt", script);
    // A sanitized build checks no leaks here: the libraries of a real X
    // display that SDL loads and unloads again leave blocks behind that no
    // suppression can name (their module is gone by then). The headless runs
    // of the other tests check kelo-phone's own. SDL draws without OpenGL, so
    // that the thread checker does not look into the host's GL driver.
    const std::string command = "cd '" + dir().string() + "' && exec env DISPLAY=" + x_.name() +
                                " SDL_AUDIODRIVER=dummy SDL_RENDER_DRIVER=software SDL_FRAMEBUFFER_ACCELERATION=0 "
                                "ASAN_OPTIONS=detect_leaks=0 '" +
                                KELO_PHONE_EXECUTABLE +
                                "' --device phone --clock virtual --mute --gps none --camera image:chart.png "
                                "--model '" +
                                model + "' --script script.txt > stdout.txt 2> stderr.txt";
    std::vector<std::string> args = {"sh", "-c", command};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ASSERT_EQ(posix_spawn(&phone_, "/bin/sh", nullptr, nullptr, argv.data(), environ), 0);
  }

  // Waits (wall time) for a file the phone's script writes.
  bool waitForFile(const fs::path& file, std::chrono::seconds limit = 60s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    std::error_code ec;
    while (!fs::exists(file, ec)) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

  // Lets the script go on past a "wait-until file \NAME".
  void release(const std::string& name) { writeFile(dir() / "phone" / name, ""); }

  // Waits for kelo-phone to end; its exit status.
  int finish() {
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (waitpid(phone_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > end) return -1;
      std::this_thread::sleep_for(20ms);
    }
    phone_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string errors() const { return readFile(dir() / "stderr.txt"); }

  // The window's picture once it has stopped changing (a frame takes 16 ms).
  RgbImage settled(unsigned long window) {
    std::optional<RgbImage> last = x_.grab(window);
    for (int i = 0; i < 100; ++i) {
      std::this_thread::sleep_for(60ms);
      std::optional<RgbImage> now = x_.grab(window);
      if (now && last && now->width == last->width && now->pixels == last->pixels) return *now;
      last = std::move(now);
    }
    ADD_FAILURE() << "the window never stopped changing";
    return last.value_or(RgbImage{});
  }

  // The window's settled picture once it shows what is looked for (or after
  // 20 s of wall time, whatever it shows then): the window answers input in
  // its own time.
  RgbImage until(unsigned long window, const std::function<bool(const RgbImage&)>& shows) {
    const auto end = std::chrono::steady_clock::now() + 20s;
    RgbImage image = settled(window);
    while (!shows(image) && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(30ms);
      image = settled(window);
    }
    return image;
  }

  test::XServer x_;
  pid_t phone_ = -1;

 private:
  kelo::test::TempDir dir_;
};

// The screen of the camera, its texts drawn a quarter turn clockwise on the
// landscape models, reads upright in the window; the turn key holds the phone
// the other way and its rotation sensor says so.
TEST_F(Window, ShowsThePanelAsTheModelIsHeldAndTheTurnKeyTurnsIt) {
  struct Case {
    const char* model;
    int heldTurns;  // counter-clockwise
    const char* sensorAfterTurn;
  };
  for (const Case& c : {Case{"Gannet", 1, "dword:00000000"}, Case{"Kelo Heron", 0, "dword:00000001"}}) {
    SCOPED_TRACE(c.model);
    for (const char* left : {"phone", "held.png", "turned.png"}) fs::remove_all(dir() / left);
    start(c.model,
          "free main 50000000\nlaunch camera\nwait-until window ClsKeloCamera\nwait 1500\nscreenshot held.png\n"
          "wait-until file \\turned timeout 600000\nwait 500\nscreenshot turned.png\n"
          "wait-until file \\go timeout 600000\n");
    ASSERT_TRUE(waitForFile(dir() / "held.png")) << errors();
    const unsigned long window = x_.findWindow("kelo-phone", 10000);
    ASSERT_NE(window, 0u);
    EXPECT_NE(x_.title(window).find("H: help"), std::string::npos) << x_.title(window);

    for (const int turns : {c.heldTurns, 1 - c.heldTurns}) {
      const std::optional<RgbImage> panel = readPng(dir() / (turns == c.heldTurns ? "held.png" : "turned.png"));
      ASSERT_TRUE(panel);
      const PhoneFrame frame(turns);
      const RgbImage expected = turnedCounterClockwise(*panel, turns);
      const RgbImage shown = until(window, [&](const RgbImage& image) {
        return image.width == frame.windowWidth() && image.height == frame.windowHeight() &&
               differences(image, frame.windowPanel(), expected) == 0;
      });
      ASSERT_EQ(shown.width, frame.windowWidth());
      ASSERT_EQ(shown.height, frame.windowHeight());
      const int different = differences(shown, frame.windowPanel(), expected);
      EXPECT_EQ(different, 0) << "turns " << turns;
      if (different) writePng(dir() / ("window-" + std::to_string(turns) + ".png"), shown);
      if (turns != c.heldTurns) break;
      ASSERT_EQ(x_.xdotool("windowfocus --sync " + std::to_string(window) + " key r"), 0);
      release("turned");
      ASSERT_TRUE(waitForFile(dir() / "turned.png")) << errors();
    }
    release("go");
    EXPECT_EQ(finish(), 0) << errors();
    const std::string registry = readFile(dir() / "phone" / "registry.reg");
    const size_t sensor = registry.find("\"HallSensorStatus\"=");
    ASSERT_NE(sensor, std::string::npos);
    EXPECT_EQ(registry.substr(sensor + 19, 14), c.sensorAfterTurn);
  }
}

// The buttons on the frame, pressed with the mouse, reach the phone and are lit
// while held; the help key lays the list of keys over the phone and takes it
// away again.
TEST_F(Window, ButtonsTakeTheMouseAndLightUpAndTheHelpKeyShowsTheKeys) {
  start("Gannet",
        "free main 50000000\nlaunch camera\nwait-until window ClsKeloCamera\nwait 1500\nscreenshot ready.png\n"
        "wait-until file \"\\My Documents\\My Pictures\\IMG001.jpg\" timeout 600000\n"
        "wait-until gone ClsKeloCamera timeout 600000\n");
  ASSERT_TRUE(waitForFile(dir() / "ready.png")) << errors();
  const unsigned long window = x_.findWindow("kelo-phone", 10000);
  ASSERT_NE(window, 0u);
  const std::string id = std::to_string(window);
  const PhoneFrame frame(1);
  // The window once it shows the screen the script saw: a picture from before
  // it caught up would make the next one look changed, and give the shutter's
  // unlit colour wrong.
  const std::optional<RgbImage> ready = readPng(dir() / "ready.png");
  ASSERT_TRUE(ready);
  const RgbImage readyShown = turnedCounterClockwise(*ready, 1);
  auto showsReady = [&](const RgbImage& image) {
    return image.width == frame.windowWidth() && image.height == frame.windowHeight() &&
           differences(image, frame.windowPanel(), readyShown) == 0;
  };
  const RgbImage before = until(window, showsReady);
  ASSERT_TRUE(showsReady(before)) << "the window shows the screen of ready.png";

  auto changed = [&](const RgbImage& image) { return image.pixels != before.pixels; };
  auto unchanged = [&](const RgbImage& image) { return image.pixels == before.pixels; };
  ASSERT_EQ(x_.xdotool("windowfocus --sync " + id + " key h"), 0);
  const RgbImage help = until(window, changed);
  const FrameRect panel = frame.windowPanel();
  auto brightness = [&](const RgbImage& image) {
    long sum = 0;
    for (int y = panel.top; y < panel.bottom; ++y)
      for (int x = panel.left; x < panel.right; ++x) sum += image.at(x, y)[0] + image.at(x, y)[1] + image.at(x, y)[2];
    return sum;
  };
  EXPECT_LT(brightness(help), brightness(before) * 3 / 4) << "the help's ground dims the phone";
  EXPECT_NE(help.pixels, before.pixels);
  ASSERT_EQ(x_.xdotool("key h"), 0);
  EXPECT_EQ(until(window, unchanged).pixels, before.pixels) << "the help is gone";

  // P: the screen as seen, beside the device folder, its path printed.
  ASSERT_EQ(x_.xdotool("key p"), 0);
  const std::string printed = "screenshot=" + (dir() / "phone-").string();
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (readFile(dir() / "stdout.txt").find(printed) == std::string::npos && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(20ms);
  const std::string out = readFile(dir() / "stdout.txt");
  const size_t at = out.find(printed);
  ASSERT_NE(at, std::string::npos) << out;
  const std::string shot = out.substr(at + 11, out.find('\n', at) - at - 11);
  const auto seen = readPng(shot);
  ASSERT_TRUE(seen) << shot;
  EXPECT_EQ(seen->width, 320) << "turned as the phone is held";
  EXPECT_EQ(seen->height, 240);

  auto centre = [&](PhoneButton button) {
    const FrameRect r = frame.windowButton(button);
    return std::to_string(r.left + r.width() / 2) + " " + std::to_string(r.top + r.height() / 2);
  };
  auto colourAt = [&](const RgbImage& image, PhoneButton button) {
    const FrameRect r = frame.windowButton(button);
    const uint8_t* p = image.at(r.left + r.width() / 2, r.top + r.height() / 2);
    return std::vector<uint8_t>(p, p + 3);
  };
  const auto unlit = colourAt(before, PhoneButton::Shutter);
  auto lit = [&](const RgbImage& image) { return colourAt(image, PhoneButton::Shutter) != unlit; };
  auto dark = [&](const RgbImage& image) { return colourAt(image, PhoneButton::Shutter) == unlit; };
  // The half press (right button) lights the shutter less than the full one.
  ASSERT_EQ(x_.xdotool("mousemove --window " + id + " " + centre(PhoneButton::Shutter) + " mousedown 3"), 0);
  const auto half = colourAt(until(window, lit), PhoneButton::Shutter);
  ASSERT_EQ(x_.xdotool("mouseup 3"), 0);
  EXPECT_NE(half, unlit);
  EXPECT_EQ(colourAt(until(window, dark), PhoneButton::Shutter), unlit);
  ASSERT_EQ(x_.xdotool("mousedown 1"), 0);
  const auto full = colourAt(until(window, lit), PhoneButton::Shutter);
  EXPECT_NE(full, colourAt(before, PhoneButton::Shutter));
  EXPECT_NE(full, half);
  ASSERT_EQ(x_.xdotool("mouseup 1"), 0);
  EXPECT_TRUE(waitForFile(dir() / "phone" / "My Documents" / "My Pictures" / "IMG001.jpg")) << "the full press shoots";

  // The End key takes the camera away.
  ASSERT_EQ(x_.xdotool("mousemove --window " + id + " " + centre(PhoneButton::End) + " click 1"), 0);
  EXPECT_EQ(finish(), 0) << errors();
  EXPECT_NE(readFile(dir() / "stdout.txt").find("visit-end result="), std::string::npos);
}

// The mouse on the turned screen is the stylus at the panel point shown under
// it: a click on the camera's exit area (the panel's top right corner, which
// the sideways phone shows at the top left) ends the visit.
TEST_F(Window, AClickOnTheTurnedScreenTapsThePanelPointUnderIt) {
  start("Gannet",
        "free main 50000000\nlaunch camera\nwait-until window ClsKeloCamera\nwait 1500\nscreenshot ready.png\n"
        "wait-until gone ClsKeloCamera timeout 600000\n");
  ASSERT_TRUE(waitForFile(dir() / "ready.png")) << errors();
  const unsigned long window = x_.findWindow("kelo-phone", 10000);
  ASSERT_NE(window, 0u);
  const FrameRect exit = PhoneFrame(1).panelToWindow({229, 11});
  EXPECT_LT(exit.left, PhoneFrame(1).windowWidth() / 3) << "shown on the left";
  settled(window);
  ASSERT_EQ(x_.xdotool("mousemove --window " + std::to_string(window) + " " + std::to_string(exit.left) + " " +
                       std::to_string(exit.top) + " click 1"),
            0);
  EXPECT_EQ(finish(), 0) << errors();
  EXPECT_NE(readFile(dir() / "stdout.txt").find("visit-end result="), std::string::npos);
}

// A picture dropped on the window becomes what the camera sees.
TEST_F(Window, APictureDroppedOnTheWindowBecomesTheCamerasView) {
  RgbImage view = quarters(64, 48);
  // Other colours than the camera's first view: cyan, magenta, white, black.
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      uint8_t* p = &view.pixels[(static_cast<size_t>(y) * 64 + x) * 3];
      const bool left = x < 32, top = y < 24;
      const uint8_t c[3] = {static_cast<uint8_t>(left && top    ? 0
                                                 : !left && top ? 255
                                                 : left         ? 255
                                                                : 0),
                            static_cast<uint8_t>(left && top    ? 255
                                                 : !left && top ? 0
                                                 : left         ? 255
                                                                : 0),
                            static_cast<uint8_t>(left && top    ? 255
                                                 : !left && top ? 255
                                                 : left         ? 255
                                                                : 0)};
      std::copy_n(c, 3, p);
    }
  ASSERT_TRUE(writePng(dir() / "dropped.png", view));
  start("Kelo Heron",
        "free main 50000000\nlaunch camera\nwait-until window ClsKeloCamera\nwait 1500\nscreenshot ready.png\n"
        "wait-until file \\go timeout 600000\n");
  ASSERT_TRUE(waitForFile(dir() / "ready.png")) << errors();
  const unsigned long window = x_.findWindow("kelo-phone", 10000);
  ASSERT_NE(window, 0u);
  const PhoneFrame frame(0);
  const FrameRect panel = frame.windowPanel();
  auto coloursShown = [&](const RgbImage& image) {
    std::string seen;
    for (const auto& [fx, fy] : {std::pair{1, 1}, {3, 1}, {1, 3}, {3, 3}}) {
      const uint8_t* p = image.at(panel.left + panel.width() * fx / 4, panel.top + panel.height() * fy / 4);
      auto on = [](uint8_t v) { return v > 200; };
      auto off = [](uint8_t v) { return v < 60; };
      seen += off(p[0]) && on(p[1]) && on(p[2])     ? 'c'
              : on(p[0]) && off(p[1]) && on(p[2])   ? 'm'
              : on(p[0]) && on(p[1]) && on(p[2])    ? 'w'
              : off(p[0]) && off(p[1]) && off(p[2]) ? 'k'
                                                    : '.';
    }
    std::sort(seen.begin(), seen.end());
    return seen;
  };
  EXPECT_NE(coloursShown(settled(window)), "ckmw");
  ASSERT_TRUE(x_.dropFile(window, (dir() / "dropped.png").string(), panel.left + 40, panel.top + 40, 10000));
  const auto end = std::chrono::steady_clock::now() + 20s;
  std::string seen;
  while ((seen = coloursShown(settled(window))) != "ckmw" && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(50ms);
  EXPECT_EQ(seen, "ckmw") << errors();
  EXPECT_NE(errors().find("the camera sees image:"), std::string::npos) << errors();
  release("go");
  EXPECT_EQ(finish(), 0) << errors();
}

}  // namespace
}  // namespace kelo::sim
