/*
 * Checks how the camera engine loads its settings from the registry and saves them back. Each test
 * writes registry values, lets a new engine load them and compares its members; the saving tests
 * then look at the registry or load a second engine. The outcome also depends on process-wide
 * state: the device variant, the launch mode and the launch text, which the fixture resets before
 * each test. The driver's picture ranges must be set on the engine before it loads, because they
 * supply limits and defaults.
 */
#include <gtest/gtest.h>

#include <string>

#include "cam.h"
#include "camera_registry.h"
#include "globals.h"
#include "helpers.h"
#include "files/file_system.h"
#include "support/temp_phone.h"

namespace {

using namespace kelo::test;

const WCHAR kCamera[] = u"SOFTWARE\\KELO\\CAMERA";
const WCHAR kMms[] = u"Software\\Jataayu\\MMS\\USER";
const WCHAR kLowMem[] = u"Software\\Microsoft\\Shell\\LowMem";

class SettingsTest : public ::testing::Test {
 protected:
  // The phone member is built before this body runs, so the library can be found in the installed
  // image. The three globals outlive a test and are reset here, so that a launch by the composer
  // in one test does not reach the next.
  SettingsTest() {
    resources_ = LoadLibraryW(u"KeloCameraRs.dll");
    deviceVariant = 1;
    launchMode = 0;
    launchText[0] = 0;
  }
  // The body runs before the members are destroyed, so the library is freed while the phone still
  // exists.
  ~SettingsTest() override { FreeLibrary(resources_); }

  // A fresh engine as the application has it before loading: driver ranges set.
  std::unique_ptr<CCam> newCam() {
    auto cam = std::make_unique<CCam>();
    cam->resources = resources_;
    // The first two numbers are the limits and the fourth is the default: brightness runs from -10
    // to 10 and starts at 3. Contrast has equal limits, which turns its range check off.
    cam->pictureAdjust[CCam::kBrightness] = {-10, 10, 0, 3, 2, 1};
    cam->pictureAdjust[CCam::kSharpness] = {0, 5, 0, 2, 2, 1};
    cam->pictureAdjust[CCam::kContrast] = {0, 0, 0, 4, 2, 1};
    return cam;
  }

  std::unique_ptr<CCam> loaded() {
    auto cam = newCam();
    EXPECT_EQ(cam->LoadSettings(), S_OK);
    return cam;
  }

  // Both parts are needed to count as started by the composer: launch mode 1 and a launch text
  // equal to resource text 2222. Call it before loading, since the engine evaluates them in
  // LoadSettings.
  void startedByComposer() {
    launchMode = 1;
    WCHAR marker[kTextBufferLength];
    LoadText(resources_, 2222, marker);
    ASSERT_NE(marker[0], 0);
    wcscpy(launchText, marker);
  }

