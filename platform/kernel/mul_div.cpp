/*
 * Computes nNumber * nNumerator / nDenominator through a 64-bit product, rounded to nearest; a
 * zero denominator or a result outside 32 bits gives -1.
 */
#include <cstdint>

#include "winbase.h"

KELO_API int WINAPI MulDiv(int nNumber, int nNumerator, int nDenominator) {
  if (nDenominator == 0) return -1;
  const int64_t product = int64_t{nNumber} * nNumerator;
  int64_t quotient = product / nDenominator;
  const int64_t remainder = product % nDenominator;
  // Half away from zero: the remainder carries the product's sign.
  if (2 * (remainder < 0 ? -remainder : remainder) >= (nDenominator < 0 ? -int64_t{nDenominator} : nDenominator)) {
    // The direction comes from the operands because the quotient may have truncated to 0: -1 / 2
    // becomes -1, and 7 / 2 goes from 3 to 4.
    quotient += ((product < 0) == (nDenominator < 0)) ? 1 : -1;
  }
  if (quotient > INT32_MAX || quotient < INT32_MIN) return -1;
  return static_cast<int>(quotient);
}
