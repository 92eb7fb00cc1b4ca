// The file calls of fileapi.h: argument checks and last errors over FileSystem,
// FileObject and the stream devices.
#include "fileapi.h"

#include <limits>
#include <span>

#include "files/api_support.h"
#include "files/file_object.h"
#include "files/file_system.h"
#include "files/phone_path.h"
#include "files/stream_device.h"
#include "kernel/handle_table.h"

using kelo::files_api::fail;
using kelo::files_api::setLastError;

namespace {

// Turns an error code into the BOOL the call returns. Success leaves the last error as it was.
BOOL result(DWORD error) {
  if (error != ERROR_SUCCESS) return fail(error, FALSE);
  return TRUE;
}

// Null means the last error is already set: by handles() on a thread without a phone, or here when
// the handle yields no FileObject. Callers can return their failure value at once.
std::shared_ptr<kelo::FileObject> fileOf(HANDLE handle) {
  kelo::HandleTable* handles = kelo::files_api::handles();
  if (!handles) return nullptr;
  auto file = handles->getAs<kelo::FileObject>(handle);
  if (!file) setLastError(ERROR_INVALID_HANDLE);
  return file;
}

}  // namespace

// Opens a stream device or a file, chosen by the name alone, and puts the resulting object into
// the handle table. The security attributes and the template handle are ignored.
KELO_API HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode, LPSECURITY_ATTRIBUTES,
                            DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, HANDLE) {
  kelo::FileSystem* files = kelo::files_api::fileSystem();
  if (!files) return INVALID_HANDLE_VALUE;
  if (!lpFileName) return fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
  const std::u16string_view name(lpFileName);
  std::shared_ptr<kelo::KernelObject> object;
  bool existed = false;
  if (kelo::isStreamDeviceName(name)) {
    // The device open below is not given the disposition, so its range is checked here. For files
    // it travels in the request.
    if (dwCreationDisposition < CREATE_NEW || dwCreationDisposition > TRUNCATE_EXISTING) {
      return fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
    }
    auto device = files->devices().open(name, dwDesiredAccess, dwShareMode);
    if (!device) return fail(device.error(), INVALID_HANDLE_VALUE);
    object = std::move(*device);
  } else {
    // Both flags are only logged: the open goes on, and they still reach openFile() in
    // flagsAndAttributes.
    if (dwFlagsAndAttributes & FILE_FLAG_OVERLAPPED) kelo::files_api::logUnsupported("CreateFileW", "FILE_FLAG_OVERLAPPED");
    if (dwFlagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) {
      kelo::files_api::logUnsupported("CreateFileW", "FILE_FLAG_DELETE_ON_CLOSE");
    }
    kelo::OpenRequest request;
    request.access = dwDesiredAccess;
    request.share = dwShareMode;
    request.disposition = dwCreationDisposition;
    request.flagsAndAttributes = dwFlagsAndAttributes;
    auto opened = files->openFile(name, request);
    if (!opened) return fail(opened.error(), INVALID_HANDLE_VALUE);
    existed = opened->existed;
    object = std::move(opened->file);
  }
  // handles() needs no null check, because fileSystem() has already found this thread's phone.
  HANDLE handle = kelo::files_api::handles()->insert(std::move(object));
  // The last error is set on success too. OPEN_ALWAYS on a file that was there returns a good
  // handle with ERROR_ALREADY_EXISTS, while OPEN_EXISTING gives ERROR_SUCCESS. For a device,
  // existed stays false.
  const bool reportsExisting =
      existed && (dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == OPEN_ALWAYS);
  setLastError(reportsExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

// Reads from whichever kind of object the handle holds. The count is zeroed before the checks, so
// an early failure still leaves it defined. Overlapped requests are refused, and a null buffer is
// accepted only with a length of zero.
KELO_API BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                       LPOVERLAPPED lpOverlapped) {
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = 0;
  kelo::HandleTable* handles = kelo::files_api::handles();
  if (!handles) return FALSE;
  if (lpOverlapped || (!lpBuffer && nNumberOfBytesToRead)) return fail(ERROR_INVALID_PARAMETER, FALSE);
  auto object = handles->get(hFile);
  // This stays the result when the object is neither a file nor a device, or when there is none,
  // since both casts then give null.
  DWORD error = ERROR_INVALID_HANDLE;
  DWORD done = 0;
  if (auto file = std::dynamic_pointer_cast<kelo::FileObject>(object)) {
    error = file->read(lpBuffer, nNumberOfBytesToRead, done);
  } else if (auto device = std::dynamic_pointer_cast<kelo::DeviceObject>(object)) {
    size_t moved = 0;
    error = device->open().read({static_cast<std::byte*>(lpBuffer), nNumberOfBytesToRead}, moved);
    // The device's own count is capped at the requested size, so the caller is never told of more
    // bytes than its buffer holds.
    done = static_cast<DWORD>(std::min<size_t>(moved, nNumberOfBytesToRead));
  }
  // Stored on failure as well, so bytes a device moved before its error are still reported.
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = done;
  return result(error);
}

// The mirror of ReadFile, with the same checks, the same choice between file and device, and the
// same cap on the device's count.
KELO_API BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
                        LPOVERLAPPED lpOverlapped) {
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = 0;
  kelo::HandleTable* handles = kelo::files_api::handles();
  if (!handles) return FALSE;
  if (lpOverlapped || (!lpBuffer && nNumberOfBytesToWrite)) return fail(ERROR_INVALID_PARAMETER, FALSE);
  auto object = handles->get(hFile);
  DWORD error = ERROR_INVALID_HANDLE;
  DWORD done = 0;
  if (auto file = std::dynamic_pointer_cast<kelo::FileObject>(object)) {
    error = file->write(lpBuffer, nNumberOfBytesToWrite, done);
  } else if (auto device = std::dynamic_pointer_cast<kelo::DeviceObject>(object)) {
    size_t moved = 0;
    error = device->open().write({static_cast<const std::byte*>(lpBuffer), nNumberOfBytesToWrite}, moved);
    done = static_cast<DWORD>(std::min<size_t>(moved, nNumberOfBytesToWrite));
  }
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = done;
  return result(error);
}

