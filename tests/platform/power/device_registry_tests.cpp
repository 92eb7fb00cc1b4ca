// What the device services keep in the phone's registry and file system: the
// rotation angle, the hall sensor's status, the storage card; one set per phone.
#include <thread>

#include "files/file_system.h"
#include "power_fixture.h"
#include "registry/registry.h"

namespace kelo::test {
namespace {

class DeviceRegistryTest : public PowerTest {
 protected:
  DeviceRegistryTest() { services(); }
  std::optional<uint32_t> dword(std::u16string_view key, std::u16string_view name) {
    return phone().registry().getDword(RegistryRoot::LocalMachine, key, name);
  }
};

TEST_F(DeviceRegistryTest, ThePhoneBootsWithARotationAngleThatTheCamerasWritesChange) {
  EXPECT_EQ(dword(u"System\\GDI\\Rotation", u"Angle"), 0u);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\GDI\\ROTATION", 0, 0, &key), ERROR_SUCCESS);
  const DWORD angle = 270;
  ASSERT_EQ(RegSetValueExW(key, u"ANGLE", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&angle), sizeof angle),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(dword(u"System\\GDI\\Rotation", u"Angle"), 270u);

  // A later boot keeps the angle the phone had.
  phone_.reboot();
  services();
  EXPECT_EQ(dword(u"System\\GDI\\Rotation", u"Angle"), 270u);
}

TEST_F(DeviceRegistryTest, TheHallSensorIsMirroredIntoTheKeyboardsKey) {
  EXPECT_EQ(dword(u"HARDWARE\\DEVICEMAP\\KEYBD", u"HallSensorStatus"), 0u);
  hardware().hallSensor().setStatus(hw::HallSensor::kLandscape);
  EXPECT_EQ(dword(u"HARDWARE\\DEVICEMAP\\KEYBD", u"HallSensorStatus"), 1u);
  hardware().hallSensor().setStatus(hw::HallSensor::kPortrait);
  EXPECT_EQ(dword(u"hardware\\devicemap\\keybd", u"hallsensorstatus"), 0u);
}

TEST_F(DeviceRegistryTest, AnInsertedCardIsMountedAndARemovedOneUnmounted) {
  TempDir card;
  ASSERT_TRUE(hardware().storageCard().insert(card.path() / "sd"));
  EXPECT_TRUE(phone().files().cardMounted());
  EXPECT_EQ(GetFileAttributesW(u"\\Storage Card"), DWORD{FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_TEMPORARY});
  ASSERT_TRUE(hardware().storageCard().remove());
  EXPECT_FALSE(phone().files().cardMounted());
  EXPECT_EQ(GetFileAttributesW(u"\\Storage Card"), INVALID_FILE_ATTRIBUTES);
}

TEST_F(DeviceRegistryTest, ACardThePhoneCannotMountStaysOut) {
  // A card folder inside the device root would let the card reach the phone's
  // own files: the file system refuses it.
  const auto result = hardware().storageCard().insert(phone_.root() / "inside");
  EXPECT_EQ(result.outcome, hw::StorageCard::Outcome::Refused);
  EXPECT_EQ(result.error, DWORD{ERROR_ACCESS_DENIED});
  EXPECT_FALSE(hardware().storageCard().inserted());
  EXPECT_FALSE(phone().files().cardMounted());
}

TEST_F(DeviceRegistryTest, EachPhoneHasItsOwnHardwareAndARebootStartsAfresh) {
  hardware().hallSensor().setStatus(1);
  hw::PhoneHardware* first = &hardware();
  EXPECT_EQ(first, &DeviceServices::of(phone()).hardware());  // found again, not made anew
  // A second phone, reached from a thread of its own.
  std::thread([first] {
    TempPhone other;
    DeviceServices& services = DeviceServices::of(other.phone());
    EXPECT_NE(&services.hardware(), first);
    EXPECT_EQ(services.hardware().hallSensor().status(), 0u);
  }).join();

  // The new phone (often at the old one's address) gets services of its own,
  // from the default state.
  phone_.reboot();
  EXPECT_EQ(hardware().hallSensor().status(), 0u);
  EXPECT_EQ(dword(u"HARDWARE\\DEVICEMAP\\KEYBD", u"HallSensorStatus"), 0u);
}

}  // namespace
}  // namespace kelo::test
