// The phone's registry: three roots, persisted as one .reg text file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kelo {

class Registry {
 public:
  explicit Registry(std::filesystem::path hiveFile);

  struct LoadError {
    int line = 0;
    std::string message;
  };
  // Reads the hive file (a missing file is an empty registry).
  std::optional<LoadError> load();
  // Writes the hive file atomically; false when it could not be written.
  bool save();

 private:
  std::filesystem::path hiveFile_;
};

}  // namespace kelo