// Moves the file position by a signed 64-bit distance, or a 32-bit one when no high part is given.
// The high part is both input and output, and is overwritten only when the seek succeeds.
KELO_API DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod) {
  auto file = fileOf(hFile);
  if (!file) return INVALID_SET_FILE_POINTER;
  int64_t distance = lDistanceToMove;
  uint64_t limit = std::numeric_limits<int64_t>::max();
  if (lpDistanceToMoveHigh) {
    // Both halves pass through uint32_t so that a negative low half does not spread its sign over
    // the high one. High 1 with low 0 gives 4294967296; high -1 with low -10 gives -10.
    distance = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*lpDistanceToMoveHigh)) << 32) |
                                    static_cast<uint32_t>(lDistanceToMove));
  } else {
    // Without the high part the new position must fit the 32-bit result (less
    // the value that means failure).
    limit = 0xFFFFFFFEu;
  }
  auto position = file->seek(distance, dwMoveMethod, limit);
  if (!position) return fail(position.error(), INVALID_SET_FILE_POINTER);
  if (lpDistanceToMoveHigh) *lpDistanceToMoveHigh = static_cast<LONG>(*position >> 32);
  // With a high part, a good position can have the low half 0xFFFFFFFF, the same as the failure
  // value. The cleared last error lets the caller tell them apart.
  setLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(*position & 0xFFFFFFFFu);
}

// Cuts or extends the file at this handle's current position, so a caller moves there with
// SetFilePointer first.
KELO_API BOOL SetEndOfFile(HANDLE hFile) {
  auto file = fileOf(hFile);
  if (!file) return FALSE;
  return result(file->setEndOfFile());
}

// Returns the low half of the size and stores the high half if asked. A file of 5368709120 bytes
// gives high 1 and low 0x40000000. A caller that passes no high pointer gets the low half alone,
// without an error.
KELO_API DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
  auto file = fileOf(hFile);
  if (!file) return INVALID_FILE_SIZE;
  auto size = file->size();
  if (!size) return fail(size.error(), INVALID_FILE_SIZE);
  if (lpFileSizeHigh) *lpFileSizeHigh = static_cast<DWORD>(*size >> 32);
  // Cleared for the same reason as in SetFilePointer: a low half of 0xFFFFFFFF equals
  // INVALID_FILE_SIZE.
  setLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(*size & 0xFFFFFFFFu);
}

