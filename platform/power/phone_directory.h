// Per-phone objects of areas that the Phone does not own (yet): each is made at
// the first look-up for a phone and found by the later ones.
//
// A phone is recognised by its address together with its kernel's scheduler, so
// a phone booted at the address of one that is gone gets an object of its own.
// The object of a phone that is gone is destroyed at a later look-up, once that
// phone's scheduler has gone too or its address has been reused; its destructor
// must therefore not reach the phone.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "kernel/kernel.h"
#include "phone/phone.h"

namespace kelo {

template <class T>
class PhoneDirectory {
 public:
  // make(Phone&) returns a std::unique_ptr<T>. It runs with the directory's lock
  // held, so it must not look up this directory again.
  template <class Make>
  T& of(Phone& phone, Make&& make) {
    const std::shared_ptr<Scheduler> scheduler = phone.kernel().sharedScheduler();
    std::vector<std::unique_ptr<T>> stale;
    std::lock_guard lock(mutex_);
    T* found = nullptr;
    for (auto it = entries_.begin(); it != entries_.end();) {
      const bool same = it->phone == &phone && sameOwner(it->scheduler, scheduler);
      if (same) found = it->object.get();
      if (!same && (it->scheduler.expired() || it->phone == &phone)) {
        stale.push_back(std::move(it->object));
        it = entries_.erase(it);
        continue;
      }
      ++it;
    }
    if (!found) {
      entries_.push_back({&phone, scheduler, make(phone)});
      found = entries_.back().object.get();
    }
    return *found;
  }

  // The object of a phone, or null when none has been made.
  T* find(Phone* phone) {
    if (!phone) return nullptr;
    const std::shared_ptr<Scheduler> scheduler = phone->kernel().sharedScheduler();
    std::lock_guard lock(mutex_);
    for (auto& entry : entries_)
      if (entry.phone == phone && sameOwner(entry.scheduler, scheduler)) return entry.object.get();
    return nullptr;
  }

 private:
  static bool sameOwner(const std::weak_ptr<Scheduler>& a, const std::shared_ptr<Scheduler>& b) {
    return !a.owner_before(b) && !b.owner_before(a);
  }

  struct Entry {
    const Phone* phone;
    std::weak_ptr<Scheduler> scheduler;
    std::unique_ptr<T> object;
  };
  std::mutex mutex_;
  std::vector<Entry> entries_;
};

}  // namespace kelo
