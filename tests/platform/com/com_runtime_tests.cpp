/*
 * Walks one thread through COM initialisation: creating an object fails before the first
 * CoInitializeEx, gets as far as the class lookup while the thread is initialised, and fails again
 * after the last CoUninitialize. Each expectation builds on the calls before it, so their order
 * matters.
 */
#include <gtest/gtest.h>

#include "objbase.h"
#include "support/temp_phone.h"

namespace {

constexpr CLSID kSomeClass = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};

TEST(ComRuntimeTest, InitialisationIsCountedPerThread) {
  kelo::test::TempPhone phone;
  // Not null, so that the check below shows the failed call cleared it.
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(CoCreateInstance(kSomeClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object), CO_E_NOTINITIALIZED);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), RPC_E_CHANGED_MODE);
  EXPECT_EQ(CoCreateInstance(kSomeClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(CoCreateInstance(kSomeClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr), E_POINTER);
  // Two calls balance the S_OK and S_FALSE above; the refused apartment request added no count.
  CoUninitialize();
  CoUninitialize();
  EXPECT_EQ(CoCreateInstance(kSomeClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object), CO_E_NOTINITIALIZED);
}

}  // namespace
