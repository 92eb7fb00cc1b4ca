// Stream devices: drivers registered by name, opened by CreateFileW and reached
// by ReadFile, WriteFile and DeviceIoControl.
#include <cstring>

#include "files/stream_device.h"
#include "files_fixture.h"

namespace kelo::test {
namespace {

// A device that echoes what is written and answers control codes with the input
// reversed; it counts its opens and closes.
struct EchoDevice : StreamDriver {
  // Each successful open gets its own object, but all of them refer back to one device, so text
  // written through one handle can be read through another. The device must outlive them.
  struct Open : StreamDeviceOpen {
    explicit Open(EchoDevice& owner) : device(owner) {}
    DWORD read(std::span<std::byte> buffer, size_t& done) override {
      std::lock_guard lock(device.mutex);
      // With nothing pending the read succeeds with zero bytes, which is an end of data and not an
      // error. What has been read is erased, so each byte is delivered once.
      done = std::min(buffer.size(), device.pending.size());
      std::memcpy(buffer.data(), device.pending.data(), done);
      device.pending.erase(0, done);
      return ERROR_SUCCESS;
    }
    DWORD write(std::span<const std::byte> buffer, size_t& done) override {
      std::lock_guard lock(device.mutex);
      device.pending.append(reinterpret_cast<const char*>(buffer.data()), buffer.size());
      done = buffer.size();
      return ERROR_SUCCESS;
    }
    DWORD ioControl(DWORD code, std::span<const std::byte> input, std::span<std::byte> output,
                    size_t& returned) override {
      // The code is noted before the size check, so a refused call leaves its code behind too.
      device.lastCode = code;
      // Nothing is written to the output when it is too small, and returned is left as it came.
      if (output.size() < input.size()) return ERROR_INSUFFICIENT_BUFFER;
      std::reverse_copy(input.begin(), input.end(), output.begin());
      returned = input.size();
      return ERROR_SUCCESS;
    }
    void close() override { ++device.closes; }
    EchoDevice& device;
  };

  FileResult<std::unique_ptr<StreamDeviceOpen>> open(DWORD access, DWORD shareMode) override {
    // Access and share mode are recorded even for a refused open, but opens counts only those that
    // succeed.
    lastAccess = access;
    lastShare = shareMode;
    if (refuse) return FileError{refuse};
    ++opens;
    return std::make_unique<Open>(*this);
  }

