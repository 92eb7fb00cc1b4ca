/*
 * Moves a card in and out in short locked steps on mutex_, with the slot calls and notifications
 * made between them. changeMutex_ is held across the whole change, so the slot and the listeners
 * see changes in order. Both may call inserted() and contents(), but must not call insert, remove
 * or connect on the same thread, as changeMutex_ is not recursive.
 */
#include "hardware/storage_card.h"

namespace kelo::hw {

StorageCard::Result StorageCard::insert(const std::filesystem::path& contents) {
  std::lock_guard change(changeMutex_);
  std::shared_ptr<CardSlot> slot;
  {
    std::lock_guard lock(mutex_);
    if (contents_) return {Outcome::AlreadyIn};
    slot = slot_;
  }
  if (slot) {
    if (const uint32_t error = slot->mount(contents)) return {Outcome::Refused, error};
  }
  {
    // Recorded after the mount succeeded, so a refused card never shows as inserted.
    std::lock_guard lock(mutex_);
    contents_ = contents;
  }
  listeners_.notify(CardEvent{CardEvent::Kind::Inserted, contents});
  return {};
}

StorageCard::Result StorageCard::remove() {
  std::lock_guard change(changeMutex_);
  std::filesystem::path contents;
  std::shared_ptr<CardSlot> slot;
  {
    std::lock_guard lock(mutex_);
    if (!contents_) return {Outcome::NotIn};
    contents = *contents_;
    // Cleared before the unmount, so the card is out even when the slot reports an error.
    contents_.reset();
    slot = slot_;
  }
  Result result;
  if (slot) result.error = slot->unmount();
  listeners_.notify(CardEvent{CardEvent::Kind::Removed, contents});
  return result;
}

bool StorageCard::inserted() const {
  std::lock_guard lock(mutex_);
  return contents_.has_value();
}

std::optional<std::filesystem::path> StorageCard::contents() const {
  std::lock_guard lock(mutex_);
  return contents_;
}

StorageCard::Result StorageCard::connect(std::shared_ptr<CardSlot> slot) {
  std::lock_guard change(changeMutex_);
  std::optional<std::filesystem::path> contents;
  {
    std::lock_guard lock(mutex_);
    slot_ = slot;
    contents = contents_;
  }
  if (!slot || !contents) return {};
  if (const uint32_t error = slot->mount(*contents)) {
    {
      std::lock_guard lock(mutex_);
      contents_.reset();
    }
    listeners_.notify(CardEvent{CardEvent::Kind::Removed, *contents});
    return {Outcome::Refused, error};
  }
  return {};
}

}  // namespace kelo::hw
