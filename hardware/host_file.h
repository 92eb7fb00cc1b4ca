// Reading a whole host file that a user named (a log, a script, a .reg file):
// only a regular file is read, and only up to a limit, so that a folder, a
// FIFO, a device such as /dev/zero or a file too large for its purpose is
// refused with a message that names it instead of blocking or filling memory.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace kelo::hw {

struct HostFileRead {
  std::string bytes;
  std::string error;  // set when the file was refused or could not be read
  bool ok() const { return error.empty(); }
};

// `what` names the file in the message ("the script", "the NMEA log", ...).
// A FIFO is never opened for reading, so it cannot block.
HostFileRead readHostFile(const std::filesystem::path& file, size_t limit, const std::string& what);

// A size as the limits are written: "16 MiB".
std::string describeSize(size_t bytes);

}  // namespace kelo::hw
