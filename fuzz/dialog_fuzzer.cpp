// Feeds arbitrary bytes to the readers of RT_DIALOG templates: the template
// parser CreateDialog uses, the length of a template handed over without one,
// and the page copy a property sheet makes, whose result must parse again.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "commctl/dialog_template.h"
#include "modules/resources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  const auto parsed = kelo::parseDialogTemplate(bytes);
  (void)kelo::parseMenuTemplate(bytes);
  const auto length = kelo::commctl::dialogTemplateSize(bytes.data(), bytes.size());
  if (length && *length > bytes.size()) {
    std::fprintf(stderr, "a template of %zu bytes measured %zu\n", bytes.size(), *length);
    std::abort();
  }
  if (parsed && length) {
    const std::vector<uint8_t> page = kelo::commctl::pageTemplate(bytes.data(), *length);
    if (!page.empty() && !kelo::parseDialogTemplate(page)) {
      std::fprintf(stderr, "a page made from a good template does not parse\n");
      std::abort();
    }
  }
  return 0;
}
