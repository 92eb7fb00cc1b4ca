// The phone's registry: three roots of keys holding subkeys and typed values,
// shared by every process of one phone and kept across boots in one hive file in
// the .reg text format (reg_text.h describes it; the file is UTF-8).
//
// Names of keys and values are compared without regard to case and keep the case
// they were created with. Keys are enumerated and written in the order of their
// case-folded names, and so are values, so the same content always gives the
// same file. Every member is thread-safe: one lock guards the whole tree.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "registry/registry_types.h"

namespace kelo {

namespace regtext {
struct Operation;
class Writer;
}  // namespace regtext

class Registry {
 public:
  // `hiveFile` is read by load() and replaced by save(); saves write a temporary
  // file beside it first (the hive's name with ".tmp" added).
  explicit Registry(std::filesystem::path hiveFile);
  // Never saves: what was not saved by save() is dropped.
  ~Registry();
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  using LoadError = RegistryLoadError;

  // Replaces the content with the hive file's. A missing file (or one holding
  // only blanks) is an empty registry. A temporary left by a killed save is
  // removed once the hive has been read. A file that cannot be read or parsed is
  // left untouched: the registry stays empty and refuses to save, so that the
  // file is never overwritten.
  std::optional<LoadError> load();

  // Replaces the hive file atomically with the persistent content, when there are
  // unsaved changes (true at once when there are none). False when the file could
  // not be written (the content in memory stays as it is and still counts as
  // unsaved) or after a failed load().
  bool save();
  bool hasUnsavedChanges() const;
  // Why the last save failed (empty after a successful one).
  std::string lastSaveError() const;
  const std::filesystem::path& hiveFile() const { return hiveFile_; }

  // ---- Keys as the API's handles hold them. -------------------------------------
  // Results are the error codes of winerror.h: ERROR_SUCCESS, ERROR_FILE_NOT_FOUND
  // (no such key or value), ERROR_KEY_DELETED (the key was deleted while held),
  // ERROR_INVALID_PARAMETER (a malformed name), ERROR_NO_MORE_ITEMS, ...
  //
  // A path is relative to `base`, its key names separated by backslashes; one
  // leading and one trailing backslash are ignored and an empty path is `base`
  // itself. A key name is 1 to 255 characters without CR or LF; a value name is at
  // most 16383 characters without CR or LF, and the empty name is the key's
  // default value. Paths reach at most 512 keys below a root.
  class Key;
  using KeyRef = std::shared_ptr<Key>;

  KeyRef root(RegistryRoot root) const;

  RegStatus openKey(const KeyRef& base, std::u16string_view path, KeyRef& out) const;

  enum class Disposition { Created, Opened };
  // Opens the key, creating it and any missing key above it with `lifetime`. A
  // persistent key cannot be created below a volatile one
  // (ERROR_CHILD_MUST_BE_VOLATILE, nothing created).
  RegStatus createKey(const KeyRef& base, std::u16string_view path, KeyLifetime lifetime, KeyRef& out,
                      Disposition* disposition = nullptr);

  // Deletes the key with every key below it; a root cannot be deleted
  // (ERROR_ACCESS_DENIED).
  RegStatus deleteKey(const KeyRef& base, std::u16string_view path);

  RegStatus queryValue(const KeyRef& key, std::u16string_view name, RegistryValue& out) const;
  RegStatus setValue(const KeyRef& key, std::u16string_view name, uint32_t type, const uint8_t* data, size_t size);
  RegStatus deleteValue(const KeyRef& key, std::u16string_view name);

  // The index-th subkey or value in enumeration order; ERROR_NO_MORE_ITEMS past
  // the last one.
  RegStatus enumKey(const KeyRef& key, size_t index, std::u16string& name) const;
  RegStatus enumValue(const KeyRef& key, size_t index, std::u16string& name, RegistryValue& value) const;

  struct KeyInfo {
    size_t subkeys = 0;
    size_t longestSubkeyName = 0;  // characters, without terminator
    size_t values = 0;
    size_t longestValueName = 0;  // characters, without terminator
    size_t largestValueData = 0;  // bytes
  };
  RegStatus queryInfo(const KeyRef& key, KeyInfo& info) const;