// Needs a handle opened for writing; FileObject::flush() answers others with ERROR_ACCESS_DENIED.
KELO_API BOOL FlushFileBuffers(HANDLE hFile) {
  auto file = fileOf(hFile);
  if (!file) return FALSE;
  return result(file->flush());
}

// Fetches the three times in one go and stores those whose pointer is not null.
KELO_API BOOL GetFileTime(HANDLE hFile, LPFILETIME lpCreationTime, LPFILETIME lpLastAccessTime,
                          LPFILETIME lpLastWriteTime) {
  auto file = fileOf(hFile);
  if (!file) return FALSE;
  auto times = file->times();
  if (!times) return fail(times.error(), FALSE);
  // A FILETIME is a 64-bit count split into two 32-bit halves. The value goes through uint64_t so
  // that the shift works on plain bits.
  auto toFiletime = [](int64_t value) {
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(value) & 0xFFFFFFFFu);
    time.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(value) >> 32);
    return time;
  };
  if (lpCreationTime) *lpCreationTime = toFiletime(times->creation);
  if (lpLastAccessTime) *lpLastAccessTime = toFiletime(times->lastAccess);
  if (lpLastWriteTime) *lpLastWriteTime = toFiletime(times->lastWrite);
  return TRUE;
}

// Sets the last access and last write times. A request that includes a creation time is refused
// before anything is changed, so the other two times are not applied either.
KELO_API BOOL SetFileTime(HANDLE hFile, const FILETIME* lpCreationTime, const FILETIME* lpLastAccessTime,
                          const FILETIME* lpLastWriteTime) {
  auto file = fileOf(hFile);
  if (!file) return FALSE;
  if (lpCreationTime) {
    kelo::files_api::logUnsupported("SetFileTime", "setting the creation time");
    return fail(ERROR_NOT_SUPPORTED, FALSE);
  }
  auto value = [](const FILETIME* time) {
    return static_cast<int64_t>((static_cast<uint64_t>(time->dwHighDateTime) << 32) | time->dwLowDateTime);
  };
  // The zeros are only fillers. What tells setTimes() to leave a time alone is the null pointer
  // passed for it below.
  const int64_t access = lpLastAccessTime ? value(lpLastAccessTime) : 0;
  const int64_t write = lpLastWriteTime ? value(lpLastWriteTime) : 0;
  return result(file->setTimes(lpLastAccessTime ? &access : nullptr, lpLastWriteTime ? &write : nullptr));
}

// A null name is refused here, and the error code from FileSystem becomes the last error. The
// calls that follow, down to SetFileAttributesW, treat their names the same way.
KELO_API BOOL DeleteFileW(LPCWSTR lpFileName) {
  kelo::FileSystem* files = kelo::files_api::fileSystem();
  if (!files) return FALSE;
  if (!lpFileName) return fail(ERROR_INVALID_PARAMETER, FALSE);
  return result(files->deleteFile(lpFileName));
}

KELO_API BOOL MoveFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName) {
  kelo::FileSystem* files = kelo::files_api::fileSystem();
  if (!files) return FALSE;
  if (!lpExistingFileName || !lpNewFileName) return fail(ERROR_INVALID_PARAMETER, FALSE);
  return result(files->moveFile(lpExistingFileName, lpNewFileName));
}

// A nonzero bFailIfExists keeps an existing target and fails the call; zero lets the copy replace
// it.
KELO_API BOOL CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists) {
  kelo::FileSystem* files = kelo::files_api::fileSystem();
  if (!files) return FALSE;
  if (!lpExistingFileName || !lpNewFileName) return fail(ERROR_INVALID_PARAMETER, FALSE);
  return result(files->copyFile(lpExistingFileName, lpNewFileName,
                                bFailIfExists ? kelo::IfExists::Fail : kelo::IfExists::Replace));
}

// The security attributes are ignored.
KELO_API BOOL CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES) {
  kelo::FileSystem* files = kelo::files_api::fileSystem();
  if (!files) return FALSE;
  if (!lpPathName) return fail(ERROR_INVALID_PARAMETER, FALSE);
  return result(files->createDirectory(lpPathName));
}

