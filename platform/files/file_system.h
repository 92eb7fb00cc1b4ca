// The phone's file system over a host folder (the device root).
#pragma once

#include <filesystem>

namespace kelo {

class FileSystem {
 public:
  explicit FileSystem(std::filesystem::path root);

 private:
  std::filesystem::path root_;
};

}  // namespace kelo
