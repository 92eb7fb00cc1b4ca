// Pictures written by the still encoder, read back by exiftool and a JPEG
// decoder: dates, make and model, GPS, sizes, frame, stamp, quality, and what a
// failed write leaves behind.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "dshow/still/atomic_file.h"
#include "dshow/still/still_encoder.h"
#include "files/file_system.h"
#include "still_test_support.h"
#include "support/temp_phone.h"
#include "windows.h"

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

namespace kelo::test {
namespace {

namespace fs = std::filesystem;
using dshow::StillOptions;

// Each test saves through the encoder under a device path such as \shot.jpg and then inspects the
// same file on the host through host(). The phone, its clock and its volume are new for each test,
// so quotas and times set in one do not reach the next.
class StillFile : public ::testing::Test {
 protected:
  StillFile() : device_(options()) {}
  // Static because it runs in the constructor's initializer list, before device_ exists.
  static TempPhoneOptions options() {
    TempPhoneOptions o;
    o.model = u"Tern 2";
    o.timeZoneBiasMinutes = -120;  // local time two hours ahead of UTC
    return o;
  }

  // Returns the Win32 error code of the save. The default options apply when a test is not about
  // them.
  DWORD save(const char16_t* path, const dshow::BgrImage& frame, const StillOptions& o = {}) {
    return encoder_.save(device_.phone(), path, dshow::viewOf(frame), o);
  }
  fs::path host(const char* name) const { return device_.root() / name; }
  // Entries of a host folder whose names mark them as temporaries of this writer.
  static int temporaries(const fs::path& folder) {
    int count = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(dshow::kStillTemporaryPrefix) || name.starts_with(dshow::kStillCreationPrefix)) ++count;
    }
    return count;
  }
  uint64_t freeBytes() { return device_.phone().files().freeSpace(u"\\")->free; }

  TempPhone device_;
  dshow::StillEncoder encoder_;
};

TEST_F(StillFile, DatesMakeModelSizeAndOrientation) {
  // The braces give the constant the unsigned type that save returns, so both sides of the
  // comparison have the same type.
  ASSERT_EQ(save(u"\\shot.jpg", testFrame(640, 480)), DWORD{ERROR_SUCCESS});
  // Boot time 09:00 UTC plus the two hours from options() gives the 11:00 expected in all three
  // date tags.
  const auto tags = exifTags(host("shot.jpg"), {"DateTimeOriginal", "ModifyDate", "CreateDate", "Make", "Model",
                                                "ExifImageWidth", "ExifImageHeight", "Orientation", "ImageWidth",
                                                "ImageHeight", "GPSLatitude", "Warning"});
  // The virtual phone boots at 2026-06-01 09:00 UTC.
  EXPECT_EQ(tags.at("DateTimeOriginal"), "2026:06:01 11:00:00");
  EXPECT_EQ(tags.at("ModifyDate"), "2026:06:01 11:00:00");  // DateTime
  // CreateDate is exiftool's name for the EXIF field DateTimeDigitized.
  EXPECT_EQ(tags.at("CreateDate"), "2026:06:01 11:00:00");
  EXPECT_EQ(tags.at("Make"), "Kelo");
  EXPECT_EQ(tags.at("Model"), "Tern 2");
  EXPECT_EQ(tags.at("Orientation"), "1");
  // The ExifImage tags come from the EXIF block and ImageWidth from the JPEG frame header, so the
  // two places are checked separately.
  EXPECT_EQ(tags.at("ExifImageWidth"), "640");
  EXPECT_EQ(tags.at("ExifImageHeight"), "480");
  EXPECT_EQ(tags.at("ImageWidth"), "640");
  EXPECT_EQ(tags.count("GPSLatitude"), 0u);
  // The count is tested first because at() throws when the tag is absent, which is the expected
  // case.
  EXPECT_EQ(tags.count("Warning"), 0u) << (tags.count("Warning") ? tags.at("Warning") : "");
  // exiftool's own check of the EXIF structure: errors, warnings, minor warnings.
  EXPECT_EQ(exifTags(host("shot.jpg"), {"Validate"})["Validate"], "0 0 0");
}

