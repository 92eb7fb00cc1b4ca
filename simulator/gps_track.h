// GPS tracks a receiver plays as its route: a GPX file's track points, or a KML
// file's LineString coordinates or gx:Track, read with libexpat. A file that is
// not well-formed XML, or holds no usable point, is refused with a message that
// names its line.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hardware/gps/nmea_synth.h"

namespace kelo::sim {

struct TrackPoint {
  double latitude = 0;
  double longitude = 0;
  double altitude = 0;
  std::optional<double> time;  // seconds since 1970 (UTC), when the file gives one
};

struct ReadTrack {
  std::vector<TrackPoint> points;
  std::string error;  // set when points is empty: "FILE:LINE: what"
};
// The format is the file's: GPX or KML by its root element.
ReadTrack readTrack(std::string_view text, const std::string& name);

// Where the track has the receiver `seconds` after it starts, SPEED times as
// fast: at the track's own times when every point has one (in order), else at a
// steady walking pace (1.4 m/s) from point to point; at the last point after
// the end.
hw::GpsRoute trackRoute(std::vector<TrackPoint> points, double speed);

struct LoadedRoute {
  hw::GpsRoute route;  // empty on failure
  std::string error;
};
LoadedRoute loadTrackRoute(const std::filesystem::path& file, double speed);

// An ISO 8601 UTC time (2026-06-01T09:00:00Z, with fractions or an offset) as
// seconds since 1970.
std::optional<double> parseIsoTime(std::string_view text);

}  // namespace kelo::sim
