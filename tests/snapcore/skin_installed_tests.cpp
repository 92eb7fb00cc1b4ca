// The built skin, frames and sounds reach \Windows of a phone booted from the
// phone image, and the camera's readers accept them.
#include <gtest/gtest.h>

#include <filesystem>

#include "cam.h"
#include "layout_table.h"
#include "support/temp_phone.h"
#include "ui.h"

namespace {

using kelo::test::TempPhone;

TEST(InstalledSkinTest, EveryFileIsInTheModuleFolder) {
  // The phone is built with the image installed, so the files come from the built image and not
  // from the test. It must stay alive for the whole loop, since the paths are looked up on it.
  TempPhone phone(kelo::test::TempPhoneOptions{.installImage = true});
  for (const char16_t* name : {u"\\Windows\\CameraUI.cui", u"\\Windows\\CameraFrame.cfr", u"\\Windows\\shutter.wav",
                               u"\\Windows\\timer.wav", u"\\Windows\\RecEnd.wav", u"\\Windows\\disable.wav"}) {
    EXPECT_NE(GetFileAttributesW(name), INVALID_FILE_ATTRIBUTES) << std::string(name, name + 20);
  }
}

TEST(InstalledSkinTest, TheReadersAcceptTheBuiltFiles) {
  TempPhone phone(kelo::test::TempPhoneOptions{.installImage = true});
  CCam cam;
  CUI ui;
  // The readers look for their files in the folder of this module, so it has to be set before the
  // skin is opened.
  ui.module = GetModuleHandleW(nullptr);
  ui.cam = &cam;
  ASSERT_EQ(ui.OpenSkinFile(), S_OK);

  // A bitmap drawn at a placement has that placement's size in both layouts.
  const struct {
    // Each pair joins a bitmap number with the number of an element where it is drawn. A bitmap
    // may serve several elements, and an element may show several bitmaps, such as 21 and 104 at
    // element 9.
    int bitmap, element;
  } drawnAt[] = {{0, 0},    {21, 9},   {27, 10},  {29, 11},   {33, 14},   {41, 18},  {43, 17},
                 {45, 39},  {68, 38},  {73, 20},  {74, 19},   {75, 26},   {76, 32},  {77, 37},
                 {79, 62},  {88, 127}, {89, 130}, {90, 132},  {91, 144},  {94, 148}, {95, 149},
                 {104, 9},  {107, 160}, {108, 163}, {110, 39}, {116, 1},  {32, 125}};
  for (const auto& d : drawnAt) {
    int width = 0, height = 0;
    WORD* pixels = nullptr;
    ASSERT_EQ(ui.LoadSkinBitmap(d.bitmap, &width, &height, &pixels), S_OK) << d.bitmap;
    // The loader allocates the pixels with new[] and hands them over, so the caller frees them
    // after each read.
    delete[] pixels;
    const LayoutElement& e = *FindLayoutElement(LayoutId::B, d.element);
    EXPECT_EQ(width, e.width()) << d.bitmap;
    EXPECT_EQ(height, e.height()) << d.bitmap;
  }
  for (int n = 0; n <= 116; ++n) {
    int width = 0, height = 0;
    WORD* pixels = nullptr;
    EXPECT_EQ(ui.LoadSkinBitmap(n, &width, &height, &pixels), S_OK) << n;
    delete[] pixels;
  }
  int width = 0, height = 0;
  WORD* bar = nullptr;
  // Element 163, where the bar is drawn, is 200 pixels wide, so 100 pixels of each row are half.
  EXPECT_EQ(ui.LoadSkinBitmapPart(108, &width, &height, 100, &bar), S_OK) << "half a progress bar";
  delete[] bar;

  for (int frame = 1; frame <= 5; ++frame) {
    ASSERT_EQ(ui.LoadPhotoFrame(frame), S_OK) << frame;
    int covered = 0;
    // The mask has one bit for each pixel, so counting its set bits gives the number of covered
    // pixels.
    for (int i = 0; i < CUI::kFrameMaskBytes; ++i) covered += __builtin_popcount(ui.frameMask[i]);
    EXPECT_GT(covered, 0) << "frame " << frame << " covers part of the picture";
    EXPECT_LT(covered, CUI::kFramePixelCount / 2) << "frame " << frame << " leaves most of it to show";
  }
  EXPECT_EQ(ui.LoadPhotoFrame(6), E_FAIL) << "five frames";
}

}  // namespace
