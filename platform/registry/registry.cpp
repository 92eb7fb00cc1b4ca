/*
 * Keeps the registry in memory as one tree of keys per root, and loads it from and saves it to a
 * text hive. A call takes mutex_, turns a path into key names and walks the tree; the methods
 * ending in Locked do the work and expect mutex_ to be held. Changes to persistent keys raise a
 * counter, which save compares with the last saved count to decide whether to write. load and save
 * also take saveMutex_, before mutex_, so the two never overlap. load replaces the whole tree
 * while an import merges into it, both through the same list of parsed operations.
 */
#include "registry/registry.h"

#include <algorithm>
#include <system_error>

#include "registry/atomic_file.h"
#include "registry/key_names.h"
#include "registry/reg_text.h"
#include "winerror.h"
#include "winreg.h"

namespace kelo {

namespace fs = std::filesystem;

namespace {

// The folded name is stored beside the name so that a binary search compares ready-made strings
// instead of folding each candidate.
struct StoredValue {
  std::u16string name;
  std::u16string folded;
  RegistryValue value;
};

// Splits a key path into its key names; see the path rules in registry.h.
RegStatus splitPath(std::u16string_view path, std::vector<std::u16string_view>& parts) {
  // The parts are views into the caller's path, which must outlive them. One backslash is dropped
  // at each end, so "\A\B\" gives A and B, while an empty path or a lone "\" gives no parts and so
  // means the base key itself.
  parts.clear();
  if (!path.empty() && path.front() == u'\\') path.remove_prefix(1);
  if (!path.empty() && path.back() == u'\\') path.remove_suffix(1);
  if (path.empty()) return ERROR_SUCCESS;
  for (;;) {
    const size_t end = path.find(u'\\');
    // For the last name end is npos, and substr then takes all that remains.
    const std::u16string_view name = path.substr(0, end);
    if (!regname::isValidKeyName(name)) return ERROR_INVALID_PARAMETER;
    parts.push_back(name);
    if (parts.size() > regname::kMaxKeyDepth) return ERROR_INVALID_PARAMETER;
    if (end == std::u16string_view::npos) return ERROR_SUCCESS;
    path.remove_prefix(end + 1);
  }
}

// Binary search by folded name. The iterator is also the place where a missing item must be
// inserted to keep the order, so callers use it whether or not the item was found; it holds only
// until the vector changes.
template <class Item, class Folded>
auto findSorted(std::vector<Item>& items, const std::u16string& folded, Folded foldedOf) {
  auto it = std::lower_bound(items.begin(), items.end(), folded,
                             [&](const Item& item, const std::u16string& f) { return foldedOf(item) < f; });
  const bool found = it != items.end() && foldedOf(*it) == folded;
  return std::pair{it, found};
}

}  // namespace

// One key of the tree. A parent owns its children through shared references and a child points
// back with a plain pointer, so no ownership cycle arises. A handle's reference can keep a key
// alive after its deletion, which is why the key carries a deleted mark.
class Registry::Key {
 public:
  Key(RegistryRoot keyRoot, std::u16string keyName, Key* parentKey, KeyLifetime keyLifetime)
      : root(keyRoot),
        name(std::move(keyName)),
        folded(regname::fold(name)),
        parent(parentKey),
        depth(parentKey ? parentKey->depth + 1 : 0),
        lifetime(keyLifetime) {}

  auto findChild(const std::u16string& foldedName) {
    return findSorted(children, foldedName, [](const KeyRef& key) -> const std::u16string& { return key->folded; });
  }
  auto findValue(const std::u16string& foldedName) {
    return findSorted(values, foldedName,
                      [](const StoredValue& value) -> const std::u16string& { return value.folded; });
  }

