// The battery and AC line: the default state, the readings that follow from
// the line and the level, and when listeners hear of a change.
#include <gtest/gtest.h>

#include <vector>

#include "hardware/power_supply.h"

namespace kelo::hw {
namespace {

TEST(PowerSupplyTest, BootsOnBatteryAtTheDefaultLevel) {
  PowerSupply supply;
  // read() hands back a snapshot of the line, the level and the values that follow from them, so
  // one call serves every check below.
  const BatteryReading reading = supply.read();
  EXPECT_EQ(reading.acLine, AcLine::Offline);
  EXPECT_EQ(reading.percent, PowerSupply::kDefaultPercent);
  EXPECT_FALSE(reading.charging);
  EXPECT_LT(reading.currentMilliamps, 0);
  // The product is taken before the division by 100; dividing the level first would truncate to 0
  // for any level below 100.
  EXPECT_EQ(reading.secondsLeft, reading.secondsWhenFull * PowerSupply::kDefaultPercent / 100);
}

TEST(PowerSupplyTest, ChargingFollowsTheLineAndTheLevel) {
  struct Case {
    AcLine line;
    int percent;
    bool charging;
  };
  const Case cases[] = {
      {AcLine::Offline, 50, false},
      {AcLine::Online, 50, true},
      {AcLine::Online, 100, false},  // full: on the mains without charging
      {AcLine::Offline, 0, false},
  };
  for (const Case& c : cases) {
    // A new supply for each row keeps the line and level of one case from leaking into the next.
    PowerSupply supply;
    supply.setAcLine(c.line);
    ASSERT_TRUE(supply.setPercent(c.percent));
    const BatteryReading reading = supply.read();
    EXPECT_EQ(reading.charging, c.charging) << c.percent;
    // The current's sign has to agree with the charging flag: at {Online, 100} the flag is false,
    // so the current may be zero or negative but not positive.
    EXPECT_EQ(reading.currentMilliamps > 0, c.charging) << c.percent;
    EXPECT_GT(reading.voltageMillivolts, 0u);
  }
}

TEST(PowerSupplyTest, ALevelOutsideTheRangeChangesNothing) {
  PowerSupply supply;
  int heard = 0;
  supply.listeners().add([&](const BatteryReading&) { ++heard; });
  // -1 and 101 sit right beside the accepted ends, 0 and 100, which the charging cases set
  // successfully.
  for (int bad : {-1, 101, 1000}) EXPECT_FALSE(supply.setPercent(bad)) << bad;
  EXPECT_EQ(supply.read().percent, PowerSupply::kDefaultPercent);
  EXPECT_EQ(heard, 0);
}

TEST(PowerSupplyTest, ListenersHearEachChangeOnceWithTheNewReading) {
  PowerSupply supply;
  std::vector<BatteryReading> heard;
  supply.listeners().add([&](const BatteryReading& reading) { heard.push_back(reading); });
  supply.setAcLine(AcLine::Online);
  supply.setAcLine(AcLine::Online);  // no change
  supply.setPercent(PowerSupply::kDefaultPercent);  // no change
  supply.setPercent(90);
  // Four calls make two changes, so two readings arrive; the assertion also guards the indexing
  // below.
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0].acLine, AcLine::Online);
  EXPECT_EQ(heard[0].percent, PowerSupply::kDefaultPercent);
  EXPECT_EQ(heard[1].percent, 90);
}

}  // namespace
}  // namespace kelo::hw