TEST_F(StillFile, EveryStillSizeKeepsItsSize) {
  // With 4:2:0 sampling a JPEG block unit covers 16 by 16 pixels. Heights 120 and 60 are not
  // multiples of 16, so their last row of units is partly padding that must not show in the
  // reported size.
  const std::pair<int, int> sizes[] = {{1600, 1200}, {1280, 960}, {640, 480}, {320, 240}, {160, 120}, {80, 60}};
  for (auto [w, h] : sizes) {
    SCOPED_TRACE(w);
    StillOptions o;
    // The stamp is on so that drawing it is also exercised on the smallest picture, 80 by 60.
    o.stamp = true;
    ASSERT_EQ(save(u"\\size.jpg", testFrame(w, h), o), DWORD{ERROR_SUCCESS});
    const auto tags = exifTags(host("size.jpg"), {"ImageWidth", "ImageHeight", "ExifImageWidth",
                                                  "ExifImageHeight", "YCbCrSubSampling"});
    EXPECT_EQ(tags.at("ImageWidth"), std::to_string(w));
    EXPECT_EQ(tags.at("ImageHeight"), std::to_string(h));
    EXPECT_EQ(tags.at("ExifImageWidth"), std::to_string(w));
    EXPECT_EQ(tags.at("ExifImageHeight"), std::to_string(h));
    EXPECT_EQ(tags.at("YCbCrSubSampling"), "2 2");  // 4:2:0
    EXPECT_EQ(decoderComplaints(host("size.jpg")), "");
  }
}

// Each case goes from degrees, minutes and hundredths of a second into a record, through the
// encoder, and back out as decimal degrees.
TEST_F(StillFile, GpsFieldsEqualTheRecord) {
  struct Case {
    char latRef, lonRef;
    uint32_t latDeg, latMin, latSec100, lonDeg, lonMin, lonSec100;
  };
  // The all-zero position is a real fix: its tags must be written, since at() below would throw
  // without them.
  const Case cases[] = {
      {'N', 'E', 48, 7, 227, 11, 31, 0},
      {'S', 'W', 33, 51, 5432, 151, 12, 3599},
      {'N', 'W', 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.latDeg);
    Fix fix;
    fix.latRef = c.latRef;
    fix.lonRef = c.lonRef;
    fix.latDeg = c.latDeg;
    fix.latMin = c.latMin;
    fix.latSec100 = c.latSec100;
    fix.lonDeg = c.lonDeg;
    fix.lonMin = c.lonMin;
    fix.lonSec100 = c.lonSec100;
    StillOptions o;
    o.position = positionRecord(fix);
    ASSERT_EQ(save(u"\\gps.jpg", testFrame(320, 240), o), DWORD{ERROR_SUCCESS});
    const auto tags = exifTags(host("gps.jpg"), {"GPSLatitudeRef", "GPSLatitude", "GPSLongitudeRef",
                                                 "GPSLongitude", "GPSTimeStamp", "GPSDateStamp", "GPSVersionID"});
    EXPECT_EQ(tags.at("GPSLatitudeRef"), std::string(1, c.latRef));
    EXPECT_EQ(tags.at("GPSLongitudeRef"), std::string(1, c.lonRef));
    // exiftool's numeric form carries the reference as the sign.
    const double latitude = (c.latRef == 'S' ? -1 : 1) * (c.latDeg + c.latMin / 60.0 + c.latSec100 / 360000.0);
    // Hundredths of a second are divided by 100 * 3600 = 360000. For the first case the latitude
    // is 48 + 7/60 + 227/360000, about 48.117297 degrees.
    const double longitude = (c.lonRef == 'W' ? -1 : 1) * (c.lonDeg + c.lonMin / 60.0 + c.lonSec100 / 360000.0);
    // One hundredth of a second is about 2.8e-6 degrees, so this tolerance still catches a value
    // that is off by a single unit.
    EXPECT_NEAR(std::stod(tags.at("GPSLatitude")), latitude, 1e-7);
    EXPECT_NEAR(std::stod(tags.at("GPSLongitude")), longitude, 1e-7);
    EXPECT_EQ(tags.at("GPSTimeStamp"), "12:35:19");
    // The record holds the date with hyphens, 1994-03-23, while EXIF wants colons.
    EXPECT_EQ(tags.at("GPSDateStamp"), "1994:03:23");
    EXPECT_EQ(tags.at("GPSVersionID"), "2 2 0 0");
    EXPECT_EQ(exifTags(host("gps.jpg"), {"Validate"})["Validate"], "0 0 0");
  }
}

