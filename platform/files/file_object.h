// An open file: what a file handle of CreateFileW stands for, and what a stdio
// stream of _wfopen reads and writes through. Closing the handle (the handle
// table dropping its reference) releases the host descriptor and the file's
// entry in the share table, so CloseHandle needs nothing of this area.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "files/file_result.h"
#include "files/share_table.h"
#include "files/volume.h"
#include "kernel/handle_table.h"

namespace kelo {

class FileObject final : public KernelObject, public VolumeClient {
 public:
  struct Setup {
    int fd = -1;                // owned from now on
    DWORD access = 0;           // AccessBits
    bool append = false;        // every write goes to the end (stdio "a" modes)
    std::shared_ptr<Volume> volume;
    uint64_t generation = 0;    // of the volume's mount the file lives on
    std::shared_ptr<ShareTable> shares;
    uint64_t shareTicket = 0;
    std::filesystem::path host;
    std::u16string phonePath;
  };
  explicit FileObject(Setup setup);
  ~FileObject() override;
  FileObject(const FileObject&) = delete;
  FileObject& operator=(const FileObject&) = delete;

  // Each call is atomic with respect to the others on this object. Once the
  // volume is removed they fail with ERROR_DEVICE_REMOVED.
  DWORD read(void* buffer, DWORD size, DWORD& done);
  // Writes all of the buffer or, when the volume's free space cannot hold what
  // the write adds, nothing (ERROR_DISK_FULL).
  DWORD write(const void* buffer, DWORD size, DWORD& done);
  // method is FILE_BEGIN, FILE_CURRENT or FILE_END; the new position. A
  // position past limit fails with ERROR_INVALID_PARAMETER and leaves it as it was.
  FileResult<uint64_t> seek(int64_t distance, DWORD method, uint64_t limit = INT64_MAX);
  // Cuts or extends the file at the current position.
  DWORD setEndOfFile();
  FileResult<uint64_t> size();
  DWORD flush();
  struct Times {
    int64_t creation = 0, lastAccess = 0, lastWrite = 0;  // FILETIME values
  };
  FileResult<Times> times();
  // Null leaves a time as it is.
  DWORD setTimes(const int64_t* lastAccess, const int64_t* lastWrite);

  DWORD access() const { return access_; }
  const std::u16string& phonePath() const { return phonePath_; }

  void volumeRemoved() override;

 private:
  DWORD usable() const;  // mutex_ held

  mutable std::mutex mutex_;
  int fd_;
  uint64_t position_ = 0;
  const DWORD access_;
  const bool append_;
  const std::shared_ptr<Volume> volume_;
  const uint64_t generation_;
  const std::shared_ptr<ShareTable> shares_;
  const uint64_t shareTicket_;
  const std::filesystem::path host_;
  const std::u16string phonePath_;
};

}  // namespace kelo
