// GPX and KML tracks as the receiver's route: bad files refused with their line,
// and a picture taken along the route carrying the position of its moment
// (read back by exiftool), for timed and untimed tracks at their speeds; a
// receiver put at a place, or searching, by the script.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>

#include "gps_track.h"
#include "script_harness.h"
#include "support/host_files.h"

namespace kelo::sim {
namespace {

namespace fs = std::filesystem;
using kelo::test::writeFile;

constexpr double kPi = 3.14159265358979323846;
constexpr double kEarthMetres = 6371000.0;

// exiftool's numbers for the tags, by tag name.
std::map<std::string, std::string> exifTags(const fs::path& file, const std::vector<std::string>& tags) {
  std::string command = "exiftool -S -n";
  for (const std::string& tag : tags) command += " -" + tag;
  command += " '" + file.string() + "' 2>&1";
  std::map<std::string, std::string> values;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  char line[512];
  while (pipe && std::fgets(line, sizeof line, pipe.get())) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (const size_t colon = text.find(": "); colon != std::string::npos)
      values[text.substr(0, colon)] = text.substr(colon + 2);
  }
  return values;
}

TEST(GpsTrack, ABadFileIsRefusedWithItsLine) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"<gpx>\n<trk><trkseg>\n<trkpt lat=\"1\" lon=\"2\"></trkseg>\n</gpx>\n", "walk:3: mismatched tag"},
      {"<gpx>\n<trk><trkseg>\n\n<trkpt lat=\"1\"/>\n</trkseg></trk></gpx>\n", "walk:4: <trkpt> needs lat"},
      {"<gpx>\n<trk><trkseg>\n<trkpt lat=\"1\" lon=\"2\"><time>noon</time></trkpt>\n</trkseg></trk></gpx>\n",
       "walk:3: <time> 'noon' is not a time"},
      {"<gpx>\n<trk/>\n</gpx>\n", "walk:4: no track points"},
      {"<kml><Document><Placemark><LineString>\n<coordinates>7,46 7,north</coordinates>\n", "walk:2: '7,north'"},
      {"<kml><Placemark>\n<gx:Track><when>2020-05-01T10:00:00Z</when>\n<gx:coord>7 46 0</gx:coord>"
       "<gx:coord>7 47 0</gx:coord>\n</gx:Track></Placemark></kml>",
       "walk:4: the gx:Track that starts on line 2 has 1 <when> for 2 <gx:coord>"},
      {"<svg/>", "walk:1: the root element is <svg>"},
      {"", "walk:1: no element found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ReadTrack track = readTrack(c.text, "walk");
    EXPECT_TRUE(track.points.empty());
    EXPECT_EQ(track.error.substr(0, std::string(c.error).size()), c.error) << track.error;
  }
}

// Metres north of a point, as degrees of latitude.
double north(double metres) {
  return metres / kEarthMetres * 180.0 / kPi;
}

