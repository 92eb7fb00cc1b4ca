// The result of an internal file-system call: a value, or the platform error code
// (ERROR_*) that the API layer hands to SetLastError.
#pragma once

#include <cassert>
#include <optional>
#include <type_traits>
#include <utility>

#include "winerror.h"

namespace kelo {

// A failure carrying its error code; converts to any FileResult.
struct FileError {
  DWORD code;
};

template <class T>
class [[nodiscard]] FileResult {
 public:
  // From anything a T can be made of, so that a derived unique_ptr or a string
  // literal converts in a return statement.
  template <class U = T>
    requires(std::is_constructible_v<T, U &&> && !std::is_same_v<std::remove_cvref_t<U>, FileError> &&
             !std::is_same_v<std::remove_cvref_t<U>, FileResult>)
  FileResult(U&& value) : value_(std::forward<U>(value)) {}  // NOLINT(google-explicit-constructor)
  FileResult(FileError error) : error_(error.code) { assert(error.code != ERROR_SUCCESS); }  // NOLINT

  explicit operator bool() const { return value_.has_value(); }
  DWORD error() const { return error_; }

  T& value() { return *value_; }
  const T& value() const { return *value_; }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }

 private:
  std::optional<T> value_;
  DWORD error_ = ERROR_SUCCESS;
};

}  // namespace kelo
