// The platform's published names of window, dialog and control styles, for the
// style expressions of dialog scripts.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kelo::rc {

std::optional<uint32_t> styleValue(std::string_view name);

}  // namespace kelo::rc
