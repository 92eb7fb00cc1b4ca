/*
 * Replaces a file through a temporary beside it and reads whole files up to a size limit, turning
 * host errors into message text; an empty optional means success.
 */
#include "registry/atomic_file.h"

#include <system_error>
#include <utility>

#include "files/host_replace.h"
#include "hardware/host_file.h"

namespace kelo {

namespace {

std::string failure(const char* what, const std::filesystem::path& file, int error) {
  return std::string(what) + " " + file.string() + ": " + std::generic_category().message(error);
}

}  // namespace

std::optional<std::string> replaceFileAtomically(const std::filesystem::path& target,
                                                 const std::filesystem::path& temporary, std::string_view bytes) {
  // The hive must survive a power loss once saved: the folder is synced too.
  if (const int error = replaceHostFile(target, temporary, bytes, Durability::Lasting))
    return failure(("cannot replace " + target.string() + " through").c_str(), temporary, error);
  return std::nullopt;
}

std::optional<std::string> readWholeFile(const std::filesystem::path& file, std::string& bytes) {
  hw::HostFileRead read = hw::readHostFile(file, kRegistryFileLimit, "the registry file");
  // Whatever was read is handed over even when the read failed, so the caller must check the
  // returned error before it uses the bytes; their former content is gone either way.
  bytes = std::move(read.bytes);
  if (!read.ok()) return std::move(read.error);
  return std::nullopt;
}

}  // namespace kelo
