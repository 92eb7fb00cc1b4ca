/*
 * Keeps a volume's mount state, free-space quota and write fault, each under its own mutex. The
 * generation in a Mount ties later calls to that mount: attach and detach raise the counter, after
 * which track refuses the old number. detach hands the clients still alive to its caller and does
 * not notify them itself.
 */
#include "files/volume.h"

#include <algorithm>

namespace kelo {

bool SpaceLock::charge(uint64_t bytes) {
  if (!limited() || bytes == 0) return true;
  if (**freeBytes_ < bytes) return false;
  **freeBytes_ -= bytes;
  return true;
}

void SpaceLock::credit(uint64_t bytes) {
  if (!limited()) return;
  // Stops the sum from wrapping: with room for 10 more, a credit of 25 adds 10.
  const uint64_t room = UINT64_MAX - **freeBytes_;
  **freeBytes_ += std::min(bytes, room);
}

std::optional<Volume::Mount> Volume::mount() const {
  std::lock_guard lock(mutex_);
  if (!mounted_) return std::nullopt;
  return Mount{root_, generation_.load(std::memory_order_relaxed), attributes_};
}

void Volume::attach(const std::filesystem::path& root) {
  // Built before locking, so the mutex is not held meanwhile.
  auto attributes = std::make_shared<AttributeStore>(root);
  std::lock_guard lock(mutex_);
  root_ = root;
  attributes_ = std::move(attributes);
  mounted_ = true;
  generation_.fetch_add(1, std::memory_order_acq_rel);
}

std::vector<std::shared_ptr<VolumeClient>> Volume::detach() {
  std::vector<std::weak_ptr<VolumeClient>> clients;
  {
    std::lock_guard lock(mutex_);
    if (!mounted_) return {};
    mounted_ = false;
    attributes_.reset();
    generation_.fetch_add(1, std::memory_order_acq_rel);
    // Emptying the list under the lock lets the weak pointers be resolved after it is released.
    clients.swap(clients_);
  }
  std::vector<std::shared_ptr<VolumeClient>> alive;
  for (auto& weak : clients) {
    if (auto client = weak.lock()) alive.push_back(std::move(client));
  }
  return alive;
}

bool Volume::track(uint64_t generation, std::weak_ptr<VolumeClient> client) {
  std::lock_guard lock(mutex_);
  if (!mounted_ || generation_.load(std::memory_order_relaxed) != generation) return false;
  // Drop the entries of closed objects now and then, so the list stays as long
  // as what is open.
  if (clients_.size() >= 64 && clients_.size() % 64 == 0) {
    // Runs at sizes 64, 128 and so on; if all 64 are alive, the next sweep waits for 128.
    std::erase_if(clients_, [](const std::weak_ptr<VolumeClient>& weak) { return weak.expired(); });
  }
  clients_.push_back(std::move(client));
  return true;
}

void Volume::setFreeBytes(std::optional<uint64_t> bytes) {
  std::lock_guard lock(spaceMutex_);
  freeBytes_ = bytes;
}

std::optional<uint64_t> Volume::freeBytesQuota() const {
  std::lock_guard lock(spaceMutex_);
  return freeBytes_;
}

void Volume::failWrites(std::optional<uint64_t> afterBytes) {
  std::lock_guard lock(faultMutex_);
  writesBeforeFault_ = afterBytes;
}

bool Volume::takeWrite(uint64_t bytes) {
  std::lock_guard lock(faultMutex_);
  if (!writesBeforeFault_) return true;
  // With 100 left, a write of 60 leaves 40; one of 50 then fails and sets 0, so a later write of
  // 10 fails too.
  if (*writesBeforeFault_ < bytes) {
    writesBeforeFault_ = 0;  // the medium has failed: so does every write after
    return false;
  }
  *writesBeforeFault_ -= bytes;
  return true;
}

SpaceLock Volume::lockSpace() {
  std::unique_lock lock(spaceMutex_);
  // Releasing the mutex makes limited() false, so charge and credit never touch the empty quota.
  if (!freeBytes_) lock.unlock();
  return SpaceLock(std::move(lock), &freeBytes_);
}

}  // namespace kelo