  // Guards pending, which read() and write() both change.
  std::mutex mutex;
  std::string pending;
  // A nonzero refuse is the error that the next opens fail with; zero lets them through.
  DWORD lastAccess = 0, lastShare = 0, lastCode = 0, refuse = 0;
  int opens = 0, closes = 0;
};

class FilesDevices : public FilesTest {
 protected:
  FilesDevices() { EXPECT_EQ(files().devices().add(u"TST1:", device_), DWORD{ERROR_SUCCESS}); }
  // The fixture keeps its own share of the device, so the counters can still be read after the
  // table's entry is removed.
  std::shared_ptr<EchoDevice> device_ = std::make_shared<EchoDevice>();
};

TEST_F(FilesDevices, CreateFileOpensTheDriverThatReadWriteAndControlReach) {
  HANDLE handle = open(u"TST1:", GENERIC_READ | GENERIC_WRITE);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  EXPECT_EQ(device_->opens, 1);
  // The driver must see the access rights exactly as the caller passed them.
  EXPECT_EQ(device_->lastAccess, DWORD{GENERIC_READ | GENERIC_WRITE});

  writeAll(handle, "ping");
  EXPECT_EQ(readAll(handle), "ping");

  // On a little-endian host the value lies in memory as 04 03 02 01. The device reverses it to 01
  // 02 03 04, which reads back as 0x04030201.
  const DWORD value = 0x01020304;
  DWORD out = 0, returned = 0;
  ASSERT_TRUE(DeviceIoControl(handle, 0xA2016014, const_cast<DWORD*>(&value), sizeof value, &out, sizeof out,
                              &returned, nullptr));
  EXPECT_EQ(device_->lastCode, 0xA2016014u);
  EXPECT_EQ(returned, 4u);
  EXPECT_EQ(out, 0x04030201u);
  // A driver's own failure is the call's.
  char small[2];
  EXPECT_FALSE(DeviceIoControl(handle, 1, const_cast<DWORD*>(&value), sizeof value, small, sizeof small, &returned,
                               nullptr));
  EXPECT_EQ(lastError(), DWORD{ERROR_INSUFFICIENT_BUFFER});
  // Input without output, as the backlight is driven.
  EXPECT_TRUE(DeviceIoControl(handle, 2, nullptr, 0, nullptr, 0, nullptr, nullptr));

  // The driver's close must come from closing the handle, and only once; none of the calls above
  // may cause it.
  EXPECT_EQ(device_->closes, 0);
  closeHandle(handle);
  EXPECT_EQ(device_->closes, 1);
}

TEST_F(FilesDevices, NamesAreMatchedWithoutRegardToCaseAndUnknownDevicesAreNotFound) {
  HANDLE handle = open(u"tst1:", GENERIC_READ);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  closeHandle(handle);
  // This name has the form of a device but no driver, so it is not found. The two below do not
  // have that form, one with a second digit and one with a leading backslash, so they are invalid
  // names.
  EXPECT_EQ(open(u"COM1:", GENERIC_READ), INVALID_HANDLE_VALUE);
  EXPECT_EQ(lastError(), DWORD{ERROR_FILE_NOT_FOUND});
  // Names of another form are no devices, and no files either.
  EXPECT_EQ(open(u"TST12:", GENERIC_READ), INVALID_HANDLE_VALUE);
  EXPECT_EQ(lastError(), DWORD{ERROR_INVALID_NAME});
  EXPECT_EQ(open(u"\\TST1:", GENERIC_READ), INVALID_HANDLE_VALUE);
  EXPECT_EQ(lastError(), DWORD{ERROR_INVALID_NAME});
}

TEST_F(FilesDevices, ARefusedOpenFailsWithTheDriversError) {
  device_->refuse = ERROR_SHARING_VIOLATION;
  EXPECT_EQ(open(u"TST1:", GENERIC_READ), INVALID_HANDLE_VALUE);
  EXPECT_EQ(lastError(), DWORD{ERROR_SHARING_VIOLATION});
  // The failed open must not leave a handle behind.
  EXPECT_EQ(openHandles(), 0u);
}

TEST_F(FilesDevices, TheTableChecksNamesAndOpenHandlesOutliveTheDriversEntry) {
  // Names differing only in case count as the same entry. The next two fail on form: TST: has no
  // digit before the colon, and B1L1: has one among its first three characters.
  EXPECT_EQ(files().devices().add(u"tst1:", device_), DWORD{ERROR_ALREADY_EXISTS});
  EXPECT_EQ(files().devices().add(u"TST:", device_), DWORD{ERROR_INVALID_NAME});
  EXPECT_EQ(files().devices().add(u"B1L1:", device_), DWORD{ERROR_INVALID_NAME});
  const auto names = files().devices().names();
  // The refused second add must not have left a duplicate in the list.
  EXPECT_EQ(std::count(names.begin(), names.end(), u"TST1:"), 1);

  HANDLE handle = open(u"TST1:", GENERIC_WRITE);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(files().devices().remove(u"TST1:"));
  EXPECT_EQ(open(u"TST1:", GENERIC_WRITE), INVALID_HANDLE_VALUE);
  // Removing the entry stops new opens only. The handle opened before it still reaches the driver,
  // and closing it still reports the close.
  writeAll(handle, "still there");
  closeHandle(handle);
  EXPECT_EQ(device_->closes, 1);
}

TEST_F(FilesDevices, FilesTakeNoControlCodes) {
  makeFile(u"\\f.txt", "f");
  HANDLE file = open(u"\\f.txt", GENERIC_READ);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // A preset other than zero shows that the failing call does clear the count.
  DWORD returned = 5;
  EXPECT_FALSE(DeviceIoControl(file, 1, nullptr, 0, nullptr, 0, &returned, nullptr));
  EXPECT_EQ(lastError(), DWORD{ERROR_INVALID_FUNCTION});
  EXPECT_EQ(returned, 0u);
  closeHandle(file);
  // The same call on the closed handle fails with a different error, so the handle is checked
  // before the question whether it takes control codes.
  EXPECT_FALSE(DeviceIoControl(file, 1, nullptr, 0, nullptr, 0, &returned, nullptr));
  EXPECT_EQ(lastError(), DWORD{ERROR_INVALID_HANDLE});
}

}  // namespace
}  // namespace kelo::test
