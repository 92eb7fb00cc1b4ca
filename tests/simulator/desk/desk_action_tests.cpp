// What a user does to the phone on the desk besides its keys: a file dropped
// on the window becomes the camera's view, a screenshot lands beside the device
// folder under a time-stamped name, the storage card and the GPS receiver go
// out and in.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <ctime>
#include <fstream>

#include "desk_actions.h"
#include "display/display.h"
#include "display/panel.h"
#include "display/png_image.h"
#include "files/file_system.h"
#include "script_harness.h"
#include "support/host_files.h"

namespace kelo::sim {
namespace {

namespace fs = std::filesystem;
using kelo::test::quarters;

// Which of the quarters' four colours the panel shows at the centres of its
// quarters (a letter each: r g b y, '.' for anything else), in reading order.
std::string quarterColours(const RgbImage& panel) {
  std::string seen;
  for (const auto& [x, y] : {std::pair{60, 80}, {180, 80}, {60, 240}, {180, 240}}) {
    const uint8_t* p = panel.at(x, y);
    auto high = [](uint8_t v) { return v > 200; };
    auto low = [](uint8_t v) { return v < 60; };
    seen += high(p[0]) && low(p[1]) && low(p[2])    ? 'r'
            : low(p[0]) && high(p[1]) && low(p[2])  ? 'g'
            : low(p[0]) && low(p[1]) && high(p[2])  ? 'b'
            : high(p[0]) && high(p[1]) && low(p[2]) ? 'y'
                                                    : '.';
  }
  return seen;
}

TEST(DeskActions, ADroppedPictureBecomesTheCamerasViewAndAFileThatIsNoneChangesNothing) {
  test::ScriptedPhoneOptions options;
  options.installImage = true;
  test::ScriptedPhone phone(options);
  ASSERT_TRUE(writePng(phone.hostDir() / "chart.png", quarters(64, 48)));
  {
    std::ofstream notes(phone.hostDir() / "notes.txt");
    notes << "not a picture\n";
  }
  auto run = phone.run("launch camera\nwait-until window ClsKeloCamera\nwait 1500\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  auto quartersShown = [&] {
    std::string seen = quarterColours(phone.phone().display().panel().composeRgb());
    std::sort(seen.begin(), seen.end());
    return seen == "bgry";
  };
  EXPECT_FALSE(quartersShown()) << "the synthetic chart first";

  DeskActions desk(phone.device(), phone.session().input());
  struct Case {
    const char* file;
    bool taken;
  };
  for (const Case& c : {Case{"notes.txt", false}, Case{"chart.png", true}}) {
    SCOPED_TRACE(c.file);
    Outcome dropped = Outcome::done();
    std::string said;
    phone.onPhoneThread([&] { dropped = desk.dropFile(phone.hostDir() / c.file, said); });
    EXPECT_EQ(static_cast<bool>(dropped), c.taken) << dropped.message();
    if (!c.taken) {
      EXPECT_NE(dropped.message().find("notes.txt"), std::string::npos) << dropped.message();
    }
    ASSERT_EQ(phone.run("wait 500\n").status, kScriptDone);
    // Each quarter of the picture shows in a quarter of the screen.
    EXPECT_EQ(quartersShown(), c.taken);
  }
  phone.finish();
}

TEST(DeskActions, AScreenshotLandsBesideTheDeviceFolderUnderItsTime) {
  test::ScriptedPhone phone;
  DeskActions desk(phone.device(), phone.session().input());
  const RgbImage shown = quarters(320, 240);
  std::tm when{};
  when.tm_year = 2027 - 1900;
  when.tm_mon = 0;
  when.tm_mday = 3;
  when.tm_hour = 15;
  when.tm_min = 4;
  when.tm_sec = 5;
  when.tm_isdst = -1;
  const std::time_t t = std::mktime(&when);
  const fs::path device = phone.device().deviceDir();
  const std::string base = (device.parent_path() / device.filename()).string() + "-20270103-150405";
  for (const std::string& expected : {base + ".png", base + "-2.png"}) {
    std::string said;
    ASSERT_TRUE(desk.screenshot(shown, t, said));
    EXPECT_EQ(said, expected);
    const auto read = readPng(said);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->width, 320);
    EXPECT_EQ(read->pixels, shown.pixels);
  }
  for (const char* suffix : {".png", "-2.png"}) fs::remove(base + suffix);
  phone.finish();
}

TEST(DeskActions, TheCardAndTheGpsReceiverGoOutAndIn) {
  test::ScriptedPhone phone;
  DeskActions desk(phone.device(), phone.session().input());
  auto cardIn = [&] { return static_cast<bool>(phone.phone().files().attributes(u"\\Storage Card")); };
  auto portOpens = [&] {
    bool opens = false;
    phone.onPhoneThread([&] {
      HANDLE port = CreateFileW(u"COM1:", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      opens = port != INVALID_HANDLE_VALUE;
      if (opens) CloseHandle(port);
    });
    return opens;
  };
  ASSERT_FALSE(cardIn());
  ASSERT_TRUE(portOpens());
  for (const bool expected : {false, true}) {
    std::string said;
    Outcome card = Outcome::done();
    Outcome gps = Outcome::done();
    phone.onPhoneThread([&] {
      card = desk.toggleCard(said);
      gps = desk.toggleGps(said);
    });
    ASSERT_TRUE(card) << card.message();
    ASSERT_TRUE(gps) << gps.message();
    EXPECT_EQ(cardIn(), !expected);
    EXPECT_EQ(portOpens(), expected);
  }
  phone.finish();
}

}  // namespace
}  // namespace kelo::sim
