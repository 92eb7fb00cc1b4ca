// The GPS receiver's position record read by its offsets.
#include <gtest/gtest.h>

#include "dshow/still/position_record.h"
#include "still_test_support.h"

namespace kelo::test {
namespace {

using dshow::Rational;

TEST(PositionRecord, ReadsTheFixByItsOffsets) {
  Fix fix;
  fix.latRef = 'S';
  fix.lonRef = 'W';
  const auto position = dshow::readPositionRecord(positionRecord(fix));
  ASSERT_TRUE(position);
  EXPECT_EQ(position->latitudeRef, 'S');
  EXPECT_EQ(position->longitudeRef, 'W');
  EXPECT_EQ(position->latitude, (std::array<Rational, 3>{{{48, 1}, {7, 1}, {227, 100}}}));
  EXPECT_EQ(position->longitude, (std::array<Rational, 3>{{{11, 1}, {31, 1}, {0, 100}}}));
  ASSERT_TRUE(position->utcTime);
  EXPECT_EQ(*position->utcTime, (std::array<Rational, 3>{{{12, 1}, {35, 1}, {19, 1}}}));
  EXPECT_EQ(position->utcDate, "1994-03-23");
}

TEST(PositionRecord, RecordsThatHoldNoFix) {
  struct Case {
    const char* what;
    Fix fix;
    // Because 0 means no change, a case cannot clear the word at offset 0 this way.
    size_t zeroWordAt = 0;  // a denominator to clear, 0 for none
  };
  Fix invalid;
  invalid.valid = 0;
  Fix two;
  two.valid = 2;
  Fix badRef;
  badRef.latRef = 'X';
  const Case cases[] = {
      {"valid word 0", invalid},
      {"valid word 2", two},
      {"reference letter", badRef},
      {"latitude denominator", Fix{}, 4 + 12},
      {"longitude denominator", Fix{}, 52 + 4},
  };
  for (const Case& c : cases) {
    auto record = positionRecord(c.fix);
    if (c.zeroWordAt) putWord(record, c.zeroWordAt, 0);
    EXPECT_FALSE(dshow::readPositionRecord(record)) << c.what;
  }
  // A value-initialized record is refused too, so a caller that passes one on unfilled gets no
  // position.
  EXPECT_FALSE(dshow::readPositionRecord(dshow::PositionRecord{}));
}

// Time and date are dropped separately from the fix: the position survives while both optionals
// stay empty. The date fails for its one-digit month, where ReadsTheFixByItsOffsets has 1994-03-23
// accepted.
TEST(PositionRecord, TimeAndDateOnlyWhenWellFormed) {
  Fix fix;
  fix.date = "1994-3-23";
  auto record = positionRecord(fix);
  putWord(record, 132 + 12, 0);  // minute denominator
  const auto position = dshow::readPositionRecord(record);
  ASSERT_TRUE(position);
  EXPECT_FALSE(position->utcTime);
  EXPECT_FALSE(position->utcDate);
}

}  // namespace
}  // namespace kelo::test
