// Media-type records: the fixed formats between components, copies that own
// their format blocks, and partial types as patterns.
#include <gtest/gtest.h>

#include <vector>

#include "dshow/filter_base.h"

namespace {

using kelo::dshow::MediaType;

// The null checks on videoInfo() are ASSERTs because the header is dereferenced straight after.
TEST(MediaTypeTest, FixedVideoFormatsCarryTheirLayout) {
  struct Case {
    const char* name;
    GUID subtype;
    DWORD compression;
    WORD bits;
    LONG height;  // as biHeight for a 160 x 120 frame
    size_t bytes;
  };
  // RGB rows run top-down, hence the negative height; I420 keeps it positive. Its 12 bits per
  // pixel give 160 * 120 * 3 / 2 = 28800 bytes.
  const std::vector<Case> cases = {
      {"I420", MEDIASUBTYPE_I420, MAKEFOURCC('I', '4', '2', '0'), 12, 120, 160 * 120 * 3 / 2},
      {"RGB24", MEDIASUBTYPE_RGB24, BI_RGB, 24, -120, 160 * 120 * 3},
      {"RGB565", MEDIASUBTYPE_RGB565, BI_BITFIELDS, 16, -120, 160 * 120 * 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MediaType type = MediaType::video(c.subtype, 160, 120, 500'000);
    EXPECT_EQ(type->majortype, MEDIATYPE_Video);
    EXPECT_EQ(type->formattype, FORMAT_VideoInfo);
    ASSERT_NE(type.videoInfo(), nullptr);
    const BITMAPINFOHEADER& bmi = type.videoInfo()->bmiHeader;
    EXPECT_EQ(bmi.biCompression, c.compression);
    EXPECT_EQ(bmi.biBitCount, c.bits);
    EXPECT_EQ(bmi.biWidth, 160);
    EXPECT_EQ(bmi.biHeight, c.height);
    EXPECT_EQ(bmi.biSizeImage, c.bytes);
    EXPECT_EQ(type->lSampleSize, c.bytes);
    EXPECT_EQ(type.videoInfo()->AvgTimePerFrame, 500'000);
    EXPECT_EQ(type.waveFormat(), nullptr);
  }
  // A subtype that is no video layout yields a type with a null major type, so callers can test
  // for that.
  EXPECT_TRUE(kelo::dshow::isNullGuid(MediaType::video(MEDIASUBTYPE_PCM, 160, 120)->majortype));
}

TEST(MediaTypeTest, PcmIsMonoSixteenBitByDefault) {
  const MediaType type = MediaType::audioPcm(8000);
  ASSERT_NE(type.waveFormat(), nullptr);
  EXPECT_EQ(type.waveFormat()->nChannels, 1);
  EXPECT_EQ(type.waveFormat()->wBitsPerSample, 16);
  EXPECT_EQ(type.waveFormat()->nBlockAlign, 2);
  // 8000 samples a second times 2 bytes per block.
  EXPECT_EQ(type.waveFormat()->nAvgBytesPerSec, 16000u);
  EXPECT_EQ(type.videoInfo(), nullptr);
}

// Each copy's source is freed before the copy is next read: handedOut before back is built, copy
// before back is checked. A format block shared between any two would be read after its release.
TEST(MediaTypeTest, CopiesOwnTheirFormatBlocks) {
  const MediaType original = MediaType::video(MEDIASUBTYPE_I420, 320, 240);
  AM_MEDIA_TYPE* handedOut = original.createCopy();
  ASSERT_NE(handedOut, nullptr);
  EXPECT_NE(handedOut->pbFormat, original->pbFormat);
  AM_MEDIA_TYPE copy{};
  ASSERT_EQ(CopyMediaType(&copy, handedOut), S_OK);
  DeleteMediaType(handedOut);
  const MediaType back(copy);
  // Releases only the format block and clears its fields, since the struct is on the stack;
  // DeleteMediaType also frees the struct.
  FreeMediaType(copy);
  EXPECT_EQ(copy.pbFormat, nullptr);
  EXPECT_EQ(copy.cbFormat, 0u);
  ASSERT_NE(back.videoInfo(), nullptr);
  EXPECT_EQ(back.videoInfo()->bmiHeader.biWidth, 320);
  EXPECT_EQ(CopyMediaType(nullptr, &original.get()), E_POINTER);
  // Deleting null must do nothing; the check is that the test survives it.
  DeleteMediaType(nullptr);
}

TEST(MediaTypeTest, PartialTypesMatchWhatTheyDoNotConstrain) {
  const MediaType i420 = MediaType::video(MEDIASUBTYPE_I420, 160, 120);
  AM_MEDIA_TYPE anyVideo{};
  anyVideo.majortype = MEDIATYPE_Video;
  AM_MEDIA_TYPE audio{};
  audio.majortype = MEDIATYPE_Audio;
  // The major type stays null and so matches anything, leaving the subtype alone to reject this
  // pattern.
  AM_MEDIA_TYPE rgb{};
  rgb.subtype = MEDIASUBTYPE_RGB24;
  // Same major type and subtype as i420, so neither can explain the mismatch below.
  const MediaType otherSize = MediaType::video(MEDIASUBTYPE_I420, 320, 240);
  EXPECT_TRUE(i420.matches(AM_MEDIA_TYPE{}));
  EXPECT_TRUE(i420.matches(anyVideo));
  EXPECT_FALSE(i420.matches(audio));
  EXPECT_FALSE(i420.matches(rgb));
  EXPECT_TRUE(i420.matches(i420.get()));
  EXPECT_FALSE(i420.matches(otherSize.get())) << "a format block in the pattern must be equal";
}

}  // namespace
