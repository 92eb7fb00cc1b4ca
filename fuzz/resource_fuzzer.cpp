// Feeds arbitrary bytes to the module loader's resource reader as a module's
// resource block, then looks up every entry it accepted and parses its menus
// and dialogs as LoadMenu and CreateDialog would. Nothing may read outside the
// block.
#include <span>
#include <string>
#include <vector>

#include "modules/resource_format.h"
#include "modules/resource_set.h"
#include "modules/resources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly the input's size, so that a read beyond it is caught.
  const std::vector<uint8_t> blob(data, data + size);
  std::string error;
  const auto set = kelo::ResourceSet::parse(blob, error);
  if (!set) return 0;
  namespace format = kelo::resource_format;
  for (const uint16_t type : {format::kIcon, format::kMenu, format::kDialog, format::kString, format::kRcData}) {
    (void)set->hasType(type);
    for (uint16_t id = 0; id < 64; ++id) {
      const auto* entry = set->find(type, id, 0);
      if (!entry) continue;
      const std::span<const uint8_t> bytes = set->bytes(*entry);
      volatile uint8_t sum = 0;
      for (uint8_t byte : bytes) sum = sum + byte;
      if (type == format::kMenu) (void)kelo::parseMenuTemplate(bytes);
      if (type == format::kDialog) (void)kelo::parseDialogTemplate(bytes);
    }
  }
  return 0;
}
