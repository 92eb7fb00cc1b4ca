// Turns parsed scripts into the binary resource form (resource_format.h) and
// the C++ source that carries it into a module.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "script.h"

namespace kelo::rc {

// The resources in the binary form. The script must hold no duplicates.
std::vector<uint8_t> buildBlob(const Script& script);

// A C++ source file defining the module's KeloModuleResources export over the
// blob. The sources are named (by file name only) in its heading comment.
std::string generateSource(const std::vector<uint8_t>& blob, const std::vector<std::string>& sources);

}  // namespace kelo::rc
