/*
 * Prefixes a message with "GDI: " and writes it to the current phone's debug output, or through
 * toUtf16 to stderr without one.
 */
#include "gdi/gdi_log.h"

#include <string>

#include "debug/debug_log.h"
#include "kernel/thread_context.h"
#include "phone/phone.h"
#include "strings/unicode.h"

namespace kelo::gdi {

void logMessage(std::string_view message) {
  const std::string line = "GDI: " + std::string(message);
  if (Phone* phone = currentPhone()) {
    phone->debug().write(std::string_view(line));
  } else {
    DebugLog::writeToStderr(toUtf16(line));
  }
}

}  // namespace kelo::gdi
