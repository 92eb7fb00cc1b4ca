/*
 * Finds the file system and handle table through the calling thread's phone, and reports requests
 * the platform lacks. A thread without a phone gets null with the last error set, and its reports
 * go to standard error.
 */
#include "files/api_support.h"

#include <string>

#include "debug/debug_log.h"
#include "kernel/kernel.h"
#include "phone/phone.h"

namespace kelo::files_api {

FileSystem* fileSystem() {
  Phone* phone = currentPhone();
  if (!phone) return fail(ERROR_INVALID_HANDLE, nullptr);
  return &phone->files();
}

HandleTable* handles() {
  Phone* phone = currentPhone();
  if (!phone) return fail(ERROR_INVALID_HANDLE, nullptr);
  return &phone->kernel().handles();
}

void logUnsupported(const char* call, const char* what) {
  const std::string line = std::string(call) + ": not supported: " + what;
  if (Phone* phone = currentPhone()) {
    phone->debug().write(std::string_view(line));
  } else {
    // Each char is widened on its own, which is right for ASCII text.
    DebugLog::writeToStderr(std::u16string(line.begin(), line.end()));
  }
}

}  // namespace kelo::files_api