// A record without a valid fix is no error for the save: the picture is written with its date and
// simply has no GPS tags.
TEST_F(StillFile, NoGpsWithoutAValidFix) {
  Fix fix;
  fix.valid = 0;
  StillOptions o;
  o.position = positionRecord(fix);
  ASSERT_EQ(save(u"\\nofix.jpg", testFrame(320, 240), o), DWORD{ERROR_SUCCESS});
  const auto tags = exifTags(host("nofix.jpg"), {"GPSLatitude", "GPSLongitude", "DateTimeOriginal"});
  EXPECT_EQ(tags.count("GPSLatitude"), 0u);
  EXPECT_EQ(tags.count("GPSLongitude"), 0u);
  EXPECT_EQ(tags.count("DateTimeOriginal"), 1u);
}

TEST_F(StillFile, ShotTimeFollowsThePhoneClock) {
  SYSTEMTIME local{};
  local.wYear = 2008;
  local.wMonth = 3;
  local.wDay = 5;
  local.wHour = 23;
  local.wMinute = 59;
  local.wSecond = 58;
  // At the fixture's bias this is 21:59:58 UTC, so a picture dated from UTC instead of the local
  // clock would be two hours off.
  ASSERT_TRUE(SetLocalTime(&local));
  ASSERT_EQ(save(u"\\late.jpg", testFrame(160, 120)), DWORD{ERROR_SUCCESS});
  EXPECT_EQ(exifTags(host("late.jpg"), {"DateTimeOriginal"}).at("DateTimeOriginal"), "2008:03:05 23:59:58");
}

// Where the mask is set the frame's colour shows; elsewhere the picture's.
TEST_F(StillFile, FrameVisibleWhereTheMaskIsSet) {
  // The frame is RGB565, where 0xF800 sets the five red bits and nothing else.
  std::vector<uint16_t> frame(dshow::kFramePixelCount, 0xF800);  // red
  // One bit per pixel, row by row, with the leftmost pixel in the high bit. Pixel (10, 120) has
  // index 120 * 320 + 10 = 38410, which is byte 4801 and, as 10 % 8 is 2, bit 0x20.
  std::vector<uint8_t> mask(dshow::kFrameMaskBytes, 0);
  // The left 80 columns and the top 40 rows.
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x)
      if (x < 80 || y < 40) mask[static_cast<size_t>(y * 320 + x) / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
  StillOptions o;
  // The options hold plain pointers into the two vectors, which therefore have to live until the
  // last save below.
  o.framePixels = frame.data();
  o.frameMask = mask.data();
  // The highest quality keeps the decoded colours near their sources, so the thresholds below can
  // be tight.
  o.quality = 2;
  ASSERT_EQ(save(u"\\framed.jpg", solidFrame(320, 240, 40, 160, 40), o), DWORD{ERROR_SUCCESS});
  const dshow::BgrImage decoded = decodeJpeg(readFile(host("framed.jpg")));
  ASSERT_EQ(decoded.width, 320);
  auto isRed = [&](int x, int y) {
    const uint8_t* p = decoded.at(x, y);
    return p[2] > 200 && p[1] < 60 && p[0] < 60;
  };
  auto isGreen = [&](int x, int y) {
    const uint8_t* p = decoded.at(x, y);
    return p[1] > 130 && p[2] < 80 && p[0] < 80;
  };
  // The points keep at least ten pixels from the mask's edges at x = 80 and y = 40, because
  // subsampled chroma blends the two colours close to an edge.
  for (auto [x, y] : {std::pair{10, 120}, {70, 200}, {200, 10}, {300, 30}}) EXPECT_TRUE(isRed(x, y)) << x << "," << y;
  for (auto [x, y] : {std::pair{90, 50}, {200, 120}, {310, 230}}) EXPECT_TRUE(isGreen(x, y)) << x << "," << y;

  // Any other size is left unframed.
  ASSERT_EQ(save(u"\\unframed.jpg", solidFrame(640, 480, 40, 160, 40), o), DWORD{ERROR_SUCCESS});
  const dshow::BgrImage big = decodeJpeg(readFile(host("unframed.jpg")));
  ASSERT_EQ(big.width, 640);
  // The point (10, 120) is under the mask in the small picture, so green here shows that the frame
  // was neither applied nor scaled.
  EXPECT_GT(big.at(10, 120)[1], 130);
}

