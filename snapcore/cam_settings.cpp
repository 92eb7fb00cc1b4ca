// Loading and saving the camera's settings.
#include "cam.h"
#include "globals.h"
#include "helpers.h"

namespace {

const WCHAR kCameraKey[] = u"SOFTWARE\\KELO\\CAMERA";
const WCHAR kMmsKey[] = u"Software\\Jataayu\\MMS\\USER";
const WCHAR kLowMemKey[] = u"Software\\Microsoft\\Shell\\LowMem";

constexpr UINT kTextCardName = 2102;
constexpr UINT kTextMmsMarker = 2222;
constexpr DWORD kDefaultReserve = 0x100000;

// Bytes reckoned for one picture, by size 1 to 6 and quality 0 to 2; size 1 at quality 2 is
// 266240. CaptureStill divides the free space by these. Row 0 is padding that lets a size index
// the table directly, since size 0 means that the MMS size applies instead.
constexpr ULONGLONG kPictureBytes[7][3] = {
    {0, 0, 0},
    {109568, 157696, 266240},
    {81920, 109568, 167936},
    {29696, 39936, 57344},
    {11264, 14848, 20480},
    {4812, 6144, 8192},
    {2600, 2990, 3737},
};

// One row of clip sizes in bytes per second. Sound adds 16000 in each row, as in 50000 against
// 66000.
struct VideoRowDefinition {
  ULONGLONG silent;
  ULONGLONG withSound;
  const WCHAR* extension;
};
constexpr VideoRowDefinition kVideoBytes[6] = {
    {50000, 66000, u"mp4"}, {12000, 28000, u"mp4"}, {3000, 19000, u"mp4"},
    {16000, 32000, u"3gp"}, {16000, 32000, u"3gp"}, {8000, 24000, u"3gp"},
};

// Opens a key under HKEY_LOCAL_MACHINE, creating it when it does not exist yet.
bool openOrCreate(const WCHAR* path, HKEY* key) {
  // On true the caller owns the open key and must close it; on false there is nothing to close.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, 0, key) == ERROR_SUCCESS) return true;
  HKEY created = nullptr;
  DWORD disposition = 0;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, REG_OPTION_NON_VOLATILE, 0, nullptr, &created,
                      &disposition) != ERROR_SUCCESS)
    return false;
  // The handle from the create call is dropped and the key opened again, so both routes hand out a
  // handle from the same open call.
  RegCloseKey(created);
  return RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, 0, key) == ERROR_SUCCESS;
}

void readRanged(HKEY key, const WCHAR* name, int& member, int defaultValue, int min, int max) {
  // RegReadInt fills a DWORD while the settings are int, so the value passes through a local. It
  // starts at 0, which is what the member gets if the helper stores nothing.
  DWORD value = 0;
  RegReadInt(key, name, &value, defaultValue, min, max);
  member = static_cast<int>(value);
}

void readFlag(HKEY key, const WCHAR* name, int& member, int defaultValue) { RegReadFlag(key, name, &member, defaultValue); }

// The default is passed by value, so a caller may give a member as its own default, as
// LoadSettings does for the bit rates.
void readAnyUnsigned(HKEY key, const WCHAR* name, DWORD& member, DWORD defaultValue) {
  RegReadUInt(key, name, &member, defaultValue, 0xFFFFFFFFu, 0xFFFFFFFFu);
}

void writeInt(HKEY key, const WCHAR* name, int value) { RegWriteDword(key, name, static_cast<DWORD>(value)); }

}  // namespace


