// The storage card slot. A card is a host folder holding the card's files; the
// phone takes it through a CardSlot that the platform connects (it mounts the
// folder as the card's volume and tells the running programs).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "hardware/listeners.h"

namespace kelo::hw {

// What the phone does when a card goes in or out; both return 0 or the
// phone's error code. Called on the thread that moves the card, with no lock of
// the card held.
class CardSlot {
 public:
  virtual ~CardSlot() = default;
  virtual uint32_t mount(const std::filesystem::path& contents) = 0;
  virtual uint32_t unmount() = 0;
};

struct CardEvent {
  enum class Kind { Inserted, Removed };
  Kind kind;
  std::filesystem::path contents;
};

// Thread-safe. No card is in at boot.
class StorageCard {
 public:
  enum class Outcome {
    Done,
    AlreadyIn,  // insert while a card is in
    NotIn,      // remove while none is
    Refused,    // the phone could not mount the card; it stays out
  };
  struct Result {
    Outcome outcome = Outcome::Done;
    uint32_t error = 0;  // the slot's error code (also for a removal, which always happens)
    explicit operator bool() const { return outcome == Outcome::Done; }
  };

  // Without a connected slot the card only changes state.
  Result insert(const std::filesystem::path& contents);
  Result remove();
  bool inserted() const;
  std::optional<std::filesystem::path> contents() const;

  // The phone's slot; a card that is already in is mounted at once (and stays
  // out when that fails). Null disconnects.
  Result connect(std::shared_ptr<CardSlot> slot);

  // Called after each insertion and removal.
  Listeners<CardEvent>& listeners() { return listeners_; }

 private:
  std::mutex changeMutex_;    // one insertion or removal at a time; taken first
  mutable std::mutex mutex_;  // the fields below
  std::shared_ptr<CardSlot> slot_;
  std::optional<std::filesystem::path> contents_;
  Listeners<CardEvent> listeners_;
};

}  // namespace kelo::hw
