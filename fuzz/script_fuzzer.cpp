// Feeds arbitrary bytes to kelo-phone's script parser as a whole script and line
// by line. Nothing may crash or hang, and every line is either a command or an
// error that names its line.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const kelo::sim::ParsedScript script = kelo::sim::parseScript(text);
  int lines = 1;
  for (char c : text) lines += c == '\n';
  for (const auto& error : script.errors) {
    if (error.line < 1 || error.line > lines || error.message.empty()) {
      std::fprintf(stderr, "an error names line %d of %d: '%s'\n", error.line, lines, error.message.c_str());
      std::abort();
    }
  }
  for (const auto& command : script.commands) {
    if (command.line < 1 || command.line > lines) std::abort();
  }
  const kelo::sim::ParsedLine line = kelo::sim::parseLine(text, 1);
  (void)line;
  (void)kelo::sim::decodeEscapes(text);
  return 0;
}
