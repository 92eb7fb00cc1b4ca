// A list of callbacks that a simulated device calls after its state changed.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace kelo::hw {

// Thread-safe. Listeners run on the thread that made the change, after the
// device has released its own lock, so they may read the device or change it
// again. A listener removed while another thread is calling it may still be
// running when remove() returns; callers whose state a listener reaches keep
// that state alive by shared ownership.
template <class... Args>
class Listeners {
 public:
  using Callback = std::function<void(Args...)>;

  int add(Callback callback) {
    std::lock_guard lock(mutex_);
    const int id = nextId_++;
    callbacks_.emplace(id, std::move(callback));
    return id;
  }

  void remove(int id) {
    std::lock_guard lock(mutex_);
    callbacks_.erase(id);
  }

  // Calls every listener in the order they were added.
  void notify(const Args&... args) const {
    std::vector<Callback> snapshot;
    {
      std::lock_guard lock(mutex_);
      snapshot.reserve(callbacks_.size());
      for (const auto& [id, callback] : callbacks_) snapshot.push_back(callback);
    }
    for (const auto& callback : snapshot) callback(args...);
  }

 private:
  mutable std::mutex mutex_;
  std::map<int, Callback> callbacks_;
  int nextId_ = 1;
};

}  // namespace kelo::hw
