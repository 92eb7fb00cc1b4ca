// A volume of the phone: main memory (the device root) or the storage card. The
// file system, its open files and its find handles share it, so a file closed
// after the file system has gone still finds its volume.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "files/attribute_store.h"
#include "windef.h"

namespace kelo {

enum class VolumeId { Main, Card };

// Something open on a volume that must let go of the host when the volume is
// removed (an open file gives up its host descriptor).
class VolumeClient {
 public:
  virtual ~VolumeClient() = default;
  // Called once, on the thread that unmounts, with no file-system lock held.
  virtual void volumeRemoved() = 0;
};

// Free space accounting of one volume while a quota is set. Holding a SpaceLock
// serialises the size changes of the volume, so that what a write adds is
// measured and charged exactly. Without a quota it holds nothing and every
// charge succeeds.
class SpaceLock {
 public:
  SpaceLock(SpaceLock&&) = default;
  ~SpaceLock() = default;

  bool limited() const { return lock_.owns_lock(); }
  // Takes bytes from the free space; false (and nothing taken) when they do not fit.
  bool charge(uint64_t bytes);
  void credit(uint64_t bytes);

 private:
  friend class Volume;
  SpaceLock(std::unique_lock<std::mutex> lock, std::optional<uint64_t>* freeBytes)
      : lock_(std::move(lock)), freeBytes_(freeBytes) {}
  std::unique_lock<std::mutex> lock_;
  std::optional<uint64_t>* freeBytes_;
};

class Volume {
 public:
  explicit Volume(VolumeId id) : id_(id) {}
  Volume(const Volume&) = delete;
  Volume& operator=(const Volume&) = delete;

  VolumeId id() const { return id_; }

  struct Mount {
    std::filesystem::path root;  // the host folder
    uint64_t generation = 0;     // changes at every mount and unmount
    std::shared_ptr<AttributeStore> attributes;
  };
  // The current mount; nothing while the volume is not mounted.
  std::optional<Mount> mount() const;
  // Whether a mount of this generation is still the current one.
  bool isCurrent(uint64_t generation) const { return generation_.load(std::memory_order_acquire) == generation; }

  void attach(const std::filesystem::path& root);
  // Unmounts and hands back what was open on the old mount, for the caller to
  // cut off (outside every lock, see VolumeClient).
  std::vector<std::shared_ptr<VolumeClient>> detach();

  // Registers an open object on the mount of the given generation; false when
  // that mount has gone meanwhile.
  bool track(uint64_t generation, std::weak_ptr<VolumeClient> client);

  void setFreeBytes(std::optional<uint64_t> bytes);
  std::optional<uint64_t> freeBytesQuota() const;
  SpaceLock lockSpace();

  // A failing medium: once afterBytes more bytes were written to the volume's
  // files, every write to them fails (nothing of it written) until the fault
  // is cleared (nothing).
  void failWrites(std::optional<uint64_t> afterBytes);
  // Whether a write of this many bytes reaches the medium.
  bool takeWrite(uint64_t bytes);

 private:
  const VolumeId id_;
  mutable std::mutex mutex_;  // mount state and clients
  std::filesystem::path root_;
  bool mounted_ = false;
  std::atomic<uint64_t> generation_{1};
  std::shared_ptr<AttributeStore> attributes_;
  std::vector<std::weak_ptr<VolumeClient>> clients_;

  mutable std::mutex spaceMutex_;  // innermost lock of the files area
  std::optional<uint64_t> freeBytes_;
  std::mutex faultMutex_;
  std::optional<uint64_t> writesBeforeFault_;
};

}  // namespace kelo
