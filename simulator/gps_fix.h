#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelo::sim {

// A decimal number and nothing else (no blanks, finite).
std::optional<double> parseDecimal(std::string_view text);

// LAT, LON and an optional ALT (degrees, degrees, metres) into the values; the
// error for the user otherwise, starting with `what`.
std::optional<std::string> parseFixArguments(std::string_view what, const std::vector<std::string_view>& fields,
                                             double& latitude, double& longitude, double& altitude);

}  // namespace kelo::sim
