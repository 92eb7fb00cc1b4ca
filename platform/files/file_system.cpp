#include "files/file_system.h"

namespace kelo {

FileSystem::FileSystem(std::filesystem::path root) : root_(std::move(root)) {}

}  // namespace kelo
