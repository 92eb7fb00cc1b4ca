// The storage card slot: insertion and removal through the phone's slot, a card
// the phone refuses, and a slot connected while a card is in.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hardware/storage_card.h"

namespace kelo::hw {
namespace {

// Records what the phone was asked; refuses mounts while `refuse` is set.
struct RecordingSlot : CardSlot {
  uint32_t mount(const std::filesystem::path& contents) override {
    calls.push_back("mount " + contents.string());
    return refuse;
  }
  uint32_t unmount() override {
    calls.push_back("unmount");
    return 0;
  }
  std::vector<std::string> calls;
  uint32_t refuse = 0;
};

class CardSlotTest : public ::testing::Test {
 protected:
  CardSlotTest() {
    card_.listeners().add([this](const CardEvent& event) {
      events_.push_back((event.kind == CardEvent::Kind::Inserted ? "in " : "out ") + event.contents.string());
    });
  }
  StorageCard card_;
  std::shared_ptr<RecordingSlot> slot_ = std::make_shared<RecordingSlot>();
  std::vector<std::string> events_;
};

TEST_F(CardSlotTest, InsertAndRemoveGoThroughTheSlotThenTheListeners) {
  ASSERT_TRUE(card_.connect(slot_));
  ASSERT_TRUE(card_.insert("/cards/a"));
  EXPECT_TRUE(card_.inserted());
  EXPECT_EQ(card_.contents(), std::filesystem::path("/cards/a"));
  EXPECT_EQ(card_.insert("/cards/b").outcome, StorageCard::Outcome::AlreadyIn);
  ASSERT_TRUE(card_.remove());
  EXPECT_EQ(card_.remove().outcome, StorageCard::Outcome::NotIn);
  EXPECT_EQ(slot_->calls, (std::vector<std::string>{"mount /cards/a", "unmount"}));
  EXPECT_EQ(events_, (std::vector<std::string>{"in /cards/a", "out /cards/a"}));
}

TEST_F(CardSlotTest, ACardThePhoneRefusesStaysOut) {
  card_.connect(slot_);
  slot_->refuse = 5;
  const auto result = card_.insert("/cards/bad");
  EXPECT_EQ(result.outcome, StorageCard::Outcome::Refused);
  EXPECT_EQ(result.error, 5u);
  EXPECT_FALSE(card_.inserted());
  EXPECT_TRUE(events_.empty());
}

TEST_F(CardSlotTest, ConnectingMountsACardThatIsAlreadyIn) {
  ASSERT_TRUE(card_.insert("/cards/early"));  // no slot yet: state only
  ASSERT_TRUE(card_.connect(slot_));
  EXPECT_EQ(slot_->calls, (std::vector<std::string>{"mount /cards/early"}));

  // The same with a phone that refuses it: the card comes out.
  StorageCard other;
  ASSERT_TRUE(other.insert("/cards/late"));
  auto refusing = std::make_shared<RecordingSlot>();
  refusing->refuse = 1;
  EXPECT_EQ(other.connect(refusing).outcome, StorageCard::Outcome::Refused);
  EXPECT_FALSE(other.inserted());
}

TEST_F(CardSlotTest, WithoutASlotTheCardOnlyChangesState) {
  ASSERT_TRUE(card_.insert("/cards/a"));
  card_.connect(slot_);
  card_.connect(nullptr);
  ASSERT_TRUE(card_.remove());
  EXPECT_EQ(slot_->calls, (std::vector<std::string>{"mount /cards/a"}));
  EXPECT_EQ(events_, (std::vector<std::string>{"in /cards/a", "out /cards/a"}));
}

}  // namespace
}  // namespace kelo::hw