// Order matters here: OutgoingMessageSize and fromMms must be known before the MMS settings are
// worked out, and the card folder before the save locations are checked. An early E_FAIL leaves
// everything after it untouched, including the size tables that CaptureStill divides by.
HRESULT CCam::LoadSettings() {
  if (launchMode == 1) {
    WCHAR marker[kTextBufferLength];
    LoadText(resources, kTextMmsMarker, marker);
    // The launch counts as coming from MMS only when its text equals the marker exactly, case
    // included.
    fromMms = wcscmp(launchText, marker) == 0;
  }

  HKEY key = nullptr;
  if (!openOrCreate(kMmsKey, &key)) return E_FAIL;
  readAnyUnsigned(key, u"OutgoingMessageSize", OutgoingMessageSize, OutgoingMessageSize);
  RegCloseKey(key);

  if (!openOrCreate(kCameraKey, &key)) return E_FAIL;

  readRanged(key, u"Rotation", Rotation, 2, 1, 2);
  readRanged(key, u"Mode", Mode, 0, 0, 1);
  // The graph follows the stored mode: CaptureStill demands graphMode 0 and StartCapture demands
  // 1.
  graphMode = Mode;
  readRanged(key, u"Scene", Scene, 0, 0, 2);
  // 0 is a valid value and makes CaptureStill take the size from CMmsModeSize.
  readRanged(key, u"Rezolution", Rezolution, 1, 0, 6);
  readRanged(key, u"Quality", Quality, 2, 0, 2);
  readRanged(key, u"Macro Camera", MacroCamera, 1, 0, 1);
  readRanged(key, u"Zoom Camera", ZoomCamera, 0, 0, 4);
  readRanged(key, u"Self Timer", SelfTimer, 0, 0, 2);
  readRanged(key, u"Burst", Burst, 0, 0, 2);
  readRanged(key, u"Frame", Frame, 0, 0, 5);
  readRanged(key, u"Effect Camera", EffectCamera, 0, 0, 4);
  readRanged(key, u"Save To Camera", SaveToCamera, 1, 0, 1);
  readRanged(key, u"Zoom Video", ZoomVideo, 0, 0, 4);
  readRanged(key, u"Mp4 Size", Mp4Size, 0, 0, 2);
  readRanged(key, u"3Gp Size", Size3Gp, 1, 1, 2);
  readRanged(key, u"Macro Video", MacroVideo, 1, 0, 1);
  readRanged(key, u"Save To Video", SaveToVideo, 1, 0, 1);
  readRanged(key, u"Effect Video", EffectVideo, 0, 0, 4);
  readRanged(key, u"Prefix Extension Camera", PrefixExtensionCamera, 0, 0, 1);
  readRanged(key, u"Number Camera", NumberCamera, 1, 1, 999);
  readFlag(key, u"Data and Timer Stamp", DataAndTimerStamp, 0);
  readFlag(key, u"Shutter Sound", ShutterSound, 1);
  RegReadString(key, u"Prefix Camera", PrefixCamera, 16, u"IMG");
  readRanged(key, u"Video Extension", VideoExtension, 0, 0, 1);
  readRanged(key, u"Prefix Format Video", PrefixFormatVideo, 0, 0, 1);
  readRanged(key, u"Number Video", NumberVideo, 1, 1, 999);
  readFlag(key, u"Video Sound", VideoSound, 0);
  RegReadString(key, u"Prefix Video", PrefixVideo, 16, u"MOV");
  readRanged(key, u"White Balance", WhiteBalance, 0, 0, 6);
  // Limits and defaults come from the pictureAdjust table, so it has to be filled before this
  // runs.
  const PictureAdjust& brightness = pictureAdjust[kBrightness];
  const PictureAdjust& sharpness = pictureAdjust[kSharpness];
  const PictureAdjust& contrast = pictureAdjust[kContrast];
  readRanged(key, u"Brightness", Brightness, brightness.defaultValue, brightness.minimum, brightness.maximum);
  readRanged(key, u"Sharpness", Sharpness, sharpness.defaultValue, sharpness.minimum, sharpness.maximum);
  readRanged(key, u"Contrast", Contrast, contrast.defaultValue, contrast.minimum, contrast.maximum);
  readRanged(key, u"AC Frequence", ACFrequence, 1, 0, 1);
  readRanged(key, u"Metering Mode", MeteringMode, 0, 0, 2);

  if (deviceVariant == 1) {
    readFlag(key, u"Save Power Mode", SavePowerMode, 1);
    readRanged(key, u"Save Power Option", SavePowerOption, 2, 0, 9);
    readFlag(key, u"CameraMmsMode", CameraMmsMode, 1);
    readFlag(key, u"VideoMmsMode", VideoMmsMode, 1);
    // A higher size number is a smaller picture, so a tighter message limit raises the lowest
    // number allowed: 300 gives 1, 30 gives 4, anything else 3. In kPictureBytes size 4 takes at
    // most 20480 bytes, size 1 at least 109568.
    const int mmsMinimum = OutgoingMessageSize == 300 ? 1 : OutgoingMessageSize == 30 ? 4 : 3;
    readRanged(key, u"CMmsModeSize", CMmsModeSize, mmsMinimum, 1, 6);
    readRanged(key, u"VMmsModeSize", VMmsModeSize, 1, 1, 2);
    // A launch from MMS overrides what was just read: size 0 sends CaptureStill to CMmsModeSize,
    // and extension 1 makes MakeFileName use 3gp. The two MMS sizes are read from names of their
    // own, apart from the usual ones.
    if (launchMode == 1 && fromMms) {
      Rezolution = 0;
      readRanged(key, u"FromMmsCSize", CMmsModeSize, 1, 1, 6);
      readRanged(key, u"FromMmsVSize", VMmsModeSize, 1, 1, 2);
      VideoExtension = 1;
      CameraMmsMode = 1;
      Size3Gp = VMmsModeSize;
      VideoMmsMode = 1;
    }
    if (OutgoingMessageSize == 30 && VideoMmsMode && !fromMms) VideoMmsMode = 0;
    // The read accepts sizes from 1 whatever the limit is, so the minimum is enforced here. With a
    // limit of 30 a stored 2 becomes 4, while a stored 5 stays.
    if (CMmsModeSize < mmsMinimum) CMmsModeSize = mmsMinimum;
    readFlag(key, u"bPreview", bPreview, 1);
  }

  readAnyUnsigned(key, u"RC Mode", RCMode, 0);
  readAnyUnsigned(key, u"Bit Rate 320", BitRate320, BitRate320);
  readAnyUnsigned(key, u"Bit Rate 160", BitRate160, BitRate160);
  readAnyUnsigned(key, u"Bit Rate 80", BitRate80, BitRate80);
  RegCloseKey(key);

  // When no card is found the name comes from the resources, and the FileExists test below decides
  // whether the folder can be used.
  if (!FindStorageCardFolder(cardFolder)) LoadText(resources, kTextCardName, cardFolder);

  // This key is looked up but not created; without it memoryReserve keeps the value it had.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kLowMemKey, 0, 0, &key) == ERROR_SUCCESS) {
    DWORD shellExecMem = 0;
    RegReadInt(key, u"ShellExecMem", &shellExecMem, static_cast<int>(kDefaultReserve), 0, 0);
    // Values from 0x100000 to 0x200000 get 0x50000 added, so 0x180000 becomes 0x1D0000. Anything
    // outside, such as 0x80000, gives way to the default. CaptureStill compares the free space
    // with the result.
    memoryReserve = shellExecMem >= 0x100000 && shellExecMem <= 0x200000 ? shellExecMem + 0x50000 : kDefaultReserve;
    RegCloseKey(key);
  }

  // Location 0 is the card. If it is gone, both locations move to the device, even when just one
  // of them pointed at the card.
  if ((SaveToCamera == 0 || SaveToVideo == 0) && !FileExists(cardFolder)) {
    SaveToCamera = 1;
    SaveToVideo = 1;
  }

  // Starts at 1 because row 0 holds no sizes and CaptureStill rejects a size below 1.
  for (int size = 1; size <= 6; ++size)
    for (int quality = 0; quality < 3; ++quality) pictureSizes[size][quality] = kPictureBytes[size][quality];
  for (int row = 0; row < 6; ++row) {
    videoSizes[row].bytesPerSecond[0] = kVideoBytes[row].silent;
    videoSizes[row].bytesPerSecond[1] = kVideoBytes[row].withSound;
    wcscpy(videoSizes[row].extension, kVideoBytes[row].extension);
  }
  return S_OK;
}

