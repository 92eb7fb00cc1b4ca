/*
 * Steps through a fixed list of matches under a lock, one entry per call.
 */
#include "files/find_object.h"

namespace kelo {

FindObject::FindObject(std::vector<WIN32_FIND_DATAW> entries, std::shared_ptr<Volume> volume, uint64_t generation)
    : entries_(std::move(entries)), volume_(std::move(volume)), generation_(generation) {}

DWORD FindObject::next(WIN32_FIND_DATAW& entry) {
  std::lock_guard lock(mutex_);
  // Checked first, so a removed card is reported even after the last entry.
  if (!volume_->isCurrent(generation_)) return ERROR_DEVICE_REMOVED;
  if (next_ >= entries_.size()) return ERROR_NO_MORE_FILES;
  entry = entries_[next_++];
  return ERROR_SUCCESS;
}

}  // namespace kelo