TEST(GpsTrack, APictureCarriesThePositionOfItsMomentOnTheRoute) {
  const double start = 46.0;
  struct Case {
    const char* file;
    std::string text;
    double speed;
    // Where the route is t seconds after the receiver starts.
    std::function<std::pair<double, double>(double)> expected;
  };
  const Case cases[] = {
      // At its own times, twice as fast: 40 s of the track in the first 20 s.
      {"walk.gpx",
       "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><trkseg>\n"
       "<trkpt lat=\"46.0000\" lon=\"7.0000\"><ele>500</ele><time>2020-05-01T10:00:00Z</time></trkpt>\n"
       "<trkpt lat=\"46.0100\" lon=\"7.0200\"><ele>520</ele><time>2020-05-01T10:01:00Z</time></trkpt>\n"
       "<trkpt lat=\"46.0300\" lon=\"7.0200\"><time>2020-05-01T10:02:00Z</time></trkpt>\n"
       "</trkseg></trk></gpx>\n",
       2.0,
       [](double t) {
         const double track = 2 * t;
         return track <= 60 ? std::pair{46.0 + 0.01 * track / 60, 7.0 + 0.02 * track / 60}
                            : std::pair{46.01 + 0.02 * (track - 60) / 60, 7.02};
       }},
      // No times: a steady walk (1.4 m/s) northwards along a meridian.
      {"walk.kml",
       "<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Placemark><LineString><coordinates>\n"
       "7.5,46.0,400 7.5," +
           std::to_string(start + north(100)) +
           ",400\n"
           "</coordinates></LineString></Placemark></kml>\n",
       1.0,
       [&](double t) {
         return std::pair{start + north(1.4 * t), 7.5};
       }},
      // gx:Track with its times, four times as fast.
      {"track.kml",
       "<kml xmlns=\"http://www.opengis.net/kml/2.2\" xmlns:gx=\"http://www.google.com/kml/ext/2.2\">\n"
       "<Placemark><gx:Track>\n<when>2020-05-01T10:00:00+02:00</when><when>2020-05-01T10:02:00+02:00</when>\n"
       "<gx:coord>-3.0 -20.0 10</gx:coord><gx:coord>-3.2 -20.1 10</gx:coord>\n</gx:Track></Placemark></kml>\n",
       4.0,
       [](double t) {
         return std::pair{-20.0 - 0.1 * (4 * t) / 120, -3.0 - 0.2 * (4 * t) / 120};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    test::ScriptedPhoneOptions options;
    options.installImage = true;
    // The receiver starts with the phone, at its boot time.
    options.gps.kind = GpsSource::Kind::Track;
    kelo::test::TempDir files;
    options.gps.path = files.path() / c.file;
    options.gps.speed = c.speed;
    writeFile(options.gps.path, c.text);
    test::ScriptedPhone phone(options);
    writeFile(phone.hostDir() / "gps.reg",
              "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\KELO\\CAMERA]\n\"GPS\"=dword:00000001\n");
    const auto run = phone.run(
        "reg import gps.reg\nlaunch camera\nwait-until window ClsKeloCamera\nwait 15000\nkey enter\n"
        "wait-until file \"\\My Documents\\My Pictures\\IMG001.jpg\" timeout 20000\nwait 1000\n");
    ASSERT_EQ(run.status, kScriptDone) << run.errorText();
    phone.finish();
    const auto tags = exifTags(phone.root() / "My Documents" / "My Pictures" / "IMG001.jpg",
                               {"GPSLatitude", "GPSLongitude", "GPSTimeStamp", "GPSDateStamp"});
    ASSERT_EQ(tags.count("GPSLatitude"), 1u);
    // The fix's moment: seconds after the boot (2026-06-01 09:00:00 UTC).
    EXPECT_EQ(tags.at("GPSDateStamp"), "2026:06:01");
    const std::string time = tags.at("GPSTimeStamp");
    ASSERT_EQ(time.substr(0, 6), "09:00:") << time;
    const double t = std::stod(time.substr(6));
    EXPECT_GT(t, 10);
    const auto [lat, lon] = c.expected(t);
    // The record keeps hundredths of seconds of arc.
    EXPECT_NEAR(std::fabs(std::stod(tags.at("GPSLatitude"))), std::fabs(lat), 1e-5) << time;
    EXPECT_NEAR(std::fabs(std::stod(tags.at("GPSLongitude"))), std::fabs(lon), 1e-5) << time;
  }
}

// The script puts the receiver at a place, or keeps it searching.
TEST(GpsTrack, TheScriptPutsTheReceiverAtAPlaceOrSearching) {
  test::ScriptedPhoneOptions options;
  options.installImage = true;
  test::ScriptedPhone phone(options);
  writeFile(phone.hostDir() / "gps.reg",
            "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\KELO\\CAMERA]\n\"GPS\"=dword:00000001\n");
  auto run = phone.run(
      "reg import gps.reg\ngps nofix\nlaunch camera\nwait-until window ClsKeloCamera\nwait 8000\nkey enter\n"
      "wait-until file \"\\My Documents\\My Pictures\\IMG001.jpg\" timeout 20000\nwait 1000\nkey end\n"
      "wait-until gone ClsKeloCamera\nreg import gps.reg\ngps fix -12.5 130.25 31\nlaunch camera\nwait-until window "
      "ClsKeloCamera\n"
      "wait 8000\nkey enter\n"
      "wait-until file \"\\My Documents\\My Pictures\\IMG002.jpg\" timeout 20000\nwait 1000\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  phone.finish();
  const fs::path pictures = phone.root() / "My Documents" / "My Pictures";
  EXPECT_EQ(exifTags(pictures / "IMG001.jpg", {"GPSLatitude"}).count("GPSLatitude"), 0u) << "no fix, no position";
  const auto tags = exifTags(pictures / "IMG002.jpg", {"GPSLatitude", "GPSLatitudeRef", "GPSLongitude"});
  ASSERT_EQ(tags.count("GPSLatitude"), 1u);
  EXPECT_NEAR(std::stod(tags.at("GPSLatitude")), -12.5, 1e-5);
  EXPECT_EQ(tags.at("GPSLatitudeRef"), "S");
  EXPECT_NEAR(std::stod(tags.at("GPSLongitude")), 130.25, 1e-5);
}

}  // namespace
}  // namespace kelo::sim
