/*
 * Turns a module's resource blob into a checked, sorted table and answers look-ups in it. All
 * validation happens in parse, which copies the blob and decodes each entry, so the other methods
 * index the data without further bounds checks. Look-ups by type and id are binary searches and
 * depend on the order that parse enforces. Entry pointers given out point into the entry vector,
 * which must therefore not change once a set is in use.
 */
#include "modules/resource_set.h"

#include <algorithm>
#include <tuple>

#include "modules/resource_format.h"

namespace kelo {

namespace format = resource_format;

namespace {

// The low ten bits hold the primary language: 0x0407 and 0x0807 both give 0x07.
LANGID primaryLanguage(LANGID language) { return static_cast<LANGID>(language & 0x3FF); }

}  // namespace

std::shared_ptr<const ResourceSet> ResourceSet::parse(std::span<const uint8_t> blob, std::string& error) {
  auto set = std::make_shared<ResourceSet>();
  // The size is tested first, since the magic, the version at 4 and the count at 8 are all read
  // from these 12 bytes.
  if (blob.size() < format::kHeaderSize || !std::equal(std::begin(format::kMagic), std::end(format::kMagic),
                                                       blob.begin(), [](char a, uint8_t b) {
                                                         return static_cast<uint8_t>(a) == b;
                                                       })) {
    error = "not a resource blob";
    return nullptr;
  }
  const uint16_t version = format::readU16(&blob[4]);
  if (version != format::kVersion) {
    error = "resource blob version " + std::to_string(version) + " is not known";
    return nullptr;
  }
  const uint32_t count = format::readU32(&blob[8]);
  // Dividing the space left avoids a product that could overflow. A blob of 44 bytes has room for
  // (44 - 12) / 16 = 2 entries, so a count of 3 is refused before anything is reserved.
  if (count > (blob.size() - format::kHeaderSize) / format::kEntrySize) {
    error = "the resource table is cut off";
    return nullptr;
  }
  set->blob_.assign(blob.begin(), blob.end());
  set->entries_.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* p = &set->blob_[format::kHeaderSize + i * format::kEntrySize];
    Entry entry;
    entry.type = format::readU16(p);
    entry.id = format::readU16(p + 2);
    entry.language = format::readU16(p + 4);
    entry.offset = format::readU32(p + 8);
    entry.size = format::readU32(p + 12);
    // Written as a subtraction because offset + size could wrap in 32 bits: 0xFFFFFFF0 + 0x20
    // would come out as 0x10 and pass. An empty payload may start exactly at the end.
    if (entry.offset > set->blob_.size() || entry.size > set->blob_.size() - entry.offset) {
      error = "resource " + std::to_string(entry.id) + " lies outside the blob";
      return nullptr;
    }
    if (!set->entries_.empty()) {
      const Entry& last = set->entries_.back();
      // Using >= refuses duplicates as well as wrong order, so type, id and language rise strictly
      // and find can search by halves.
      if (std::tie(last.type, last.id, last.language) >= std::tie(entry.type, entry.id, entry.language)) {
        error = "the resource table is not in order";
        return nullptr;
      }
    }
    if (entry.type == format::kString) {
      if (entry.size % 2 != 0) {
        error = "text " + std::to_string(entry.id) + " has an odd size";
        return nullptr;
      }
      // Texts are decoded once here, so LoadStringW can hand out a terminated string although the
      // blob stores none.
      entry.text.resize(entry.size / 2);
      for (size_t c = 0; c < entry.text.size(); ++c)
        entry.text[c] = static_cast<char16_t>(format::readU16(&set->blob_[entry.offset + 2 * c]));
    }
    set->entries_.push_back(std::move(entry));
  }
  return set;
}

std::shared_ptr<const ResourceSet> ResourceSet::empty() { return std::make_shared<ResourceSet>(); }

const ResourceSet::Entry* ResourceSet::find(uint16_t type, uint16_t id, LANGID language) const {
  // The key leaves out the language, so the search lands on the lowest LANGID of the type and id.
  const auto first = std::lower_bound(entries_.begin(), entries_.end(), std::make_pair(type, id),
                                      [](const Entry& entry, std::pair<uint16_t, uint16_t> key) {
                                        return std::make_pair(entry.type, entry.id) < key;
                                      });
  auto last = first;
  while (last != entries_.end() && last->type == type && last->id == id) ++last;
  if (first == last) return nullptr;
  // The versions are in LANGID order, so the first match of each rule is its
  // lowest LANGID.
  for (auto it = first; it != last; ++it)
    if (it->language == language) return &*it;
  // With versions 0x0407, 0x0409 and 0x0C0A, a request for 0x0807 takes 0x0407 here. A request for
  // 0x0411 matches no primary language and falls through to 0x0409.
  for (auto it = first; it != last; ++it)
    if (primaryLanguage(it->language) == primaryLanguage(language)) return &*it;
  for (auto it = first; it != last; ++it)
    if (it->language == kEnglishUnitedStates) return &*it;
  return &*first;
}

bool ResourceSet::hasType(uint16_t type) const {
  return std::any_of(entries_.begin(), entries_.end(), [type](const Entry& entry) { return entry.type == type; });
}

// The entry must come from this set, as its offset was checked against this blob alone.
std::span<const uint8_t> ResourceSet::bytes(const Entry& entry) const {
  return {blob_.data() + entry.offset, entry.size};
}

bool ResourceSet::owns(const void* entry) const {
  if (entries_.empty()) return false;
  const auto* p = static_cast<const Entry*>(entry);
  // Compared as addresses: an unrelated pointer is not one of the entries.
  const auto address = reinterpret_cast<uintptr_t>(p);
  const auto begin = reinterpret_cast<uintptr_t>(entries_.data());
  const auto end = reinterpret_cast<uintptr_t>(entries_.data() + entries_.size());
  // The remainder test refuses an address that falls inside an entry instead of at its start. The
  // pointer is never dereferenced.
  return address >= begin && address < end && (address - begin) % sizeof(Entry) == 0;
}

}  // namespace kelo
