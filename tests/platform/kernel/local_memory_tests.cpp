// LocalAlloc and LocalFree: fixed blocks, zeroed on request, and a free of
// anything else refused rather than corrupting the heap.
#include <gtest/gtest.h>

#include <cstring>

#include "windows.h"

namespace {

TEST(LocalMemory, BlocksAreFixedZeroedOnRequestAndFreedOnce) {
  auto* zeroed = static_cast<unsigned char*>(LocalAlloc(LPTR, 96));
  ASSERT_NE(zeroed, nullptr);
  EXPECT_EQ(LocalSize(zeroed), 96u);
  for (int i = 0; i < 96; ++i) ASSERT_EQ(zeroed[i], 0) << i;
  std::memset(zeroed, 0xAB, 96);
  EXPECT_EQ(LocalFree(zeroed), nullptr);
  // Freed already: refused, and the block is handed back.
  SetLastError(0);
  EXPECT_EQ(LocalFree(zeroed), zeroed);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(LocalFree(nullptr), nullptr);
}

TEST(LocalMemory, RefusesWhatItCannotGive) {
  int local = 0;
  SetLastError(0);
  EXPECT_EQ(LocalFree(&local), &local);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(LocalSize(&local), 0u);
  EXPECT_EQ(LocalAlloc(0x0002 /* movable */, 8), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  void* empty = LocalAlloc(LMEM_FIXED, 0);
  EXPECT_NE(empty, nullptr);
  EXPECT_EQ(LocalFree(empty), nullptr);
}

}  // namespace