// Relies on LoadSettings having created the key, as it only opens it. S_OK tells that the key
// opened; the results of the single writes do not enter into it.
HRESULT CCam::SaveSettings() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kCameraKey, 0, 0, &key) != ERROR_SUCCESS) return E_FAIL;

  writeInt(key, u"Rotation", Rotation);
  writeInt(key, u"Mode", Mode);
  writeInt(key, u"Scene", Scene);
  writeInt(key, u"Quality", Quality);
  writeInt(key, u"Macro Camera", MacroCamera);
  writeInt(key, u"Zoom Camera", ZoomCamera);
  writeInt(key, u"Self Timer", SelfTimer);
  writeInt(key, u"Burst", Burst);
  writeInt(key, u"Frame", Frame);
  writeInt(key, u"Effect Camera", EffectCamera);
  writeInt(key, u"Save To Camera", SaveToCamera);
  writeInt(key, u"Zoom Video", ZoomVideo);
  writeInt(key, u"Mp4 Size", Mp4Size);
  writeInt(key, u"Macro Video", MacroVideo);
  writeInt(key, u"Save To Video", SaveToVideo);
  writeInt(key, u"Effect Video", EffectVideo);
  writeInt(key, u"Prefix Extension Camera", PrefixExtensionCamera);
  // This is the number MakeFileName tries next, so numbering carries on across sessions.
  writeInt(key, u"Number Camera", NumberCamera);
  writeInt(key, u"Data and Timer Stamp", DataAndTimerStamp);
  writeInt(key, u"Shutter Sound", ShutterSound);
  RegWriteString(key, u"Prefix Camera", PrefixCamera);
  writeInt(key, u"Video Extension", VideoExtension);
  writeInt(key, u"Prefix Format Video", PrefixFormatVideo);
  writeInt(key, u"Number Video", NumberVideo);
  writeInt(key, u"Video Sound", VideoSound);
  RegWriteString(key, u"Prefix Video", PrefixVideo);
  writeInt(key, u"White Balance", WhiteBalance);
  writeInt(key, u"Brightness", Brightness);
  writeInt(key, u"Sharpness", Sharpness);
  writeInt(key, u"Contrast", Contrast);
  writeInt(key, u"AC Frequence", ACFrequence);
  writeInt(key, u"Metering Mode", MeteringMode);
  RegWriteDword(key, u"Bit Rate 320", BitRate320);
  RegWriteDword(key, u"Bit Rate 160", BitRate160);
  RegWriteDword(key, u"Bit Rate 80", BitRate80);

  if (deviceVariant == 1) {
    writeInt(key, u"Save Power Mode", SavePowerMode);
    writeInt(key, u"Save Power Option", SavePowerOption);
    // In this case LoadSettings has forced Rezolution to 0 and tied Size3Gp to the MMS clip size.
    // They and the usual MMS settings are therefore left out, and the two sizes in use are stored
    // under their own names.
    if (launchMode == 1 && fromMms) {
      writeInt(key, u"FromMmsCSize", CMmsModeSize);
      writeInt(key, u"FromMmsVSize", VMmsModeSize);
    } else {
      writeInt(key, u"CameraMmsMode", CameraMmsMode);
      writeInt(key, u"VideoMmsMode", VideoMmsMode);
      writeInt(key, u"CMmsModeSize", CMmsModeSize);
      writeInt(key, u"VMmsModeSize", VMmsModeSize);
      writeInt(key, u"Rezolution", Rezolution);
      writeInt(key, u"3Gp Size", Size3Gp);
    }
    writeInt(key, u"bPreview", bPreview);
    if (gps && Mode == 0) RegWriteDword(key, u"GPS", 0);
  }

  RegCloseKey(key);
  return S_OK;
}
