// Feeds arbitrary bytes to kelo-phone's GPX and KML reader. Nothing may crash or
// hang; a refusal names a line of the file; a track that is read has points in
// range, and its route gives finite positions in range at any time.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "gps_track.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  kelo::sim::ReadTrack track = kelo::sim::readTrack(text, "t");
  if (track.points.empty()) {
    if (track.error.rfind("t:", 0) != 0) {
      std::fprintf(stderr, "a refusal without its line: '%s'\n", track.error.c_str());
      std::abort();
    }
    return 0;
  }
  for (const auto& p : track.points)
    if (!(p.latitude >= -90 && p.latitude <= 90 && p.longitude >= -180 && p.longitude <= 180)) std::abort();
  const auto route = kelo::sim::trackRoute(std::move(track.points), 3.0);
  for (const double t : {0.0, 0.5, 7.0, 3600.0, 1e9}) {
    const auto where = route(t);
    if (!where || !std::isfinite(where->latitude) || !std::isfinite(where->longitude) ||
        !std::isfinite(where->speedKnots) || std::fabs(where->latitude) > 90 || std::fabs(where->longitude) > 180)
      std::abort();
  }
  return 0;
}