TEST_F(StillFile, StampInTheBottomRightCorner) {
  StillOptions o;
  o.stamp = true;
  o.quality = 2;
  ASSERT_EQ(save(u"\\stamped.jpg", solidFrame(640, 480, 200, 200, 200), o), DWORD{ERROR_SUCCESS});
  const dshow::BgrImage decoded = decodeJpeg(readFile(host("stamped.jpg")));
  ASSERT_EQ(decoded.width, 640);
  SYSTEMTIME local{};
  GetLocalTime(&local);
  // The box is worked out from the picture size and the phone's local time, the inputs the stamp
  // depends on. Its right and bottom edges are exclusive, as the loops below show.
  const dshow::StampBox box = dshow::dateStampBox(640, 480, local);
  // The grey background of 200 meets neither condition, so both counts come from the stamp itself.
  // Requiring more than 50 of each proves that both colours were drawn without fixing the shape of
  // the digits.
  int dark = 0, orange = 0;
  for (int y = box.top; y < box.bottom; ++y)
    for (int x = box.left; x < box.right; ++x) {
      const uint8_t* p = decoded.at(x, y);
      if (p[0] < 80 && p[1] < 80 && p[2] < 80) ++dark;
      if (p[2] > 200 && p[0] < 120) ++orange;
    }
  EXPECT_GT(dark, 50);
  EXPECT_GT(orange, 50);
  // A point far from the stamp keeps its grey; the margin of 4 allows for JPEG loss.
  const uint8_t* outside = decoded.at(20, 20);
  EXPECT_NEAR(outside[0], 200, 4);
}

// Rotation 3 reverses both axes, so (x, y) moves to (319 - x, 239 - y). The red block at 0 to 39
// lands at x 280 to 319 and y 200 to 239, which contains (300, 220) and leaves (20, 20) black.
TEST_F(StillFile, UpsideDownCodeTurnsThePicture) {
  dshow::BgrImage frame = solidFrame(320, 240, 0, 0, 0);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) frame.at(x, y)[2] = 255;  // red top-left block
  StillOptions o;
  o.rotation = 3;
  o.quality = 2;
  ASSERT_EQ(save(u"\\turned.jpg", frame, o), DWORD{ERROR_SUCCESS});
  const dshow::BgrImage decoded = decodeJpeg(readFile(host("turned.jpg")));
  ASSERT_EQ(decoded.width, 320);
  EXPECT_GT(decoded.at(300, 220)[2], 200);
  EXPECT_LT(decoded.at(20, 20)[2], 50);
  // Code 2 is accepted but leaves the pixels where they are, so the block stays in the top left.
  o.rotation = 2;
  ASSERT_EQ(save(u"\\kept.jpg", frame, o), DWORD{ERROR_SUCCESS});
  EXPECT_GT(decodeJpeg(readFile(host("kept.jpg"))).at(20, 20)[2], 200);
}

TEST_F(StillFile, HigherQualityMakesLargerFiles) {
  const dshow::BgrImage frame = testFrame(640, 480);
  // Starting from 0, the first pass just needs a file that is not empty; each later one must beat
  // the quality below it.
  uint64_t last = 0;
  for (int quality = 0; quality <= 2; ++quality) {
    StillOptions o;
    o.quality = quality;
    ASSERT_EQ(save(u"\\q.jpg", frame, o), DWORD{ERROR_SUCCESS});
    const uint64_t size = fs::file_size(host("q.jpg"));
    EXPECT_GT(size, last) << quality;
    last = size;
  }
}

// The values 3 and -1 lie just outside the accepted range of 0 to 2. Refusal must come before
// anything is written, so neither the final name nor a temporary may exist afterwards.
TEST_F(StillFile, RefusesBadQualityAndFrames) {
  StillOptions o;
  o.quality = 3;
  EXPECT_EQ(save(u"\\bad.jpg", testFrame(80, 60), o), DWORD{ERROR_INVALID_PARAMETER});
  o.quality = -1;
  EXPECT_EQ(save(u"\\bad.jpg", testFrame(80, 60), o), DWORD{ERROR_INVALID_PARAMETER});
  // Default options are used here, so the empty frame is the sole reason for the refusal.
  EXPECT_EQ(save(u"\\bad.jpg", dshow::BgrImage{}), DWORD{ERROR_INVALID_PARAMETER});
  EXPECT_FALSE(fs::exists(host("bad.jpg")));
  EXPECT_EQ(temporaries(device_.root()), 0);
}

