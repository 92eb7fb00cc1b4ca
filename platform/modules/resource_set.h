// The resources of one loaded module, read from the binary form the resource
// compiler writes (resource_format.h). The set owns a copy of the data, so what
// it hands out stays valid while the set is held, whatever happens to the module.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "windef.h"

namespace kelo {

inline constexpr LANGID kEnglishUnitedStates = 0x0409;

class ResourceSet {
 public:
  struct Entry {
    uint16_t type = 0;
    uint16_t id = 0;
    LANGID language = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
    std::u16string text;  // a string resource's text (terminated by the string object)
  };

  // Checks and copies a blob; null with a reason when it is malformed.
  static std::shared_ptr<const ResourceSet> parse(std::span<const uint8_t> blob, std::string& error);
  // The resources of a module that carries none.
  static std::shared_ptr<const ResourceSet> empty();

  // The version of a resource for a language: the exact language, else the same
  // primary language, else English (United States), else any (the lowest
  // LANGID first where there is a choice). Null when the module has none.
  const Entry* find(uint16_t type, uint16_t id, LANGID language) const;
  // Whether the set holds any resource of the type (to tell a missing type from a
  // missing id).
  bool hasType(uint16_t type) const;

  std::span<const uint8_t> bytes(const Entry& entry) const;
  // Whether a pointer is one of this set's entries (to check an HRSRC).
  bool owns(const void* entry) const;
  size_t size() const { return entries_.size(); }

 private:
  std::vector<uint8_t> blob_;
  std::vector<Entry> entries_;  // sorted by type, id and language
};

}  // namespace kelo
