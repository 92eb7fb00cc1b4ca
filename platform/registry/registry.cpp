#include "registry/registry.h"

namespace kelo {

Registry::Registry(std::filesystem::path hiveFile) : hiveFile_(std::move(hiveFile)) {}
std::optional<Registry::LoadError> Registry::load() { return std::nullopt; }
bool Registry::save() { return false; }

}  // namespace kelo
