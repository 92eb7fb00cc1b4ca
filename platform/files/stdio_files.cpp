// _wfopen and _wremove: C streams over the phone's files. A stream is a glibc
// cookie stream over a FileObject, so it follows the sharing rules, counts its
// writes against the volume's free space and fails once the card it is on is
// taken out, like a file handle.
#include "fileapi.h"

#include <cerrno>
#include <cstdio>
#include <limits>
#include <memory>

#include "files/api_support.h"
#include "files/file_object.h"
#include "files/file_system.h"

using kelo::files_api::setLastError;

namespace {

int errnoFromError(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_WRITE_PROTECT: return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
    case ERROR_NEGATIVE_SEEK: return EINVAL;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_DISK_FULL: return ENOSPC;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY: return ENOMEM;
    case ERROR_DEVICE_REMOVED:
    case ERROR_NOT_READY: return ENODEV;
    default: return EIO;
  }
}

struct Cookie {
  std::shared_ptr<kelo::FileObject> file;
};

// The largest piece handed to one FileObject call.
constexpr size_t kChunk = 1u << 30;

ssize_t cookieRead(void* cookie, char* buffer, size_t size) {
  DWORD done = 0;
  const DWORD error = static_cast<Cookie*>(cookie)->file->read(buffer, static_cast<DWORD>(std::min(size, kChunk)), done);
  if (error) {
    errno = errnoFromError(error);
    return -1;
  }
  return static_cast<ssize_t>(done);
}

// A cookie stream's write reports failure as 0 bytes written, with errno set.
ssize_t cookieWrite(void* cookie, const char* buffer, size_t size) {
  DWORD done = 0;
  const DWORD error =
      static_cast<Cookie*>(cookie)->file->write(buffer, static_cast<DWORD>(std::min(size, kChunk)), done);
  if (error) {
    errno = errnoFromError(error);
    return 0;
  }
  return static_cast<ssize_t>(done);
}

int cookieSeek(void* cookie, off64_t* offset, int whence) {
  DWORD method = FILE_BEGIN;
  if (whence == SEEK_CUR) method = FILE_CURRENT;
  if (whence == SEEK_END) method = FILE_END;
  auto position = static_cast<Cookie*>(cookie)->file->seek(*offset, method);
  if (!position) {
    errno = errnoFromError(position.error());
    return -1;
  }
  *offset = static_cast<off64_t>(*position);
  return 0;
}

int cookieClose(void* cookie) {
  delete static_cast<Cookie*>(cookie);
  return 0;
}

struct Mode {
  kelo::OpenRequest request;
  const char* streamMode = "r";  // what the cookie stream allows: reading, writing or both
};

// fopen's modes: r, w or a, then any of "+", "b", "t" (no text translation
// happens) and "x" (with w: the file must not exist).
bool parseMode(const WCHAR* text, Mode& mode) {
  if (!text) return false;
  const WCHAR base = *text;
  if (base != u'r' && base != u'w' && base != u'a') return false;
  bool plus = false, exclusive = false;
  for (const WCHAR* c = text + 1; *c; ++c) {
    if (*c == u'+') {
      plus = true;
    } else if (*c == u'x') {
      exclusive = true;
    } else if (*c != u'b' && *c != u't') {
      return false;
    }
  }
  if (exclusive && base != u'w') return false;
  kelo::OpenRequest& request = mode.request;
  // What the phone's C runtime lets other openers do.
  request.share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  switch (base) {
    case u'r':
      request.access = GENERIC_READ | (plus ? GENERIC_WRITE : 0);
      request.disposition = OPEN_EXISTING;
      break;
    case u'w':
      request.access = GENERIC_WRITE | (plus ? GENERIC_READ : 0);
      request.disposition = exclusive ? CREATE_NEW : CREATE_ALWAYS;
      break;
    default:
      request.access = GENERIC_WRITE | (plus ? GENERIC_READ : 0);
      request.disposition = OPEN_ALWAYS;
      request.append = true;
      break;
  }
  mode.streamMode = plus ? "r+" : (base == u'r' ? "r" : "w");
  return true;
}

}  // namespace

KELO_API FILE* _wfopen(const WCHAR* path, const WCHAR* mode) {
  Mode parsed;
  kelo::FileSystem* files = kelo::files_api::fileSystem();
  if (!files) {
    errno = ENODEV;
    return nullptr;
  }
  if (!path || !parseMode(mode, parsed)) {
    setLastError(ERROR_INVALID_PARAMETER);
    errno = EINVAL;
    return nullptr;
  }
  auto opened = files->openFile(path, parsed.request);
  if (!opened) {
    setLastError(opened.error());
    errno = errnoFromError(opened.error());
    return nullptr;
  }
  auto* cookie = new Cookie{std::move(opened->file)};
  const cookie_io_functions_t functions{cookieRead, cookieWrite, cookieSeek, cookieClose};
  FILE* stream = ::fopencookie(cookie, parsed.streamMode, functions);
  if (!stream) {
    const int error = errno;
    delete cookie;
    setLastError(ERROR_NOT_ENOUGH_MEMORY);
    errno = error;
  }
  return stream;
}

KELO_API int _wremove(const WCHAR* path) {
  kelo::FileSystem* files = kelo::files_api::fileSystem();
  if (!files) {
    errno = ENODEV;
    return -1;
  }
  if (!path) {
    setLastError(ERROR_INVALID_PARAMETER);
    errno = EINVAL;
    return -1;
  }
  if (DWORD error = files->deleteFile(path)) {
    setLastError(error);
    errno = errnoFromError(error);
    return -1;
  }
  return 0;
}
