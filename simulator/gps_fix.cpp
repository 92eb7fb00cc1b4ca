/*
 * Turns text that a user or a file supplies into numbers for a position. parseFixArguments checks
 * count and ranges on top of parseDecimal and reports the first field that fails.
 */
#include "gps_fix.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace kelo::sim {

std::optional<double> parseDecimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const std::string copy(text);
  char* end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  // strtod stops at the first character it cannot use, so the end check refuses "47.5x"; isfinite
  // refuses "nan", "inf" and an overflow such as "1e999".
  if (end != copy.c_str() + copy.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<std::string> parseFixArguments(std::string_view what, const std::vector<std::string_view>& fields,
                                             double& latitude, double& longitude, double& altitude) {
  if (fields.size() < 2 || fields.size() > 3) return std::string(what) + " needs LAT,LON or LAT,LON,ALT";
  const auto lat = parseDecimal(fields[0]);
  const auto lon = parseDecimal(fields[1]);
  const auto alt = fields.size() == 3 ? parseDecimal(fields[2]) : std::optional<double>(0.0);
  if (!lat || *lat < -90 || *lat > 90)
    return std::string(what) + ": the latitude '" + std::string(fields[0]) + "' is not a number from -90 to 90";
  if (!lon || *lon < -180 || *lon > 180)
    return std::string(what) + ": the longitude '" + std::string(fields[1]) + "' is not a number from -180 to 180";
  if (!alt || *alt < -1000 || *alt > 100000)
    return std::string(what) + ": the altitude '" + std::string(fields[2]) + "' is not a number of metres";
  // Written only once all three have passed, so the caller's values stay untouched on an error.
  latitude = *lat;
  longitude = *lon;
  altitude = *alt;
  return std::nullopt;
}

}  // namespace kelo::sim