// Failed writes leave neither a temporary nor anything under the final name.
TEST_F(StillFile, FailedWritesLeaveNothingBehind) {
  const dshow::BgrImage frame = testFrame(640, 480);
  // A thousand bytes cannot hold a 640 by 480 picture, so the save runs out of room.
  device_.phone().files().setFreeBytes(VolumeId::Main, 1000);
  EXPECT_EQ(save(u"\\full.jpg", frame), DWORD{ERROR_DISK_FULL});
  EXPECT_FALSE(fs::exists(host("full.jpg")));
  EXPECT_EQ(temporaries(device_.root()), 0);
  // The limit is lifted so that the next saves fail for their own reasons and not for lack of
  // space.
  device_.phone().files().clearFreeBytes(VolumeId::Main);

  EXPECT_EQ(save(u"\\missing\\a.jpg", frame), DWORD{ERROR_PATH_NOT_FOUND});
  // A folder already bears the final name, and a file must not replace it.
  fs::create_directory(host("folder.jpg"));
  EXPECT_EQ(save(u"\\folder.jpg", frame), DWORD{ERROR_ACCESS_DENIED});
  // The path climbs above the root of the device, which is denied and not resolved to a host
  // folder outside it.
  EXPECT_EQ(save(u"\\..\\escape.jpg", frame), DWORD{ERROR_ACCESS_DENIED});
  EXPECT_EQ(temporaries(device_.root()), 0);
}

// The storage card pulled out while a picture is on its way to it: the save
// fails, and neither the card (put back) nor the phone holds a part of it.
TEST_F(StillFile, ACardRemovedBeforeTheWriteLeavesNothing) {
  TempDir card;
  FileSystem& files = device_.phone().files();
  ASSERT_EQ(files.mountCard(card.path()), DWORD{0});
  ASSERT_TRUE(CreateDirectoryW(u"\\Storage Card\\DCIM", nullptr));
  // A first picture proves that the card and folder work, so the later failure is due to the
  // removal.
  ASSERT_EQ(save(u"\\Storage Card\\DCIM\\first.jpg", testFrame(160, 120)), DWORD{ERROR_SUCCESS});
  ASSERT_EQ(files.unmountCard(), DWORD{0});
  // The test asks for a failure without fixing the error code. The checks below read the card
  // through its host path, which stays reachable after the unmount.
  EXPECT_NE(save(u"\\Storage Card\\DCIM\\second.jpg", testFrame(160, 120)), DWORD{ERROR_SUCCESS});
  EXPECT_FALSE(fs::exists(card.path() / "DCIM" / "second.jpg"));
  EXPECT_EQ(temporaries(card.path() / "DCIM"), 0);
  EXPECT_EQ(temporaries(device_.root()), 0);
  EXPECT_TRUE(fs::exists(card.path() / "DCIM" / "first.jpg")) << "what was written before stays";
}

// A host folder that refuses new files: the temporary cannot even be made.
TEST_F(StillFile, UnwritableFolderFailsCleanly) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  fs::create_directory(host("locked"));
  // Read and execute let the folder be listed and entered, but without write permission no file
  // can be created in it.
  fs::permissions(host("locked"), fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_NE(save(u"\\locked\\a.jpg", testFrame(80, 60)), DWORD{ERROR_SUCCESS});
  fs::permissions(host("locked"), fs::perms::owner_all);
  EXPECT_FALSE(fs::exists(host("locked/a.jpg")));
  EXPECT_EQ(temporaries(host("locked")), 0);
}

// A write that fails half-way (the host refuses to grow the file past a size
// limit, as a failing disk would): the temporary goes, the old file stays.
TEST_F(StillFile, WriteFailingHalfWayKeepsTheOldFile) {
  ASSERT_EQ(save(u"\\kept.jpg", testFrame(80, 60)), DWORD{ERROR_SUCCESS});
  const auto before = readFile(host("kept.jpg"));
  // The old file must be below the limit set next, which shows that a picture of that size would
  // have been written whole.
  ASSERT_LT(before.size(), 4000u);

  // Lowers the process's file size limit for one scope. By default the system ends a process that
  // exceeds it with SIGXFSZ; with the signal ignored, the write returns an error that the encoder
  // can handle.
  struct LimitFileSize {
    LimitFileSize() {
      previousHandler = std::signal(SIGXFSZ, SIG_IGN);
      ::getrlimit(RLIMIT_FSIZE, &previous);
      rlimit small = previous;
      // Lowering the soft limit alone lets the destructor raise it again, which an unprivileged
      // process could not do with the hard limit.
      small.rlim_cur = 4000;
      ::setrlimit(RLIMIT_FSIZE, &small);
    }
    ~LimitFileSize() {
      ::setrlimit(RLIMIT_FSIZE, &previous);
      // The handler comes back after the limit, so the signal is still ignored for as long as the
      // small limit holds.
      std::signal(SIGXFSZ, previousHandler);
    }
    rlimit previous{};
    void (*previousHandler)(int) = nullptr;
  };
  // Set after the old file is written, so the full million is free and any byte still charged
  // after the failure would show.
  device_.phone().files().setFreeBytes(VolumeId::Main, 1'000'000);
  {
    // The inner scope ends the limit right after the save, before other files are read or written.
    LimitFileSize limit;
    EXPECT_NE(save(u"\\kept.jpg", testFrame(640, 480)), DWORD{ERROR_SUCCESS});
  }
  EXPECT_EQ(readFile(host("kept.jpg")), before);
  EXPECT_EQ(temporaries(device_.root()), 0);
  EXPECT_EQ(freeBytes(), 1'000'000u);  // what the temporary took is back
}

