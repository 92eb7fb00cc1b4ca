// Interlocked operations and MulDiv.
#include <climits>
#include <cstdint>
#include <thread>
#include <vector>

#include "windows.h"
#include <gtest/gtest.h>

namespace {

// Checks the interlocked functions and MulDiv directly, without a fixture. The first test follows
// one variable through a chain of calls, so each expected value depends on the calls before it.
// The threaded test reads its totals only after joining, and MulDiv is covered by a table of
// operands and results.
TEST(Interlocked, ReturnValues) {
  LONG value = 5;
  EXPECT_EQ(InterlockedIncrement(&value), 6);
  EXPECT_EQ(InterlockedDecrement(&value), 5);
  EXPECT_EQ(InterlockedExchange(&value, 9), 5);
  // The exchange calls return the value from before the change, unlike increment and decrement: 9
  // comes back and 5 is stored.
  EXPECT_EQ(InterlockedExchangeAdd(&value, -4), 9);
  EXPECT_EQ(value, 5);
  EXPECT_EQ(InterlockedCompareExchange(&value, 1, 4), 5);  // no match: unchanged
  EXPECT_EQ(value, 5);
  EXPECT_EQ(InterlockedCompareExchange(&value, 1, 5), 5);
  EXPECT_EQ(value, 1);
  LONG wraps = INT32_MAX;
  // Signed overflow wraps round to the smallest value.
  EXPECT_EQ(InterlockedIncrement(&wraps), INT32_MIN);

  int a = 0, b = 0;
  PVOID pointer = &a;
  EXPECT_EQ(InterlockedExchangePointer(&pointer, &b), &a);
  // The comparand does not match, so nothing is stored; getting &b back instead of &a is how a
  // caller learns that.
  EXPECT_EQ(InterlockedCompareExchangePointer(&pointer, &a, &a), &b);
  EXPECT_EQ(pointer, &b);
  EXPECT_EQ(InterlockedCompareExchangePointer(&pointer, &a, &b), &b);
  EXPECT_EQ(pointer, &a);
}

TEST(Interlocked, NullTargetsFailWithoutCrashing) {
  // A result of 0 is also what incrementing -1 gives, so the last error is what marks the failure.
  SetLastError(0);
  EXPECT_EQ(InterlockedIncrement(nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(InterlockedCompareExchangePointer(nullptr, nullptr, nullptr), nullptr);
}

TEST(Interlocked, CountsExactlyAcrossThreads) {
  // Works on any host thread: no phone needed.
  LONG counter = 0;
  LONG added = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([&] {
    for (int n = 0; n < 20000; ++n) {
      InterlockedIncrement(&counter);
      InterlockedExchangeAdd(&added, 2);
    }
  });
  for (auto& thread : threads) thread.join();
  // 4 threads times 20000 rounds; a lost update would leave either total short.
  EXPECT_EQ(counter, 80000);
  EXPECT_EQ(added, 160000);
}

TEST(MulDiv, RoundsHalfAwayFromZeroAndFailsWithMinusOne) {
  // The value -1 is both the failure result and an ordinary one: -1 * 1 / 2 rounds to it, while 5
  // * 3 / 0 fails with it. The range limit applies to the quotient and not to the product, so
  // INT_MAX * INT_MAX / INT_MAX still gives INT_MAX.
  const struct {
    int number, numerator, denominator, expected;
  } rows[] = {
      {12, 96, 72, 16},          // a point size at 96 dots per inch
      {1, 1, 2, 1},              // 0.5
      {-1, 1, 2, -1},            // -0.5
      {3, 1, 2, 2},              // 1.5
      {-3, 1, 2, -2},            // -1.5
      {5, -1, 2, -3},            // -2.5
      {5, 1, -2, -3},            // -2.5
      {-5, 1, -2, 3},            // 2.5
      {1, 1, 3, 0},              // 0.33
      {2, 1, 3, 1},              // 0.67
      {-2, 1, 3, -1},            // -0.67
      {7, 0, 3, 0},
      {5, 3, 0, -1},             // division by zero
      {INT_MAX, 2, 1, -1},       // too large
      {INT_MIN, 2, 1, -1},       // too small
      {INT_MAX, INT_MAX, INT_MAX, INT_MAX},
      {INT_MIN, 1, 1, INT_MIN},
      {INT_MIN, -1, 1, -1},      // 2^31 does not fit
      {65536, 65536, 65536, 65536},  // the product needs 64 bits
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.number << " * " << row.numerator << " / " << row.denominator);
    EXPECT_EQ(MulDiv(row.number, row.numerator, row.denominator), row.expected);
  }
}

}  // namespace
