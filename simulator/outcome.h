// The result of a simulator action: done, or failed with a message for the user.
#pragma once

#include <string>
#include <utility>

namespace kelo::sim {

class [[nodiscard]] Outcome {
 public:
  static Outcome done() { return Outcome(); }
  static Outcome failed(std::string message) {
    Outcome outcome;
    outcome.failed_ = true;
    outcome.message_ = std::move(message);
    return outcome;
  }

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& message() const { return message_; }

 private:
  Outcome() = default;
  bool failed_ = false;
  std::string message_;
};

}  // namespace kelo::sim