  const RegistryRoot root;
  const std::u16string name;
  // Must stay declared after name: members are initialised in declaration order, and this one is
  // computed from the name member because the constructor's parameter has been moved from by then.
  const std::u16string folded;
  Key* parent;  // null for a root and once deleted; the parent owns this key
  // 0 for a root, which is how deleteKey recognises one.
  const size_t depth;
  const KeyLifetime lifetime;
  bool deleted = false;
  std::vector<KeyRef> children;     // ordered by folded name
  std::vector<StoredValue> values;  // ordered by folded name
};

namespace {

using KeyRef = Registry::KeyRef;

// Only the base needs the deleted check, because deleting a key detaches it from its parent and a
// live key therefore has only live children. With no parts the result is the base itself; on
// failure out is left untouched.
RegStatus walk(const KeyRef& base, const std::vector<std::u16string_view>& parts, KeyRef& out) {
  if (base->deleted) return ERROR_KEY_DELETED;
  KeyRef key = base;
  for (std::u16string_view part : parts) {
    auto [it, found] = key->findChild(regname::fold(part));
    if (!found) return ERROR_FILE_NOT_FOUND;
    key = *it;
  }
  out = std::move(key);
  return ERROR_SUCCESS;
}

RegStatus walkPath(const KeyRef& base, std::u16string_view path, KeyRef& out) {
  std::vector<std::u16string_view> parts;
  if (RegStatus status = splitPath(path, parts); status != ERROR_SUCCESS) return status;
  return walk(base, parts, out);
}

}  // namespace

// The temporary lies in the hive's own folder, as replaceFileAtomically requires. No lock is
// needed here, since no other thread can know the object yet.
Registry::Registry(fs::path hiveFile) : hiveFile_(std::move(hiveFile)), temporaryFile_(hiveFile_.string() + ".tmp") {
  resetLocked();
}

Registry::~Registry() = default;

// Puts fresh, empty roots in place. The old trees are marked deleted first, so handles that are
// still open get ERROR_KEY_DELETED rather than working on a tree that no save would write.
void Registry::resetLocked() {
  for (int i = 0; i < kRegistryRootCount; ++i) {
    if (roots_[i]) deleteLocked(roots_[i]);
    roots_[i] = std::make_shared<Key>(static_cast<RegistryRoot>(i), u"", nullptr, KeyLifetime::Persistent);
  }
}

// Volatile keys are not written to the hive, so a change to one does not make a save necessary.
void Registry::changed(const Key& key) {
  if (key.lifetime == KeyLifetime::Persistent) ++changes_;
}

// ---- Loading and saving -----------------------------------------------------------

std::optional<Registry::LoadError> Registry::load() {
  std::lock_guard saveLock(saveMutex_);
  // After a failed load the registry is empty, and loadFailed_ keeps save from replacing the
  // unreadable hive with that empty content.
  auto fail = [this](LoadError error) {
    std::lock_guard lock(mutex_);
    resetLocked();
    loadFailed_ = true;
    return std::optional<LoadError>(std::move(error));
  };
  std::error_code ec;
  const bool exists = fs::exists(hiveFile_, ec);
  if (ec) return fail({0, "cannot read " + hiveFile_.string() + ": " + ec.message()});
  regtext::ParseResult parsed;
  // A hive that does not exist is no error: parsed stays empty and the registry starts with bare
  // roots.
  if (exists) {
    std::string bytes;
    if (auto error = readWholeFile(hiveFile_, bytes)) return fail({0, *error});
    parsed = regtext::parse(bytes);
    if (parsed.error) return fail(*parsed.error);
  }
  {
    // Reading and parsing are done by now, so other threads wait only while the tree is swapped,
    // and a parse error is known before any operation is applied.
    std::lock_guard lock(mutex_);
    resetLocked();
    applyLocked(parsed.operations);
    // The reset and the operations have counted changes of their own; the tree now equals the
    // file, so both counters start again together.
    changes_ = savedChanges_ = 0;
    loadFailed_ = false;
  }
  // The hive is good, so a temporary beside it is what a killed save left: the
  // hive it was to replace is the one just read.
  fs::remove(temporaryFile_, ec);
  return std::nullopt;
}

bool Registry::save() {
  // Held for the whole save, since two saves at once would write the same temporary file.
  std::lock_guard saveLock(saveMutex_);
  std::string text;
  uint64_t generation;
  {
    std::lock_guard lock(mutex_);
    if (loadFailed_) {
      lastSaveError_ = "the hive " + hiveFile_.string() + " could not be loaded, so it is not overwritten";
      return false;
    }
    // Nothing persistent has changed since the last save or load, so the file is not touched, nor
    // created if there is none.
    if (changes_ == savedChanges_) return true;
    regtext::Writer writer;
    std::vector<std::u16string_view> path;
    for (const KeyRef& root : roots_) writeLocked(writer, root->root, *root, path);
    text = writer.finish();
    // Remembers which state the text shows, because mutex_ is released during the slow file write
    // and other threads may go on changing the tree.
    generation = changes_;
  }
  auto error = replaceFileAtomically(hiveFile_, temporaryFile_, text);
  std::lock_guard lock(mutex_);
  if (error) {
    lastSaveError_ = std::move(*error);
    return false;
  }
  lastSaveError_.clear();
  // Takes the count from the snapshot, not the current one. If the text was made at change 7 and
  // another thread made change 8 during the write, 7 is recorded and the next save writes again. A
  // failed save leaves the count alone, so it is retried too.
  savedChanges_ = generation;
  return true;
}

bool Registry::hasUnsavedChanges() const {
  std::lock_guard lock(mutex_);
  return changes_ != savedChanges_;
}

std::string Registry::lastSaveError() const {
  std::lock_guard lock(mutex_);
  return lastSaveError_;
}

// Writes a key and then its subkeys, depth first. The path serves as a stack: it names the current
// key on entry and is the same again on return, so one vector does for the whole tree.
void Registry::writeLocked(regtext::Writer& writer, RegistryRoot root, const Key& key,
                           std::vector<std::u16string_view>& path) const {
  // Skipping the whole subtree loses nothing persistent, because createLocked lets no persistent
  // key come into being below a volatile one.
  if (key.lifetime == KeyLifetime::Volatile) return;
  // A root is implied; its section is written only for its own values.
  if (!path.empty() || !key.values.empty()) {
    // A key without values still gets its section, or it would be missing after the next load.
    writer.key(root, path);
    for (const StoredValue& value : key.values) writer.value(value.name, value.value);
  }
  for (const KeyRef& child : key.children) {
    path.push_back(child->name);
    writeLocked(writer, root, *child, path);
    path.pop_back();
  }
}

// ---- Tree operations (mutex_ held) -----------------------------------------------

RegStatus Registry::createLocked(const KeyRef& base, const std::vector<std::u16string_view>& parts,
                                 KeyLifetime lifetime, UnderVolatile rule, KeyRef& out, Disposition* disposition) {
  if (base->deleted) return ERROR_KEY_DELETED;
  // Checked before anything is created, so a path that is too deep leaves no partial chain. With a
  // limit of 512, a base at depth 510 accepts two more parts and refuses three.
  if (base->depth + parts.size() > regname::kMaxKeyDepth) return ERROR_INVALID_PARAMETER;
  KeyRef key = base;
  size_t existing = 0;
  // Follows the part of the path that exists already; the count of keys found decides below what
  // has to be created.
  for (; existing < parts.size(); ++existing) {
    auto [it, found] = key->findChild(regname::fold(parts[existing]));
    if (!found) break;
    key = *it;
  }
  if (existing < parts.size()) {
    // The lifetime matters only when a key is created; opening an existing volatile key with a
    // persistent request succeeds. For new keys the rule decides between refusing and making the
    // whole new chain volatile.
    if (key->lifetime == KeyLifetime::Volatile && lifetime == KeyLifetime::Persistent) {
      if (rule == UnderVolatile::Refuse) return ERROR_CHILD_MUST_BE_VOLATILE;
      lifetime = KeyLifetime::Volatile;
    }
    for (size_t i = existing; i < parts.size(); ++i) {
      auto child = std::make_shared<Key>(key->root, std::u16string(parts[i]), key.get(), lifetime);
      // Finds the insertion point, not a match: the first name was just found missing, and each
      // later one goes into a key that is still empty.
      auto [it, found] = key->findChild(child->folded);
      key = *key->children.insert(it, std::move(child));
    }
    // One count covers the whole new chain, as all its keys share one lifetime.
    changed(*key);
  }
  // The creating loop left the count of found keys alone, so it still tells the two cases apart:
  // one found of three parts means created, three of three means opened.
  if (disposition) *disposition = existing < parts.size() ? Disposition::Created : Disposition::Opened;
  out = std::move(key);
  return ERROR_SUCCESS;
}

// Deletes a key with everything below it. The caller must pass a reference of its own, not the
// element in the parent's child list: the erase destroys that element, and the key is still used
// afterwards.
void Registry::deleteLocked(const KeyRef& key) {
  changed(*key);
  if (Key* parent = key->parent) {
    auto [it, found] = parent->findChild(key->folded);
    if (found) parent->children.erase(it);
  }
  // Handles may still hold keys of the subtree; they find them marked deleted.
  // The subtree's content goes now rather than when the last handle is closed.
  auto markDeleted = [](auto& self, Key& k) -> void {
    // A generic lambda cannot name itself, so it receives itself as an argument to recurse. The
    // recursion is no deeper than the key depth limit that createLocked enforces.
    k.deleted = true;
    k.parent = nullptr;
    for (const KeyRef& child : k.children) self(self, *child);
    k.children.clear();
    k.values.clear();
  };
  markDeleted(markDeleted, *key);
}

RegStatus Registry::setValueLocked(Key& key, std::u16string_view name, uint32_t type, const uint8_t* data,
                                   size_t size) {
  if (key.deleted) return ERROR_KEY_DELETED;
  if (!regname::isValidValueName(name)) return ERROR_INVALID_PARAMETER;
  StoredValue stored{std::u16string(name), regname::fold(name), RegistryValue{type, {}}};
  // With a size of 0 the data pointer is not used, so it may be null then; otherwise it must point
  // to that many bytes.
  if (size > 0) stored.value.data.assign(data, data + size);
  auto [it, found] = key.findValue(stored.folded);
  if (found) {
    it->value = std::move(stored.value);  // the name keeps the case it was created with
  } else {
    key.values.insert(it, std::move(stored));
  }
  changed(key);
  return ERROR_SUCCESS;
}

RegStatus Registry::deleteValueLocked(Key& key, std::u16string_view name) {
  if (key.deleted) return ERROR_KEY_DELETED;
  // An invalid name needs no check of its own: setting refuses such names, so the search finds
  // nothing and reports ERROR_FILE_NOT_FOUND.
  auto [it, found] = key.findValue(regname::fold(name));
  if (!found) return ERROR_FILE_NOT_FOUND;
  key.values.erase(it);
  changed(key);
  return ERROR_SUCCESS;
}

namespace {

// Merges values into a key's sorted values in n log n: one sort of the new
// values and one merge, where inserting them one by one into the sorted
// vector would move the vector for each. The later of two values of one name
// wins, and a name keeps the case it was first given.
void mergeValues(std::vector<StoredValue>& values, std::vector<StoredValue>& added) {
  // The sort must be stable: equal names keep their file order, so the last of a run is the one
  // set latest.
  std::stable_sort(added.begin(), added.end(),
                   [](const StoredValue& a, const StoredValue& b) { return a.folded < b.folded; });
  std::vector<StoredValue> merged;
  merged.reserve(values.size() + added.size());
  auto old = values.begin();
  for (auto it = added.begin(); it != added.end();) {
    // Names one run of equal folded names, from it to last. The first gives the spelling and the
    // last the data: "Abc"=1 followed by "ABC"=2 becomes "Abc"=2, unless the key already held the
    // name in another case, which then stays.
    auto last = it;
    while (last + 1 != added.end() && (last + 1)->folded == it->folded) ++last;
    while (old != values.end() && old->folded < it->folded) merged.push_back(std::move(*old++));
    if (old != values.end() && old->folded == it->folded) {
      old->value = std::move(last->value);
      merged.push_back(std::move(*old++));
    } else {
      // For a run of one, it and last are the same element; that works because the name and the
      // value are moved from separate fields.
      StoredValue stored{std::move(it->name), std::move(it->folded), std::move(last->value)};
      merged.push_back(std::move(stored));
    }
    it = last + 1;
  }
  while (old != values.end()) merged.push_back(std::move(*old++));
  values = std::move(merged);
}

}  // namespace

// Applies the operations in file order. One that cannot be carried out, such as a key that is too
// deep or a delete of something absent, is passed over and the rest still apply.
void Registry::applyLocked(const std::vector<regtext::Operation>& operations) {
  using Kind = regtext::Operation::Kind;
  std::vector<std::u16string_view> parts;
  // Values set in a row on one key are merged into it at once.
  KeyRef pendingKey;
  std::vector<StoredValue> pending;
  // Merges the collected values and counts them as a single change; it does nothing when none are
  // waiting.
  auto flush = [&] {
    if (pendingKey && !pending.empty()) {
      mergeValues(pendingKey->values, pending);
      changed(*pendingKey);
    }
    pending.clear();
    pendingKey.reset();
  };
  for (const regtext::Operation& op : operations) {
    const KeyRef& root = roots_[static_cast<int>(op.root)];
    parts.assign(op.path.begin(), op.path.end());
    KeyRef key;
    if (op.kind == Kind::SetValue) {
      // The key is created at once and only its value waits, so later operations already find the
      // key in the tree.
      if (createLocked(root, parts, KeyLifetime::Persistent, UnderVolatile::Inherit, key, nullptr) != ERROR_SUCCESS ||
          key->deleted || !regname::isValidValueName(op.valueName))
        continue;
      // Compares key objects rather than paths, so sections that spell the same key in different
      // case still share one batch.
      if (key != pendingKey) {
        flush();
        pendingKey = key;
      }
      pending.push_back(StoredValue{op.valueName, regname::fold(op.valueName), op.value});
      continue;
    }
    // Waiting values must land before any other kind of operation. If "A" is set and then deleted,
    // the delete would otherwise find nothing and the later merge would bring "A" back.
    flush();
    switch (op.kind) {
      case Kind::CreateKey:
        createLocked(root, parts, KeyLifetime::Persistent, UnderVolatile::Inherit, key, nullptr);
        break;
      case Kind::DeleteKey:
        // Roots stay in place: a request to delete one is ignored here.
        if (walk(root, parts, key) == ERROR_SUCCESS && key != root) deleteLocked(key);
        break;
      case Kind::SetValue:
        break;
      case Kind::DeleteValue:
        if (walk(root, parts, key) == ERROR_SUCCESS) deleteValueLocked(*key, op.valueName);
        break;
    }
  }
  // Values at the end of the list have no later operation to trigger their merge.
  flush();
}

// ---- Keys for handles ------------------------------------------------------------

Registry::KeyRef Registry::root(RegistryRoot root) const {
  // The lock is needed even for this copy, because a load may be replacing the roots. A root
  // obtained before a load is marked deleted afterwards.
  std::lock_guard lock(mutex_);
  return roots_[static_cast<int>(root)];
}

RegStatus Registry::openKey(const KeyRef& base, std::u16string_view path, KeyRef& out) const {
  std::lock_guard lock(mutex_);
  return walkPath(base, path, out);
}

RegStatus Registry::createKey(const KeyRef& base, std::u16string_view path, KeyLifetime lifetime, KeyRef& out,
                              Disposition* disposition) {
  std::vector<std::u16string_view> parts;
  // Splitting reads only the arguments, so a malformed path is refused without taking the lock.
  if (RegStatus status = splitPath(path, parts); status != ERROR_SUCCESS) return status;
  std::lock_guard lock(mutex_);
  // Callers with a key reference are told when a persistent key would fall under a volatile one;
  // the setters by path below inherit the volatile lifetime instead.
  return createLocked(base, parts, lifetime, UnderVolatile::Refuse, out, disposition);
}

RegStatus Registry::deleteKey(const KeyRef& base, std::u16string_view path) {
  std::lock_guard lock(mutex_);
  KeyRef key;
  // An empty path names the base key itself, so a key can be deleted through its own reference.
  // Subkeys do not prevent it; they go too.
  if (RegStatus status = walkPath(base, path, key); status != ERROR_SUCCESS) return status;
  if (key->depth == 0) return ERROR_ACCESS_DENIED;
  deleteLocked(key);
  return ERROR_SUCCESS;
}

RegStatus Registry::queryValue(const KeyRef& key, std::u16string_view name, RegistryValue& out) const {
  std::lock_guard lock(mutex_);
  if (key->deleted) return ERROR_KEY_DELETED;
  auto [it, found] = key->findValue(regname::fold(name));
  if (!found) return ERROR_FILE_NOT_FOUND;
  // A copy, so the caller's value stays valid and unchanged once the lock is released.
  out = it->value;
  return ERROR_SUCCESS;
}

RegStatus Registry::setValue(const KeyRef& key, std::u16string_view name, uint32_t type, const uint8_t* data,
                             size_t size) {
  std::lock_guard lock(mutex_);
  return setValueLocked(*key, name, type, data, size);
}

RegStatus Registry::deleteValue(const KeyRef& key, std::u16string_view name) {
  std::lock_guard lock(mutex_);
  return deleteValueLocked(*key, name);
}

RegStatus Registry::enumKey(const KeyRef& key, size_t index, std::u16string& name) const {
  std::lock_guard lock(mutex_);
  if (key->deleted) return ERROR_KEY_DELETED;
  // The index counts in folded name order at the moment of the call. Creating or deleting subkeys
  // between calls shifts it: once child 0 is deleted, the former child 1 answers to index 0.
  if (index >= key->children.size()) return ERROR_NO_MORE_ITEMS;
  name = key->children[index]->name;
  return ERROR_SUCCESS;
}

RegStatus Registry::enumValue(const KeyRef& key, size_t index, std::u16string& name, RegistryValue& value) const {
  std::lock_guard lock(mutex_);
  if (key->deleted) return ERROR_KEY_DELETED;
  if (index >= key->values.size()) return ERROR_NO_MORE_ITEMS;
  name = key->values[index].name;
  value = key->values[index].value;
  return ERROR_SUCCESS;
}

// Name lengths are in UTF-16 units without a terminator and the data size is in bytes. Volatile
// subkeys count as well.
RegStatus Registry::queryInfo(const KeyRef& key, KeyInfo& info) const {
  std::lock_guard lock(mutex_);
  if (key->deleted) return ERROR_KEY_DELETED;
  info = {};
  info.subkeys = key->children.size();
  for (const KeyRef& child : key->children)
    info.longestSubkeyName = std::max(info.longestSubkeyName, child->name.size());
  info.values = key->values.size();
  for (const StoredValue& value : key->values) {
    info.longestValueName = std::max(info.longestValueName, value.name.size());
    info.largestValueData = std::max(info.largestValueData, value.value.data.size());
  }
  return ERROR_SUCCESS;
}

// ---- Values by path --------------------------------------------------------------

std::optional<RegistryValue> Registry::getValue(RegistryRoot root, std::u16string_view path,
                                                std::u16string_view name) const {
  std::lock_guard lock(mutex_);
  KeyRef key;
  if (walkPath(roots_[static_cast<int>(root)], path, key) != ERROR_SUCCESS) return std::nullopt;
  auto [it, found] = key->findValue(regname::fold(name));
  if (!found) return std::nullopt;
  return it->value;
}

std::optional<uint32_t> Registry::getDword(RegistryRoot root, std::u16string_view path,
                                           std::u16string_view name) const {
  const auto value = getValue(root, path, name);
  // A value of another type or size counts as absent and is not converted.
  if (!value || value->type != REG_DWORD || value->data.size() != 4) return std::nullopt;
  const auto& d = value->data;
  // The lowest byte comes first: 01 02 00 00 gives 1 + 2 * 256 = 513. The top byte is widened
  // before its shift, as an int could not hold a set bit 31.
  return d[0] | (d[1] << 8) | (d[2] << 16) | (static_cast<uint32_t>(d[3]) << 24);
}

std::optional<std::u16string> Registry::getString(RegistryRoot root, std::u16string_view path,
                                                  std::u16string_view name) const {
  const auto value = getValue(root, path, name);
  // An expandable string is returned as stored, with its variables not replaced.
  if (!value || (value->type != REG_SZ && value->type != REG_EXPAND_SZ)) return std::nullopt;
  std::u16string text;
  // Takes whole byte pairs only, so five bytes without a NUL give two characters and the odd byte
  // is ignored. The data need not be terminated, and empty data gives an empty string rather than
  // nothing.
  for (size_t i = 0; i + 1 < value->data.size(); i += 2) {
    const auto c = static_cast<char16_t>(value->data[i] | (value->data[i + 1] << 8));
    if (c == 0) break;
    text.push_back(c);
  }
  return text;
}

bool Registry::keyExists(RegistryRoot root, std::u16string_view path) const {
  std::lock_guard lock(mutex_);
  KeyRef key;
  return walkPath(roots_[static_cast<int>(root)], path, key) == ERROR_SUCCESS;
}

bool Registry::setValue(RegistryRoot root, std::u16string_view path, std::u16string_view name,
                        const RegistryValue& value) {
  std::vector<std::u16string_view> parts;
  if (splitPath(path, parts) != ERROR_SUCCESS) return false;
  std::lock_guard lock(mutex_);
  KeyRef key;
  // Missing keys on the path are created. Below a volatile key they become volatile too, so the
  // value is then kept in memory but not saved.
  if (createLocked(roots_[static_cast<int>(root)], parts, KeyLifetime::Persistent, UnderVolatile::Inherit, key,
                   nullptr) != ERROR_SUCCESS) {
    return false;
  }
  return setValueLocked(*key, name, value.type, value.data.data(), value.data.size()) == ERROR_SUCCESS;
}

bool Registry::setDword(RegistryRoot root, std::u16string_view path, std::u16string_view name, uint32_t value) {
  RegistryValue stored{REG_DWORD, {}};
  // Stores the lowest byte first whatever the host's byte order, as getDword reads it: 513 becomes
  // 01 02 00 00.
  for (int shift = 0; shift < 32; shift += 8) stored.data.push_back(static_cast<uint8_t>(value >> shift));
  return setValue(root, path, name, stored);
}

bool Registry::setString(RegistryRoot root, std::u16string_view path, std::u16string_view name,
                         std::u16string_view text) {
  RegistryValue stored{REG_SZ, {}};
  // Two bytes for each character and for the terminator, so "AB" takes 6 bytes.
  stored.data.reserve((text.size() + 1) * 2);
  for (char16_t c : text) {
    stored.data.push_back(static_cast<uint8_t>(c & 0xFF));
    stored.data.push_back(static_cast<uint8_t>(c >> 8));
  }
  stored.data.insert(stored.data.end(), {0, 0});
  return setValue(root, path, name, stored);
}

bool Registry::removeValue(RegistryRoot root, std::u16string_view path, std::u16string_view name) {
  std::lock_guard lock(mutex_);
  KeyRef key;
  if (walkPath(roots_[static_cast<int>(root)], path, key) != ERROR_SUCCESS) return false;
  return deleteValueLocked(*key, name) == ERROR_SUCCESS;
}

bool Registry::removeKey(RegistryRoot root, std::u16string_view path) {
  // root() releases mutex_ before deleteKey takes it. If a load swaps the trees in between, the
  // old root is marked deleted and the result is false; an empty path is false too, since roots
  // are refused.
  return deleteKey(this->root(root), path) == ERROR_SUCCESS;
}

// ---- Import and export -----------------------------------------------------------

std::optional<Registry::LoadError> Registry::importText(std::string_view bytes) {
  regtext::ParseResult parsed = regtext::parse(bytes);
  // Parsing comes before the lock and before any change, so a malformed text leaves the registry
  // as it was.
  if (parsed.error) return parsed.error;
  std::lock_guard lock(mutex_);
  applyLocked(parsed.operations);
  return std::nullopt;
}

std::optional<Registry::LoadError> Registry::importFile(const fs::path& file) {
  std::string bytes;
  if (auto error = readWholeFile(file, bytes)) return LoadError{0, *error};
  return importText(bytes);
}

std::optional<Registry::Subtree> Registry::parseKeyName(std::string_view fullName) {
  std::u16string wide;
  if (!regtext::utf8ToUtf16(fullName, wide)) return std::nullopt;
  const size_t end = wide.find(u'\\');
  const auto root = regtext::rootFromName(std::u16string_view(wide).substr(0, end));
  if (!root) return std::nullopt;
  // "HKEY_LOCAL_MACHINE\SOFTWARE\KELO" gives the root and the path "SOFTWARE\KELO"; a root name
  // alone gives an empty path, which stands for the whole root.
  Subtree subtree{*root, end == std::u16string::npos ? std::u16string() : wide.substr(end + 1)};
  std::vector<std::u16string_view> parts;
  // Checks only the form of the path; whether the key exists shows when the subtree is used.
  if (splitPath(subtree.path, parts) != ERROR_SUCCESS) return std::nullopt;
  return subtree;
}

std::optional<std::string> Registry::exportText(const std::optional<Subtree>& subtree) const {
  regtext::Writer writer;
  std::vector<std::u16string_view> path;
  // Held until the text is finished, because the path holds views of names that belong to the
  // keys.
  std::lock_guard lock(mutex_);
  if (!subtree) {
    for (const KeyRef& root : roots_) writeLocked(writer, root->root, *root, path);
    return writer.finish();
  }
  KeyRef key;
  if (walkPath(roots_[static_cast<int>(subtree->root)], subtree->path, key) != ERROR_SUCCESS) return std::nullopt;
  // The section names use the keys' own case, whatever case the caller wrote.
  for (const Key* k = key.get(); k->parent; k = k->parent) path.insert(path.begin(), k->name);
  // Volatile keys are left out as in a save, so exporting a volatile key gives a text without
  // sections, not a failure.
  writeLocked(writer, subtree->root, *key, path);
  return writer.finish();
}

std::optional<Registry::ExportError> Registry::exportFile(const fs::path& file,
                                                          const std::optional<Subtree>& subtree) const {
  // The text is complete and the lock released before the file is written, so a slow disk does not
  // hold up other registry calls.
  const auto text = exportText(subtree);
  if (!text) return ExportError{"no such key to export"};
  if (auto error = replaceFileAtomically(file, file.string() + ".tmp", *text)) return ExportError{*error};
  return std::nullopt;
}

}  // namespace kelo