  // ---- Values by path, for the platform's own areas (no handles). -------------------
  // Readers return nothing when the key or value is missing or has another type or
  // size. Writers create missing keys (persistent, or volatile below a volatile
  // key) and return false on a malformed path or name.
  std::optional<RegistryValue> getValue(RegistryRoot root, std::u16string_view path, std::u16string_view name) const;
  // A REG_DWORD of 4 bytes.
  std::optional<uint32_t> getDword(RegistryRoot root, std::u16string_view path, std::u16string_view name) const;
  // A REG_SZ or REG_EXPAND_SZ, up to its first terminator.
  std::optional<std::u16string> getString(RegistryRoot root, std::u16string_view path, std::u16string_view name) const;
  bool keyExists(RegistryRoot root, std::u16string_view path) const;

  bool setValue(RegistryRoot root, std::u16string_view path, std::u16string_view name, const RegistryValue& value);
  bool setDword(RegistryRoot root, std::u16string_view path, std::u16string_view name, uint32_t value);
  // Writes REG_SZ with its terminator, as the phone's programs do.
  bool setString(RegistryRoot root, std::u16string_view path, std::u16string_view name, std::u16string_view text);
  // False when the value (or key) did not exist.
  bool removeValue(RegistryRoot root, std::u16string_view path, std::u16string_view name);
  bool removeKey(RegistryRoot root, std::u16string_view path);

  // ---- Import and export (the simulator's "reg import" and "reg export"). ---------
  // Merges a file's keys and values into the registry, with the syntax and the
  // error reporting of the hive. A file with a fault changes nothing. Keys it
  // creates are persistent, or volatile below a volatile key.
  std::optional<LoadError> importText(std::string_view bytes);
  std::optional<LoadError> importFile(const std::filesystem::path& file);

  // One key and everything below it.
  struct Subtree {
    RegistryRoot root = RegistryRoot::LocalMachine;
    std::u16string path;
  };
  // Parses a full key name such as "HKEY_LOCAL_MACHINE\SOFTWARE\KELO" (UTF-8).
  static std::optional<Subtree> parseKeyName(std::string_view fullName);

  // The text of the whole registry, or of one subtree (nothing when its key does
  // not exist), in the hive's format. Volatile keys are left out, as in the hive.
  std::optional<std::string> exportText(const std::optional<Subtree>& subtree = std::nullopt) const;

  struct ExportError {
    std::string message;
  };
  // Writes exportText() to a file, replacing it atomically.
  std::optional<ExportError> exportFile(const std::filesystem::path& file,
                                        const std::optional<Subtree>& subtree = std::nullopt) const;

 private:
  enum class UnderVolatile { Refuse, Inherit };

  RegStatus createLocked(const KeyRef& base, const std::vector<std::u16string_view>& parts, KeyLifetime lifetime,
                         UnderVolatile rule, KeyRef& out, Disposition* disposition);
  RegStatus setValueLocked(Key& key, std::u16string_view name, uint32_t type, const uint8_t* data, size_t size);
  RegStatus deleteValueLocked(Key& key, std::u16string_view name);
  void deleteLocked(const KeyRef& key);
  void resetLocked();
  void applyLocked(const std::vector<regtext::Operation>& operations);
  void writeLocked(regtext::Writer& writer, RegistryRoot root, const Key& key,
                   std::vector<std::u16string_view>& path) const;
  void changed(const Key& key);

  const std::filesystem::path hiveFile_;
  const std::filesystem::path temporaryFile_;

  std::mutex saveMutex_;      // one save at a time; taken before mutex_
  mutable std::mutex mutex_;  // the tree and the counters below
  KeyRef roots_[kRegistryRootCount];
  uint64_t changes_ = 0;       // changes to persistent keys so far
  uint64_t savedChanges_ = 0;  // ... of which the hive file holds
  bool loadFailed_ = false;
  std::string lastSaveError_;
};

}  // namespace kelo
