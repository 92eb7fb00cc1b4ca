// FindFirstDevice / FindNextDevice over the phone's driver list, and FindClose of
// their search handles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devmgr.h"
#include "dshow/device_list.h"
#include "support/temp_phone.h"
#include "windows.h"

namespace {

// {7D3E0C11-55A0-4B6F-8E21-4A9C3B7F0D01}: a class of this test's own drivers.
constexpr GUID kTestClass = {0x7D3E0C11, 0x55A0, 0x4B6F, {0x8E, 0x21, 0x4A, 0x9C, 0x3B, 0x7F, 0x0D, 0x01}};
// Differs from kTestClass only in the last digit of its first field, and no driver is registered
// under it. A search by it must come back empty although the phone does have drivers.
constexpr GUID kEmptyClass = {0x7D3E0C12, 0x55A0, 0x4B6F, {0x8E, 0x21, 0x4A, 0x9C, 0x3B, 0x7F, 0x0D, 0x01}};

// Each test gets its own temporary phone with two drivers of one class. They are registered as
// TST1: and then TST2:, the order in which the search test expects them back.
class DeviceTest : public ::testing::Test {
 protected:
  DeviceTest() {
    EXPECT_TRUE(kelo::dshow::registerDevice(phone_.phone(), {kTestClass, u"TST1:", u"$device\\TST1", u"Drivers\\Active\\41", u""}));
    EXPECT_TRUE(kelo::dshow::registerDevice(phone_.phone(), {kTestClass, u"TST2:", u"$device\\TST2", u"Drivers\\Active\\42", u""}));
  }
  // The size must be filled in before the search, which refuses a record whose dwSize is wrong.
  static DEVMGR_DEVICE_INFORMATION record() {
    DEVMGR_DEVICE_INFORMATION info{};
    info.dwSize = sizeof(info);
    return info;
  }
  kelo::test::TempPhone phone_;
};

TEST_F(DeviceTest, FindsTheDriversOfAClassInTurn) {
  DEVMGR_DEVICE_INFORMATION info = record();
  HANDLE search = FindFirstDevice(DeviceSearchByGuid, &kTestClass, &info);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  EXPECT_EQ(std::u16string(info.szLegacyName), u"TST1:");
  EXPECT_EQ(std::u16string(info.szDeviceName), u"$device\\TST1");
  EXPECT_NE(info.hDevice, nullptr);
  // Kept aside because the next call overwrites the same record.
  const HANDLE first = info.hDevice;
  ASSERT_TRUE(FindNextDevice(search, &info));
  EXPECT_EQ(std::u16string(info.szLegacyName), u"TST2:");
  EXPECT_NE(info.hDevice, first);
  EXPECT_FALSE(FindNextDevice(search, &info));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_ITEMS));
  EXPECT_TRUE(FindClose(search));
  // The first close ended the handle, so the same value is now refused.
  EXPECT_FALSE(FindClose(search));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

TEST_F(DeviceTest, SearchesFailWithTheDocumentedErrors) {
  // What param points to depends on type: a GUID for a search by class, a UTF-16 string for one by
  // name.
  struct Case {
    const char* name;
    DeviceSearchType type;
    const void* param;
    DWORD size;
    DWORD error;
  };
  const std::vector<Case> cases = {
      {"no driver of the class", DeviceSearchByGuid, &kEmptyClass, sizeof(DEVMGR_DEVICE_INFORMATION),
       ERROR_NO_MORE_ITEMS},
      {"record of the phone's 32-bit size", DeviceSearchByGuid, &kTestClass, 1584, ERROR_INVALID_PARAMETER},
      {"no parameter", DeviceSearchByGuid, nullptr, sizeof(DEVMGR_DEVICE_INFORMATION), ERROR_INVALID_PARAMETER},
      {"unknown name", DeviceSearchByLegacyName, u"NOPE:", sizeof(DEVMGR_DEVICE_INFORMATION), ERROR_NO_MORE_ITEMS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DEVMGR_DEVICE_INFORMATION info{};
    info.dwSize = c.size;
    // Two neighbouring cases expect the same error, so without this reset a leftover code could
    // pass for a fresh one.
    SetLastError(0);
    EXPECT_EQ(FindFirstDevice(c.type, c.param, &info), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), c.error);
  }
}

TEST_F(DeviceTest, FindsByLegacyNameWithoutCaseAndByPrefix) {
  DEVMGR_DEVICE_INFORMATION info = record();
  HANDLE search = FindFirstDevice(DeviceSearchByLegacyName, u"tst2:", &info);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  EXPECT_EQ(std::u16string(info.szLegacyName), u"TST2:");
  EXPECT_FALSE(FindNextDevice(search, &info));
  EXPECT_TRUE(FindClose(search));
  // The star matches any ending, so both drivers are found, where the full name above gave one.
  // The record is reused as it stands because its dwSize is still set.
  search = FindFirstDevice(DeviceSearchByLegacyName, u"TST*", &info);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(FindNextDevice(search, &info));
  EXPECT_TRUE(FindClose(search));
}

// "tst1:" clashes with TST1: because case is ignored, "TOOLONG1:" has nine characters, and the
// last name is empty.
TEST_F(DeviceTest, RegisteringRefusesTakenAndOverlongNames) {
  EXPECT_FALSE(kelo::dshow::registerDevice(phone_.phone(), {kTestClass, u"tst1:", u"", u"", u""}));
  EXPECT_FALSE(kelo::dshow::registerDevice(phone_.phone(), {kTestClass, u"TOOLONG1:", u"", u"", u""}));
  EXPECT_FALSE(kelo::dshow::registerDevice(phone_.phone(), {kTestClass, u"", u"", u"", u""}));
}

TEST_F(DeviceTest, FindCloseLeavesOtherKindsOfHandleAlone) {
  // A live handle of another kind. The refused FindClose must leave it open, which the successful
  // CloseHandle at the end proves.
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  EXPECT_FALSE(FindClose(event));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  EXPECT_TRUE(CloseHandle(event));
}

}  // namespace