// On a volume with a quota each picture takes its size, a replaced one gives
// its own back, and deleting a picture returns its bytes.
TEST_F(StillFile, PicturesAreChargedToTheVolume) {
  device_.phone().files().setFreeBytes(VolumeId::Main, 5'000'000);
  ASSERT_EQ(save(u"\\one.jpg", testFrame(1280, 960)), DWORD{ERROR_SUCCESS});
  const uint64_t big = fs::file_size(host("one.jpg"));
  EXPECT_EQ(freeBytes(), 5'000'000u - big);
  ASSERT_EQ(save(u"\\one.jpg", testFrame(160, 120)), DWORD{ERROR_SUCCESS});
  const uint64_t small = fs::file_size(host("one.jpg"));
  // Had the old picture's bytes not been returned, the free space would be lower by big as well.
  EXPECT_EQ(freeBytes(), 5'000'000u - small);
  ASSERT_TRUE(DeleteFileW(u"\\one.jpg"));
  EXPECT_EQ(freeBytes(), 5'000'000u);

  // The new file stands beside the old one until the rename: replacing needs
  // room for all of it, and a volume without that keeps the old file.
  ASSERT_EQ(save(u"\\two.jpg", testFrame(160, 120)), DWORD{ERROR_SUCCESS});
  const auto two = readFile(host("two.jpg"));
  // The same frame encodes to the same length, as EXIF dates have a fixed width, so the volume is
  // exactly one byte short.
  device_.phone().files().setFreeBytes(VolumeId::Main, two.size() - 1);
  EXPECT_EQ(save(u"\\two.jpg", testFrame(160, 120)), DWORD{ERROR_DISK_FULL});
  EXPECT_EQ(readFile(host("two.jpg")), two);
  // Whatever the failed attempt charged has been given back in full.
  EXPECT_EQ(freeBytes(), two.size() - 1);
  EXPECT_EQ(temporaries(device_.root()), 0);
}

// A file in use without sharing write access is not replaced.
TEST_F(StillFile, FileInUseIsNotReplaced) {
  ASSERT_EQ(save(u"\\busy.jpg", testFrame(80, 60)), DWORD{ERROR_SUCCESS});
  const auto before = readFile(host("busy.jpg"));
  // Sharing read access alone denies writers for as long as the handle is open, so it is closed
  // after the save under test.
  HANDLE file = CreateFileW(u"\\busy.jpg", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(save(u"\\busy.jpg", testFrame(160, 120)), DWORD{ERROR_SHARING_VIOLATION});
  CloseHandle(file);
  EXPECT_EQ(readFile(host("busy.jpg")), before);
  EXPECT_EQ(temporaries(device_.root()), 0);
}

TEST_F(StillFile, ReplacesAnExistingFileWhole) {
  // The large picture comes first: a small one written over it in place would leave the old tail
  // behind.
  ASSERT_EQ(save(u"\\again.jpg", testFrame(1600, 1200)), DWORD{ERROR_SUCCESS});
  // Device names ignore case, so this addresses the file saved as again.jpg.
  ASSERT_EQ(save(u"\\AGAIN.JPG", testFrame(80, 60)), DWORD{ERROR_SUCCESS});
  EXPECT_EQ(exifTags(host("again.jpg"), {"ImageWidth"}).at("ImageWidth"), "80");
  EXPECT_FALSE(fs::exists(host("AGAIN.JPG")));  // the name keeps its case on disk
  EXPECT_EQ(temporaries(device_.root()), 0);
}

}  // namespace
}  // namespace kelo::test
