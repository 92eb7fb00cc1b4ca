// Dialog templates in memory as a property sheet uses them for its pages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kelo::commctl {

// The length of a binary dialog template (DLGTEMPLATE and its items) that a
// caller handed over without one, read no further than `limit` bytes; nothing
// when it does not end within them.
std::optional<size_t> dialogTemplateSize(const uint8_t* bytes, size_t limit);

// A copy of a page's template made into a child dialog for the sheet's display
// area: no frame, caption or pop-up style, not visible, DS_CONTROL.
std::vector<uint8_t> pageTemplate(const uint8_t* bytes, size_t size);

}  // namespace kelo::commctl
