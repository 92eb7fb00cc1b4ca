// NKDbgPrintfW and OutputDebugStringW: the calling thread's phone's debug log, or
// stderr for a thread without a phone.
#include <cstdarg>
#include <string>

#include "dbgapi.h"
#include "debug/debug_log.h"
#include "kernel/thread_context.h"
#include "phone/phone.h"
#include "strings/format.h"

namespace {

void emit(std::u16string_view text) {
  if (kelo::Phone* phone = kelo::currentPhone()) phone->debug().write(text);
  else kelo::DebugLog::writeToStderr(text);
}

}  // namespace

void WINAPIV NKDbgPrintfW(LPCWSTR format, ...) {
  if (!format) return;
  va_list args;
  va_start(args, format);
  const std::u16string text = kelo::formatWide(format, args);
  va_end(args);
  emit(text);
}

void WINAPI OutputDebugStringW(LPCWSTR text) {
  if (text) emit(text);
}
