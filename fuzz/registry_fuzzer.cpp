// Feeds arbitrary bytes to the registry as a .reg text (the hive's format). A
// text that imports must export, and its export must import again and export
// to the same text: what the phone saves it can read back unchanged.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "registry/registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Never loaded or saved: the path only names where a hive would be.
  kelo::Registry first("/nonexistent/registry.reg");
  if (first.importText(text)) return 0;
  const std::optional<std::string> exported = first.exportText();
  if (!exported) {
    std::fprintf(stderr, "an imported text does not export\n");
    std::abort();
  }
  kelo::Registry second("/nonexistent/registry.reg");
  if (const auto failure = second.importText(*exported)) {
    std::fprintf(stderr, "the export does not import again: line %d: %s\n--- export ---\n%s\n", failure->line,
                 failure->message.c_str(), exported->c_str());
    std::abort();
  }
  const std::optional<std::string> again = second.exportText();
  if (!again || *again != *exported) {
    std::fprintf(stderr, "the export changes on a round trip\n--- first ---\n%s\n--- second ---\n%s\n",
                 exported->c_str(), again ? again->c_str() : "(none)");
    std::abort();
  }
  return 0;
}