KELO_API BOOL RemoveDirectoryW(LPCWSTR lpPathName) {
  kelo::FileSystem* files = kelo::files_api::fileSystem();
  if (!files) return FALSE;
  if (!lpPathName) return fail(ERROR_INVALID_PARAMETER, FALSE);
  return result(files->removeDirectory(lpPathName));
}

// Failure is told by INVALID_FILE_ATTRIBUTES, not by zero. On success the last error is left
// alone.
KELO_API DWORD GetFileAttributesW(LPCWSTR lpFileName) {
  kelo::FileSystem* files = kelo::files_api::fileSystem();
  if (!files) return INVALID_FILE_ATTRIBUTES;
  if (!lpFileName) return fail(ERROR_INVALID_PARAMETER, INVALID_FILE_ATTRIBUTES);
  auto attributes = files->attributes(lpFileName);
  if (!attributes) return fail(attributes.error(), INVALID_FILE_ATTRIBUTES);
  return *attributes;
}

KELO_API BOOL SetFileAttributesW(LPCWSTR lpFileName, DWORD dwFileAttributes) {
  kelo::FileSystem* files = kelo::files_api::fileSystem();
  if (!files) return FALSE;
  if (!lpFileName) return fail(ERROR_INVALID_PARAMETER, FALSE);
  return result(files->setAttributes(lpFileName, dwFileAttributes));
}

// Reports the space of the volume that holds the folder. Each output may be null and is then
// skipped, and none is written on failure.
KELO_API BOOL GetDiskFreeSpaceExW(LPCWSTR lpDirectoryName, PULARGE_INTEGER lpFreeBytesAvailableToCaller,
                                  PULARGE_INTEGER lpTotalNumberOfBytes, PULARGE_INTEGER lpTotalNumberOfFreeBytes) {
  kelo::FileSystem* files = kelo::files_api::fileSystem();
  if (!files) return FALSE;
  // A null folder name is allowed here, unlike in the other calls, and stands for the root.
  auto space = files->freeSpace(lpDirectoryName ? std::u16string_view(lpDirectoryName) : u"\\");
  if (!space) {
    // The argument names a folder, so a missing one is reported as a path not found. Other errors
    // pass through unchanged.
    return fail(space.error() == ERROR_FILE_NOT_FOUND ? DWORD{ERROR_PATH_NOT_FOUND} : space.error(), FALSE);
  }
  if (lpFreeBytesAvailableToCaller) lpFreeBytesAvailableToCaller->QuadPart = space->availableToCaller;
  if (lpTotalNumberOfBytes) lpTotalNumberOfBytes->QuadPart = space->total;
  if (lpTotalNumberOfFreeBytes) lpTotalNumberOfFreeBytes->QuadPart = space->free;
  return TRUE;
}

// Passes a control code and its buffers to a stream device. The overlapped argument is ignored,
// not refused as in ReadFile.
KELO_API BOOL DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize,
                              LPVOID lpOutBuffer, DWORD nOutBufferSize, LPDWORD lpBytesReturned, LPOVERLAPPED) {
  if (lpBytesReturned) *lpBytesReturned = 0;
  kelo::HandleTable* handles = kelo::files_api::handles();
  if (!handles) return FALSE;
  auto object = handles->get(hDevice);
  auto device = std::dynamic_pointer_cast<kelo::DeviceObject>(object);
  // A file handle is valid but takes no control codes, hence ERROR_INVALID_FUNCTION; any other
  // object, or none, is an invalid handle.
  if (!device) return fail(std::dynamic_pointer_cast<kelo::FileObject>(object) ? ERROR_INVALID_FUNCTION : ERROR_INVALID_HANDLE, FALSE);
  if ((!lpInBuffer && nInBufferSize) || (!lpOutBuffer && nOutBufferSize)) return fail(ERROR_INVALID_PARAMETER, FALSE);
  size_t returned = 0;
  const DWORD error = device->open().ioControl(
      dwIoControlCode, {static_cast<const std::byte*>(lpInBuffer), nInBufferSize},
      {static_cast<std::byte*>(lpOutBuffer), nOutBufferSize}, returned);
  // Capped at the output size: a device that names 12 bytes for an 8-byte buffer is reported as 8.
  if (lpBytesReturned) *lpBytesReturned = static_cast<DWORD>(std::min<size_t>(returned, nOutBufferSize));
  return result(error);
}
