// Opening ports: only ports with a receiver plugged in exist, each has one open
// at a time, and plugging in and out keeps open handles usable.
#include "files/file_system.h"
#include "registry/registry.h"
#include "serial_fixture.h"

namespace kelo::test {
namespace {

using PortOpenTest = SerialTest;

// The tests plug receivers in and out with attachReceiver and detachReceiver and see from
// CreateFileW what an application would find: a missing port, a busy one or a usable one. tryOpen
// hands back the result unchecked, so a test can expect a failure and then read the last error.
// Two states are kept apart throughout: whether a receiver is plugged in, which decides if the
// name is found, and whether a handle is open, which decides if the port is busy.
HANDLE tryOpen(const char16_t* name, DWORD access = GENERIC_READ) {
  return CreateFileW(name, access, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

TEST_F(PortOpenTest, APortWithNothingPluggedInIsNotFound) {
  SetLastError(0);
  EXPECT_EQ(tryOpen(u"COM2:"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(tryOpen(u"GPD0:"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(PortOpenTest, PortsAreExclusiveUntilTheHandleCloses) {
  HANDLE first = openPort();
  SetLastError(0);
  // Whatever the sharing asked for.
  EXPECT_EQ(CreateFileW(kPort, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // Even an open that asks for no access counts as a second open and is refused.
  EXPECT_EQ(tryOpen(u"com1:", 0), INVALID_HANDLE_VALUE);  // names compare without case
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(CloseHandle(first));
  HANDLE second = tryOpen(u"com1:");
  EXPECT_NE(second, INVALID_HANDLE_VALUE);
  CloseHandle(second);
}

TEST_F(PortOpenTest, ReadsAndWritesNeedTheirAccess) {
  HANDLE port = openPort(kPort, GENERIC_READ);
  char byte = 'x';
  // Starts at 7 so that the 0 checked after the refused write must come from the call.
  DWORD done = 7;
  SetLastError(0);
  EXPECT_FALSE(WriteFile(port, &byte, 1, &done, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(done, 0u);
  CloseHandle(port);

  // The first handle had to be closed before this, since the port allows one open at a time
  // whatever the access.
  port = openPort(kPort, GENERIC_WRITE);
  EXPECT_FALSE(ReadFile(port, &byte, 1, &done, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(WriteFile(port, "AT\r", 3, &done, nullptr));
  EXPECT_EQ(done, 3u);
  CloseHandle(port);
  const auto written = device().fromPhone();
  // Just the three bytes of the permitted write; the "x" refused earlier never reached the device.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(written.data()), written.size()), "AT\r");
}

TEST_F(PortOpenTest, AttachRefusesBadNamesTakenNamesAndMissingReceivers) {
  auto other = std::make_shared<hw::VirtualSerialDevice>();
  // The first three rows break the form of the name: no colon, two digits, a leading backslash.
  // The others have a valid name but a missing receiver, a taken port or a receiver already in
  // use.
  const struct {
    const char16_t* name;
    std::shared_ptr<hw::SerialReceiver> receiver;
    DWORD error;
  } rows[] = {
      {u"COM1", other, ERROR_INVALID_NAME},
      {u"COM10:", other, ERROR_INVALID_NAME},
      {u"\\COM1:", other, ERROR_INVALID_NAME},
      {u"COM2:", nullptr, ERROR_INVALID_PARAMETER},
      {u"com1:", other, ERROR_ALREADY_EXISTS},  // the fixture's device is plugged in there
      {u"COM2:", device_, ERROR_ALREADY_EXISTS},  // and that device has its line already
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "row for error " << row.error);
    EXPECT_EQ(attachReceiver(phone(), row.name, row.receiver), row.error);
  }
  // A refused attach must not leave the receiver half plugged in.
  EXPECT_FALSE(other->connected());
  // COM2: was refused twice above, so there must be nothing to detach and nothing to open.
  EXPECT_EQ(detachReceiver(phone(), u"COM2:"), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(CreateFileW(u"COM2:", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  // The refused attach left the fixture's device working where it was.
  HANDLE port = openPort();
  ASSERT_TRUE(configureLikeGpsReader(port));
  ASSERT_TRUE(device().write("ok"));
  EXPECT_EQ(readText(port, 8), "ok");
  CloseHandle(port);
}

TEST_F(PortOpenTest, ANameAnotherDeviceHasIsRefused) {
  // Stands for a device that is no serial port. Only its name matters, as the test never opens it.
  class Nothing final : public StreamDriver {
    FileResult<std::unique_ptr<StreamDeviceOpen>> open(DWORD, DWORD) override { return FileError{ERROR_NOT_SUPPORTED}; }
  };
  // Goes straight into the phone's device table, past attachReceiver, so the serial code has not
  // registered this name itself.
  ASSERT_EQ(phone().files().devices().add(u"XYZ1:", std::make_shared<Nothing>()), static_cast<DWORD>(ERROR_SUCCESS));
  auto receiver = std::make_shared<hw::VirtualSerialDevice>();
  EXPECT_EQ(attachReceiver(phone(), u"XYZ1:", receiver), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_FALSE(receiver->connected());
  // Detaching works on serial ports only: another driver's name is reported as not found, and that
  // driver stays registered.
  EXPECT_EQ(detachReceiver(phone(), u"XYZ1:"), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_NE(phone().files().devices().find(u"XYZ1:"), nullptr);
}

TEST_F(PortOpenTest, UnpluggingHidesThePortButKeepsOpenHandlesUsable) {
  // Writing succeeds as long as the device is plugged in, even if no open port takes the bytes;
  // after the detach below it fails.
  ASSERT_TRUE(device().write("$GP"));  // the port is closed: dropped
  HANDLE port = openPort();
  ASSERT_TRUE(configureLikeGpsReader(port));
  ASSERT_TRUE(device().write("$GPRMC"));
  ASSERT_EQ(detachReceiver(phone(), kPort), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_FALSE(device().connected());
  EXPECT_FALSE(device().write("lost"));

  SetLastError(0);
  EXPECT_EQ(tryOpen(u"COM1:"), INVALID_HANDLE_VALUE);
  // Not found rather than access denied, although a handle is still open: without a receiver the
  // name itself is gone.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // Bytes queued before the unplugging survive it. The exact text also shows that neither "$GP"
  // nor "lost" got in.
  EXPECT_EQ(readText(port, 64), "$GPRMC");

  // Plugged in again under the same name, the open handle hears the new device.
  auto replacement = std::make_shared<hw::VirtualSerialDevice>();
  ASSERT_EQ(attachReceiver(phone(), u"com1:", replacement), static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_TRUE(replacement->write(",1"));
  EXPECT_EQ(readText(port, 64), ",1");
  SetLastError(0);
  EXPECT_EQ(tryOpen(kPort), INVALID_HANDLE_VALUE);
  // The old handle still holds the port, so once the name is back a second open finds it busy.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(port);
}

TEST_F(PortOpenTest, ThePortsOfTwoPhonesAreApart) {
  TempPhone second;  // this thread stays with the fixture's phone
  auto elsewhere = std::make_shared<hw::VirtualSerialDevice>();
  ASSERT_EQ(attachReceiver(second.phone(), kPort, elsewhere), static_cast<DWORD>(ERROR_SUCCESS));
  HANDLE port = openPort();
  ASSERT_TRUE(configureLikeGpsReader(port));
  ASSERT_TRUE(elsewhere->write("other phone"));
  // Both devices write to a port of the same name, so ports shared between phones would mix the
  // two texts.
  ASSERT_TRUE(device().write("this phone"));
  EXPECT_EQ(readText(port, 64), "this phone");
  CloseHandle(port);
  EXPECT_EQ(detachReceiver(second.phone(), kPort), static_cast<DWORD>(ERROR_SUCCESS));
}

TEST_F(PortOpenTest, TheGpsIntermediateDriverKeyNamesThePort) {
  Registry& registry = phone().registry();
  ASSERT_TRUE(setGpsIntermediatePort(phone(), u"GPD0:"));
  EXPECT_EQ(registry.getString(RegistryRoot::LocalMachine, kGpsMultiplexerKey, kGpsDriverInterfaceValue),
            std::u16string(u"GPD0:"));
  EXPECT_FALSE(setGpsIntermediatePort(phone(), u"GPD0:\\..\\x"));
  // The refused name leaves the earlier value in place.
  EXPECT_EQ(registry.getString(RegistryRoot::LocalMachine, kGpsMultiplexerKey, kGpsDriverInterfaceValue),
            std::u16string(u"GPD0:"));
  ASSERT_TRUE(setGpsIntermediatePort(phone(), u""));
  EXPECT_FALSE(registry.getString(RegistryRoot::LocalMachine, kGpsMultiplexerKey, kGpsDriverInterfaceValue));
  // The value is gone but its key remains, so the two are checked separately.
  EXPECT_TRUE(registry.keyExists(RegistryRoot::LocalMachine, kGpsMultiplexerKey));
}

}  // namespace
}  // namespace kelo::test