  TempPhone phone_{{.installImage = true}};
  HINSTANCE resources_ = nullptr;
};

TEST_F(SettingsTest, AnEmptyKeyLoadsEveryDefault) {
  auto cam = loaded();
  // Nothing is stored and the fixture sets variant 1, so each number is a default of that variant.
  // Brightness, sharpness and contrast take theirs from the ranges set in newCam.
  const struct {
    const char* name;
    int actual, expected;
  } rows[] = {
      {"Rotation", cam->Rotation, 2},
      {"Mode", cam->Mode, 0},
      {"graphMode", cam->graphMode, 0},
      {"Scene", cam->Scene, 0},
      {"Rezolution", cam->Rezolution, 1},
      {"Quality", cam->Quality, 2},
      {"Macro Camera", cam->MacroCamera, 1},
      {"Zoom Camera", cam->ZoomCamera, 0},
      {"Self Timer", cam->SelfTimer, 0},
      {"Burst", cam->Burst, 0},
      {"Frame", cam->Frame, 0},
      {"Effect Camera", cam->EffectCamera, 0},
      {"Save To Camera", cam->SaveToCamera, 1},
      {"Zoom Video", cam->ZoomVideo, 0},
      {"Mp4 Size", cam->Mp4Size, 0},
      {"3Gp Size", cam->Size3Gp, 1},
      {"Macro Video", cam->MacroVideo, 1},
      {"Save To Video", cam->SaveToVideo, 1},
      {"Effect Video", cam->EffectVideo, 0},
      {"Prefix Extension Camera", cam->PrefixExtensionCamera, 0},
      {"Number Camera", cam->NumberCamera, 1},
      {"Data and Timer Stamp", cam->DataAndTimerStamp, 0},
      {"Shutter Sound", cam->ShutterSound, 1},
      {"Video Extension", cam->VideoExtension, 0},
      {"Prefix Format Video", cam->PrefixFormatVideo, 0},
      {"Number Video", cam->NumberVideo, 1},
      {"Video Sound", cam->VideoSound, 0},
      {"White Balance", cam->WhiteBalance, 0},
      {"Brightness", cam->Brightness, 3},
      {"Sharpness", cam->Sharpness, 2},
      {"Contrast", cam->Contrast, 4},
      {"AC Frequence", cam->ACFrequence, 1},
      {"Metering Mode", cam->MeteringMode, 0},
      {"Save Power Mode", cam->SavePowerMode, 1},
      {"Save Power Option", cam->SavePowerOption, 2},
      {"CameraMmsMode", cam->CameraMmsMode, 1},
      {"VideoMmsMode", cam->VideoMmsMode, 1},
      {"CMmsModeSize", cam->CMmsModeSize, 3},
      {"VMmsModeSize", cam->VMmsModeSize, 1},
      {"bPreview", cam->bPreview, 1},
  };
  for (const auto& row : rows) EXPECT_EQ(row.actual, row.expected) << row.name;
  EXPECT_EQ(std::u16string(cam->PrefixCamera), u"IMG");
  EXPECT_EQ(std::u16string(cam->PrefixVideo), u"MOV");
  EXPECT_EQ(cam->RCMode, 0u);
  EXPECT_EQ(cam->BitRate320, 400000u);
  EXPECT_EQ(cam->BitRate160, 100000u);
  EXPECT_EQ(cam->BitRate80, 25000u);
  // This is the reserve used when the shell's memory value is absent; ShellMemoryGivesTheReserve
  // covers the stored ones.
  EXPECT_EQ(cam->memoryReserve, 0x100000u);
  EXPECT_EQ(cam->pictureSizes[1][2], 266240u);
  EXPECT_EQ(cam->pictureSizes[6][0], 2600u);
  EXPECT_EQ(cam->videoSizes[0].bytesPerSecond[1], 66000u);
  EXPECT_EQ(cam->videoSizes[5].bytesPerSecond[0], 8000u);
  EXPECT_EQ(std::u16string(cam->videoSizes[4].extension), u"3gp");
  EXPECT_EQ(std::u16string(cam->videoSizes[2].extension), u"mp4");
  WCHAR cardName[kTextBufferLength];
  // With no card mounted, the folder name falls back to resource text 2102.
  EXPECT_EQ(std::u16string(cam->cardFolder), std::u16string(LoadText(resources_, 2102, cardName)));
}

TEST_F(SettingsTest, ASaveWritesEverySavedValue) {
  auto cam = loaded();
  ASSERT_EQ(cam->SaveSettings(), S_OK);
  const WCHAR* saved[] = {
      u"Rotation", u"Mode", u"Scene", u"Quality", u"Macro Camera", u"Zoom Camera", u"Self Timer", u"Burst",
      u"Frame", u"Effect Camera", u"Save To Camera", u"Zoom Video", u"Mp4 Size", u"Macro Video",
      u"Save To Video", u"Effect Video", u"Prefix Extension Camera", u"Number Camera",
      u"Data and Timer Stamp", u"Shutter Sound", u"Prefix Camera", u"Video Extension",
      u"Prefix Format Video", u"Number Video", u"Video Sound", u"Prefix Video", u"White Balance",
      u"Brightness", u"Sharpness", u"Contrast", u"AC Frequence", u"Metering Mode", u"Bit Rate 320",
      u"Bit Rate 160", u"Bit Rate 80", u"Save Power Mode", u"Save Power Option", u"CameraMmsMode",
      u"VideoMmsMode", u"CMmsModeSize", u"VMmsModeSize", u"Rezolution", u"3Gp Size", u"bPreview",
  };
  for (const WCHAR* name : saved) EXPECT_TRUE(hasValue(kCamera, name)) << std::string(name, name + wcslen(name));
  // These three are left out on purpose of the list above: an ordinary save must not create them.
  // FromMmsCSize is written only after a start by the composer.
  EXPECT_FALSE(hasValue(kCamera, u"RC Mode"));
  EXPECT_FALSE(hasValue(kCamera, u"FromMmsCSize"));
  EXPECT_FALSE(hasValue(kCamera, u"GPS"));
  DWORD type = 0;
  const auto prefix = readRaw(kCamera, u"Prefix Camera", nullptr, &type);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(prefix.size(), 8u) << "\"IMG\" with its terminator";
}

// Limits belong to the range: 999 and -10 are kept, while 1000 and 11 give the default. A number
// that is out of range is not moved to the nearest limit; brightness 11 becomes 3, not 10.
TEST_F(SettingsTest, StoredValuesOutsideTheirRangeLoadAsDefaults) {
  const struct {
    const WCHAR* name;
    DWORD stored;
    // A pointer to the member lets one loop check different settings; it is applied to the newly
    // loaded engine below.
    int CCam::*member;
    int expected;
  } cases[] = {
      {u"Number Camera", 0, &CCam::NumberCamera, 1},
      {u"Number Camera", 1000, &CCam::NumberCamera, 1},
      {u"Number Camera", 999, &CCam::NumberCamera, 999},
      {u"Number Video", 0xFFFFFFFF, &CCam::NumberVideo, 1},
      {u"3Gp Size", 0, &CCam::Size3Gp, 1},
      {u"3Gp Size", 2, &CCam::Size3Gp, 2},
      {u"Mode", 2, &CCam::Mode, 0},
      {u"Rotation", 0, &CCam::Rotation, 2},
      {u"Shutter Sound", 2, &CCam::ShutterSound, 1},
      {u"Brightness", 11, &CCam::Brightness, 3},
      {u"Brightness", static_cast<DWORD>(-10), &CCam::Brightness, -10},
      {u"Sharpness", 6, &CCam::Sharpness, 2},
      {u"Contrast", 1234, &CCam::Contrast, 1234},  // the driver reports minimum == maximum
  };
  for (const auto& c : cases) {
    // All rows share one registry, so values of earlier rows stay stored. That does no harm
    // because a row looks only at its own member.
    setDword(kCamera, c.name, c.stored);
    auto cam = loaded();
    EXPECT_EQ((*cam).*(c.member), c.expected) << std::string(c.name, c.name + wcslen(c.name)) << "=" << c.stored;
  }
}

TEST_F(SettingsTest, PrefixesLongerThanFifteenCharactersLoadAsDefault) {
  // Fifteen characters and a terminator fit the 16 places for a prefix. The second text has 16
  // characters, so the whole default is used, not a shortened text.
  setString(kCamera, u"Prefix Camera", u"ABCDEFGHIJKLMNO");
  setString(kCamera, u"Prefix Video", u"ABCDEFGHIJKLMNOP");
  auto cam = loaded();
  EXPECT_EQ(std::u16string(cam->PrefixCamera), u"ABCDEFGHIJKLMNO");
  EXPECT_EQ(std::u16string(cam->PrefixVideo), u"MOV");
}

TEST_F(SettingsTest, MessageSizeSetsThePictureSizeMinimum) {
  // A larger size number means a smaller picture: 3 is 640 x 480 and 4 is 320 x 240. The message
  // limit sets the lowest number allowed: 1 for 300, 3 for 100 and 4 for 30. A stored 2 is raised
  // to 4 at 30, but a stored 6 is above the minimum and stays. With nothing stored the minimum
  // itself is used. Only the limit of 30 turns VideoMmsMode to 0.
  const struct {
    DWORD outgoing;
    DWORD storedCMms;  // 0: not stored
    int expectedCMms;
    int expectedVideoMms;
  } cases[] = {
      {300, 0, 1, 1}, {30, 0, 4, 0}, {100, 0, 3, 1}, {30, 2, 4, 0}, {30, 6, 6, 0}, {300, 2, 2, 1},
  };
  for (const auto& c : cases) {
    setDword(kMms, u"OutgoingMessageSize", c.outgoing);
    // A row with nothing stored must delete the value, since the row before may have written it.
    if (c.storedCMms) setDword(kCamera, u"CMmsModeSize", c.storedCMms);
    else RegDeleteValueW(createKey(kCamera), u"CMmsModeSize");
    auto cam = loaded();
    EXPECT_EQ(cam->OutgoingMessageSize, c.outgoing);
    EXPECT_EQ(cam->CMmsModeSize, c.expectedCMms) << c.outgoing << "/" << c.storedCMms;
    EXPECT_EQ(cam->VideoMmsMode, c.expectedVideoMms) << c.outgoing;
  }
}

TEST_F(SettingsTest, WithoutTheMessagingValueTheCurrentSizeStays) {
  auto cam = newCam();
  // Loading leaves this member alone when the registry has no value, so 300 survives and still
  // sets the minimum, giving size 1.
  cam->OutgoingMessageSize = 300;
  ASSERT_EQ(cam->LoadSettings(), S_OK);
  EXPECT_EQ(cam->OutgoingMessageSize, 300u);
  EXPECT_EQ(cam->CMmsModeSize, 1);
}

TEST_F(SettingsTest, OtherVariantsNeitherReadNorSaveTheVariantValues) {
  // The variant has to change before loading. The two values stored below are present in the
  // registry, so the results show that they are ignored and not merely missing.
  deviceVariant = 0;
  setDword(kCamera, u"Save Power Option", 7);
  setDword(kCamera, u"bPreview", 1);
  auto cam = loaded();
  EXPECT_EQ(cam->SavePowerOption, 2);
  EXPECT_EQ(cam->bPreview, 0) << "the initial value, not the default";
  // Zero is the engine's initial number. Variant 1 would have loaded 3 from the same registry.
  EXPECT_EQ(cam->CMmsModeSize, 0);

  cam->Rezolution = 4;
  cam->Size3Gp = 2;
  ASSERT_EQ(cam->SaveSettings(), S_OK);
  auto again = loaded();
  EXPECT_EQ(again->Rezolution, 1) << "the picture size is not remembered";
  EXPECT_EQ(again->Size3Gp, 1);
}

TEST_F(SettingsTest, VariantOneRemembersPictureAndClipSizes) {
  auto cam = loaded();
  cam->Rezolution = 4;
  cam->Size3Gp = 2;
  cam->NumberCamera = 8;
  wcscpy(cam->PrefixCamera, u"HOLIDAY");
  ASSERT_EQ(cam->SaveSettings(), S_OK);
  // The reboot shows that the values outlast a restart of the phone and not just the engine
  // object.
  phone_.reboot();
  // The library is loaded again for the restarted phone, and the fixture's destructor then frees
  // this new handle.
  resources_ = LoadLibraryW(u"KeloCameraRs.dll");
  auto again = loaded();
  EXPECT_EQ(again->Rezolution, 4);
  EXPECT_EQ(again->Size3Gp, 2);
  EXPECT_EQ(again->NumberCamera, 8);
  EXPECT_EQ(std::u16string(again->PrefixCamera), u"HOLIDAY");
}

TEST_F(SettingsTest, StartedByTheComposer) {
  startedByComposer();
  setDword(kCamera, u"Rezolution", 3);
  // The ordinary value is 1 and the composer's is 2, so the result tells which of the two was
  // read.
  setDword(kCamera, u"VMmsModeSize", 1);
  setDword(kCamera, u"FromMmsCSize", 5);
  setDword(kCamera, u"FromMmsVSize", 2);
  setDword(kMms, u"OutgoingMessageSize", 30);
  auto cam = loaded();
  EXPECT_TRUE(cam->fromMms);
  EXPECT_EQ(cam->Rezolution, 0);
  // A limit of 30 demands at least 4, so the stored 5 is kept.
  EXPECT_EQ(cam->CMmsModeSize, 5);
  EXPECT_EQ(cam->VMmsModeSize, 2);
  EXPECT_EQ(cam->VideoExtension, 1);
  EXPECT_EQ(cam->Size3Gp, 2);
  EXPECT_EQ(cam->CameraMmsMode, 1);
  EXPECT_EQ(cam->VideoMmsMode, 1) << "kept at 30 kB when started by the composer";

  // Sizes chosen in a session started by the composer go to values of their own. The ordinary
  // sizes are neither overwritten nor created, so the user's usual picture size 3 survives such a
  // session.
  cam->CMmsModeSize = 6;
  ASSERT_EQ(cam->SaveSettings(), S_OK);
  EXPECT_EQ(getDword(kCamera, u"FromMmsCSize"), 6u);
  EXPECT_EQ(getDword(kCamera, u"FromMmsVSize"), 2u);
  EXPECT_EQ(getDword(kCamera, u"Rezolution"), 3u) << "left as it was";
  EXPECT_FALSE(hasValue(kCamera, u"3Gp Size"));
  EXPECT_FALSE(hasValue(kCamera, u"CMmsModeSize"));
  EXPECT_FALSE(hasValue(kCamera, u"CameraMmsMode"));
}

TEST_F(SettingsTest, TheComposerMarkerCountsOnlyInLaunchModeOne) {
  startedByComposer();
  // The text still matches but the mode does not; below, the mode matches and the text does not.
  // Each condition alone must fail.
  launchMode = 2;
  auto cam = loaded();
  EXPECT_FALSE(cam->fromMms);
  EXPECT_EQ(cam->Rezolution, 1);

  launchMode = 1;
  wcscpy(launchText, u"other caller");
  auto other = loaded();
  EXPECT_FALSE(other->fromMms);
}

// An accepted value gets 0x50000 added: 0x180000 gives 0x1D0000. Both 0x100000 and 0x200000 are
// still accepted, while 0x80000 and 0x300000 lead to the fixed reserve of 0x100000.
TEST_F(SettingsTest, ShellMemoryGivesTheReserve) {
  const struct {
    DWORD shellExecMem;
    DWORD reserve;
  } cases[] = {
      {0x180000, 0x1D0000}, {0x100000, 0x150000}, {0x200000, 0x250000},
      {0x300000, 0x100000}, {0x80000, 0x100000},  {0xFFFFFFFF, 0x100000},
  };
  for (const auto& c : cases) {
    setDword(kLowMem, u"ShellExecMem", c.shellExecMem);
    EXPECT_EQ(loaded()->memoryReserve, c.reserve) << std::hex << c.shellExecMem;
  }
}

TEST_F(SettingsTest, WithoutACardBothPlacesAreMainMemory) {
  // Zero stands for the card and 1 for main memory. Without a card the stored 0 is changed to 1 on
  // loading, so that the engine does not try to save to a missing place.
  setDword(kCamera, u"Save To Camera", 0);
  auto cam = loaded();
  EXPECT_EQ(cam->SaveToCamera, 1);
  EXPECT_EQ(cam->SaveToVideo, 1);
}

TEST_F(SettingsTest, WithACardThePlacesStayAsStored) {
  TempDir card;
  // The card must be mounted before loading, because LoadSettings looks for it and decides then
  // whether a stored 0 may stand.
  ASSERT_EQ(phone_.phone().files().mountCard(card.path()), static_cast<DWORD>(ERROR_SUCCESS));
  setDword(kCamera, u"Save To Camera", 0);
  auto cam = loaded();
  EXPECT_EQ(std::u16string(cam->cardFolder), u"Storage Card");
  EXPECT_EQ(cam->SaveToCamera, 0);
  EXPECT_EQ(cam->SaveToVideo, 1);
  // The card's directory disappears with this test's locals, before the phone does, so it is
  // unmounted here.
  phone_.phone().files().unmountCard();
}

TEST_F(SettingsTest, AModeSavedFromTheSettingsPreviewLoadsAsStill) {
  auto cam = loaded();
  cam->Mode = 2;
  ASSERT_EQ(cam->SaveSettings(), S_OK);
  // Saving writes the mode without checking it. The limit applies on loading, where 2 is out of
  // range and the default 0 takes over.
  EXPECT_EQ(getDword(kCamera, u"Mode"), 2u);
  EXPECT_EQ(loaded()->graphMode, 0);
}

}  // namespace
