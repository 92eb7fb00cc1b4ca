// Booting kelo-phone's device: the image, the standard folders and programs, the
// model, the card's folder, and a registry that cannot be read.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "camera_host.h"
#include "device.h"
#include "files/file_system.h"
#include "shell/shell_state.h"
#include "standard_programs.h"
#include "strings/unicode.h"
#include "support/host_files.h"
#include "support/temp_phone.h"

namespace kelo::sim {
namespace {

namespace fs = std::filesystem;
using kelo::test::writeFile;

TEST(DeviceBoot, InstallsTheImageAndMakesTheStandardFoldersAndPrograms) {
  kelo::test::TempDir dir;
  // A plain text file is enough here, as the test only asks whether boot carried it into the
  // device folder.
  writeFile(dir.path() / "image" / "Windows" / "Extra.dll", "not really a module");
  DeviceOptions options;
  options.deviceDir = dir.path() / "phone";
  options.imageDir = dir.path() / "image";
  options.model = u"Kelo Wren";
  auto booted = Device::boot(options);
  ASSERT_TRUE(booted.device) << booted.error;
  Device& device = *booted.device;

  EXPECT_TRUE(fs::exists(dir.path() / "phone" / "Windows" / "Extra.dll"));
  for (const char16_t* folder : {u"\\Windows", u"\\My Documents", u"\\My Documents\\My Pictures"}) {
    const auto attributes = device.phone().files().attributes(folder);
    ASSERT_TRUE(attributes);
    EXPECT_TRUE(*attributes & FILE_ATTRIBUTE_DIRECTORY);
  }
  EXPECT_EQ(device.phone().config().model, u"Kelo Wren");
  // Beside the device folder, never inside it.
  EXPECT_EQ(device.cardDir(), dir.path() / "phone-card");

  ProgramTable& programs = ShellState::of(device.phone()).programs();
  for (const char16_t* program : {programs::kCameraHostPath, programs::kMessagingPath, programs::kContactsPath})
    EXPECT_TRUE(programs.resolve(program)) << toUtf8(program);
}

// The picture is written straight into the host folder between the boots, then looked up by its
// phone path. This shows both that the second boot leaves existing files alone and that the phone
// sees what the host put there.
TEST(DeviceBoot, ASecondBootKeepsWhatTheFirstMade) {
  kelo::test::TempDir dir;
  DeviceOptions options;
  options.deviceDir = dir.path() / "phone";
  {
    // The inner scope destroys the first device before the second boot opens the same folder.
    auto booted = Device::boot(options);
    ASSERT_TRUE(booted.device) << booted.error;
  }
  writeFile(dir.path() / "phone" / "My Documents" / "My Pictures" / "IMG001.jpg", "JPEG");
  auto again = Device::boot(options);
  ASSERT_TRUE(again.device) << again.error;
  EXPECT_TRUE(again.device->phone().files().attributes(u"\\My Documents\\My Pictures\\IMG001.jpg"));
}

TEST(DeviceBoot, AnUnreadableRegistryStopsTheBootUnlessItIsReset) {
  kelo::test::TempDir dir;
  const fs::path hive = dir.path() / "phone" / Phone::kHiveName;
  // Any existing hive that does not parse will do; a missing one would be an ordinary first boot.
  writeFile(hive, "this is not a registry\n");
  DeviceOptions options;
  options.deviceDir = dir.path() / "phone";

  auto refused = Device::boot(options);
  EXPECT_FALSE(refused.device);
  EXPECT_NE(refused.error.find(Phone::kHiveName), std::string::npos) << refused.error;
  // A refused boot must leave the hive in place, so the user can still rescue it or choose the
  // reset.
  EXPECT_TRUE(fs::exists(hive));

  options.resetRegistry = true;
  auto booted = Device::boot(options);
  ASSERT_TRUE(booted.device) << booted.error;
  // The reset keeps the unreadable hive under a new name instead of discarding it.
  EXPECT_TRUE(fs::exists(hive.string() + ".broken"));
}

TEST(DeviceBoot, AFolderThatCannotBeMadeIsAnError) {
  kelo::test::TempDir dir;
  writeFile(dir.path() / "file", "a file where the device folder should be");
  DeviceOptions options;
  // The path is taken by a regular file, so no directory can be made there. Boot has to report
  // this through error with no device.
  options.deviceDir = dir.path() / "file";
  auto booted = Device::boot(options);
  EXPECT_FALSE(booted.device);
  EXPECT_FALSE(booted.error.empty());
}

}  // namespace
}  // namespace kelo::sim
