// A search of FindFirstFileW: the entries that matched, taken when the search
// began, handed out one by one by FindNextFileW. A search of the storage card
// ends with ERROR_DEVICE_REMOVED once the card is taken out.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "fileapi.h"
#include "files/volume.h"
#include "kernel/handle_table.h"
#include "winerror.h"

namespace kelo {

class FindObject final : public KernelObject {
 public:
  // entries is not empty; the first is the one FindFirstFileW returns.
  FindObject(std::vector<WIN32_FIND_DATAW> entries, std::shared_ptr<Volume> volume, uint64_t generation);

  const WIN32_FIND_DATAW& first() const { return entries_.front(); }
  // The next entry, or ERROR_NO_MORE_FILES after the last.
  DWORD next(WIN32_FIND_DATAW& entry);

 private:
  std::mutex mutex_;
  const std::vector<WIN32_FIND_DATAW> entries_;
  size_t next_ = 1;
  const std::shared_ptr<Volume> volume_;
  const uint64_t generation_;
};

}  // namespace kelo
