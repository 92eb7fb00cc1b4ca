#include "hardware/phone_models.h"

#include <algorithm>

namespace kelo::hw {

namespace {

struct Model {
  std::u16string_view oemInfo;
  ModelHardware hardware;
};

// The landscape models hold their camera module a half turn from the others'
// and are held sideways.
constexpr Model kModels[] = {
    {u"Gannet", {2, true}}, {u"Q9 Gannet", {2, true}}, {u"Petrel", {2, true}}, {u"Merlin 7", {2, true}},
    {u"KELO Kite", {2, true}},
};

char16_t lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; }

bool sameText(std::u16string_view a, std::u16string_view b) {
  return std::ranges::equal(a, b, [](char16_t x, char16_t y) { return lower(x) == lower(y); });
}

}  // namespace

ModelHardware modelHardware(std::u16string_view oemInfo) {
  for (const Model& model : kModels)
    if (sameText(model.oemInfo, oemInfo)) return model.hardware;
  return {};
}

}  // namespace kelo::hw
