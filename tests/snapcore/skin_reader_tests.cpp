// CUI's readers of the skin file and the frame file, on files written byte by
// byte into the module folder of a temporary phone.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cam.h"
#include "debug/debug_log.h"
#include "support/temp_phone.h"
#include "ui.h"

namespace {

using kelo::test::TempPhone;
using Bytes = std::vector<unsigned char>;

// Low byte first, as the readers expect; bits above the lower 16 are dropped.
void Put16(Bytes& out, uint32_t v) {
  out.push_back(static_cast<unsigned char>(v));
  out.push_back(static_cast<unsigned char>(v >> 8));
}
// The low half goes first, which keeps the whole number little-endian.
void Put32(Bytes& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// The pixel count is not tied to width and height, so a test can describe bitmaps without pixels,
// such as 0 by 5.
struct Bitmap {
  int width;
  int height;
  std::vector<uint16_t> pixels;
};

// A skin file: magic, version, directory, then the pixel blocks in order.
Bytes SkinFile(const std::vector<Bitmap>& bitmaps, uint16_t version = 7) {
  Bytes out = {'C', 'a', 'm', 'e', 'r', 'a', 'U', 'I'};
  Put16(out, version);
  // Pixels start after 10 bytes of magic and version and 8 bytes of directory per bitmap: width,
  // height and a four-byte offset. With two bitmaps the first offset is 26; if the first has 16
  // pixels, the second starts at 58.
  uint32_t offset = static_cast<uint32_t>(10 + 8 * bitmaps.size());
  for (const Bitmap& b : bitmaps) {
    Put16(out, static_cast<uint32_t>(b.width));
    Put16(out, static_cast<uint32_t>(b.height));
    Put32(out, offset);
    offset += static_cast<uint32_t>(2 * b.pixels.size());
  }
  for (const Bitmap& b : bitmaps)
    for (uint16_t p : b.pixels) Put16(out, p);
  return out;
}

// Consecutive pixel values make a shifted or skipped pixel visible in a comparison.
std::vector<uint16_t> Counting(int count, uint16_t first) {
  std::vector<uint16_t> v(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) v[static_cast<size_t>(i)] = static_cast<uint16_t>(first + i);
  return v;
}

// A frame record whose mask bytes and pixel words all carry the frame's number.
Bytes FrameFile(int frames, size_t cutAt = SIZE_MAX) {
  Bytes out = {'C', 'a', 'm', 'F', 'r', 'a', 'm', 'e'};
  Put16(out, 1);
  for (int n = 1; n <= frames; ++n) {
    out.insert(out.end(), CUI::kFrameMaskBytes, static_cast<unsigned char>(n));
    // The top four bits carry the frame number and the lower twelve the position, repeating after
    // 4096 pixels. The last pixel of frame 5 has index 76799, and 76799 % 4096 is 0xBFF, so it is
    // 0x5BFF.
    for (int i = 0; i < CUI::kFramePixelCount; ++i) Put16(out, static_cast<uint32_t>(0x1000 * n + i % 0x1000));
  }
  // Cutting the finished file at a byte position imitates an incomplete one; the default cuts
  // nothing.
  if (cutAt < out.size()) out.resize(cutAt);
  return out;
}

class SkinReaderTest : public ::testing::Test {
 protected:
  SkinReaderTest() {
    // The phone is created without the image here, so the test makes sure that the folder for its
    // files exists.
    std::filesystem::create_directories(phone_.root() / "Windows");
    ui_.module = GetModuleHandleW(nullptr);
    ui_.cam = &cam_;
  }

  // An older file of the same name is replaced. The stream closes on return, so the reader called
  // next finds all bytes written.
  void Write(const char* name, const Bytes& bytes) {
    std::ofstream out(phone_.root() / "Windows" / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  void WriteSkin(const Bytes& bytes) { Write("CameraUI.cui", bytes); }

  // The order matters: ui_ is destroyed first, while the camera it points to and the phone holding
  // its open file still exist.
  TempPhone phone_;
  CCam cam_;
  CUI ui_;
};

TEST_F(SkinReaderTest, ModuleFolderHoldsTheTestFiles) {
  WCHAR path[MAX_PATH] = {};
  // The other tests rely on this: files written to the Windows folder are found only if the test's
  // own module appears to be there.
  ASSERT_GT(GetModuleFileNameW(ui_.module, path, MAX_PATH), 0u);
  EXPECT_EQ(std::u16string(path).rfind(u"\\Windows\\", 0), 0u) << "the readers look beside the module";
}

TEST_F(SkinReaderTest, OpeningChecksMagicAndVersionWord) {
  const Bytes good = SkinFile({{1, 1, {0x1234}}}, 0xBEEF);
  Bytes wrongMagic = good;
  wrongMagic[7] = 'i';
  // The file ends right after its version word and has no directory, yet it opens. Opening
  // therefore says nothing about the bitmaps; their errors appear on loading.
  Bytes anythingAfterMagic = {'C', 'a', 'm', 'e', 'r', 'a', 'U', 'I', 0xFF, 0x7F};
  const struct {
    const char* name;
    Bytes file;
    HRESULT result;
  } cases[] = {
      {"complete", good, S_OK},
      {"wrong magic", wrongMagic, E_FAIL},
      {"magic only", Bytes(good.begin(), good.begin() + 8), E_FAIL},
      {"one byte of version", Bytes(good.begin(), good.begin() + 9), E_FAIL},
      {"empty", Bytes{}, E_FAIL},
      {"any word after the magic", anythingAfterMagic, S_OK},
  };
  for (const auto& c : cases) {
    WriteSkin(c.file);
    EXPECT_EQ(ui_.OpenSkinFile(), c.result) << c.name;
    // The first row opens a file, so the second also proves that a failed opening does not leave
    // the earlier file in place.
    EXPECT_EQ(ui_.skinFile != nullptr, c.result == S_OK) << c.name;
  }
  // This comes from the last row, whose bytes FF and 7F are read low byte first.
  EXPECT_EQ(ui_.skinVersion, 0x7FFF);

  std::filesystem::remove(phone_.root() / "Windows" / "CameraUI.cui");
  EXPECT_EQ(ui_.OpenSkinFile(), E_FAIL) << "missing file";
  EXPECT_EQ(ui_.skinFile, nullptr);
}

TEST_F(SkinReaderTest, InitStopsWithoutAUsableSkin) {
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.lpszClassName = u"SkinReaderTest";
  RegisterClassW(&windowClass);
  // Init gets a real window, so that its failure can only come from the unusable skin.
  HWND window = CreateWindowExW(0, u"SkinReaderTest", u"", WS_POPUP, 0, 0, 240, 320, nullptr, nullptr, nullptr,
                                nullptr);
  ASSERT_NE(window, nullptr);
  Bytes wrongMagic = SkinFile({});
  wrongMagic[0] = 'c';
  WriteSkin(wrongMagic);
  EXPECT_EQ(ui_.Init(&cam_, ui_.module, ui_.module, window), E_FAIL);
  EXPECT_EQ(ui_.skinFile, nullptr);
  EXPECT_FALSE(ui_.active) << "nothing after the skin step ran";
  DestroyWindow(window);
}

TEST_F(SkinReaderTest, BitmapsAreReadByNumberWithTheirStoredSize) {
  // The two empty bitmaps take up no bytes: after 42 bytes of header and directory, bitmap 0
  // starts at 42, and bitmaps 1, 2 and 3 all have offset 54. Bitmap 3 is found only if its own
  // directory entry is used.
  WriteSkin(SkinFile({{3, 2, Counting(6, 0x100)}, {0, 5, {}}, {4, 0, {}}, {2, 1, {0xF81F, 0xFFFF}}}));
  ASSERT_EQ(ui_.OpenSkinFile(), S_OK);
  EXPECT_EQ(ui_.skinVersion, 7);

  // Read out of order: each read seeks afresh.
  for (int number : {3, 0, 3}) {
    int width = -1, height = -1;
    WORD* pixels = nullptr;
    ASSERT_EQ(ui_.LoadSkinBitmap(number, &width, &height, &pixels), S_OK) << number;
    ASSERT_NE(pixels, nullptr);
    // The pixels are copied so that the buffer can be freed before the comparisons.
    const std::vector<WORD> got(pixels, pixels + width * height);
    delete[] pixels;
    if (number == 0) {
      EXPECT_EQ(width, 3);
      EXPECT_EQ(height, 2);
      EXPECT_EQ(got, Counting(6, 0x100));
    } else {
      EXPECT_EQ(width, 2);
      EXPECT_EQ(height, 1);
      EXPECT_EQ(got, (std::vector<WORD>{0xF81F, 0xFFFF}));
    }
  }
}

TEST_F(SkinReaderTest, AnEmptyBitmapLoadsWithItsStoredSize) {
  WriteSkin(SkinFile({{0, 5, {}}, {4, 0, {}}}));
  ASSERT_EQ(ui_.OpenSkinFile(), S_OK);
  // A size of zero in one direction is a success, not an error, and the other dimension is still
  // reported.
  const struct {
    int number, width, height;
  } cases[] = {{0, 0, 5}, {1, 4, 0}};
  for (const auto& c : cases) {
    int width = -1, height = -1;
    WORD* pixels = nullptr;
    EXPECT_EQ(ui_.LoadSkinBitmap(c.number, &width, &height, &pixels), S_OK) << c.number;
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    delete[] pixels;
  }
}

TEST_F(SkinReaderTest, ReadFailuresLeaveNoPixels) {
  Bytes file = SkinFile({{4, 4, Counting(16, 1)}, {2, 2, Counting(4, 1)}});
  // The complete file has 66 bytes and 57 remain. The directory is whole, so the sizes can still
  // be read and the failure arises only with the pixels.
  file.resize(file.size() - 4 * 2 - 1);  // bitmap 1 missing entirely, bitmap 0 one byte short
  WriteSkin(file);
  ASSERT_EQ(ui_.OpenSkinFile(), S_OK);
  // Whole rows for the partial reads, so that they reach the missing bytes too.
  const struct {
    // The file stores no count of its bitmaps. Where an entry 2 would stand are the pixels 1, 2, 3
    // and 4; taken as an entry they mean 1 by 2 pixels at offset 0x40003, far past the end. Number
    // 100 would have its entry behind the end, and -1 would point into the magic.
    int number, rowPixels;
  } cases[] = {{0, 4}, {1, 2}, {2, 1}, {100, 1}, {-1, 1}};
  for (const auto& c : cases) {
    int width = -1, height = -1;
    WORD* pixels = reinterpret_cast<WORD*>(&width);  // anything but null
    EXPECT_EQ(ui_.LoadSkinBitmap(c.number, &width, &height, &pixels), E_FAIL) << c.number;
    EXPECT_EQ(pixels, nullptr) << c.number;
    WORD* part = reinterpret_cast<WORD*>(&width);
    EXPECT_EQ(ui_.LoadSkinBitmapPart(c.number, &width, &height, c.rowPixels, &part), E_FAIL) << c.number;
    EXPECT_EQ(part, nullptr) << c.number;
  }
}

TEST_F(SkinReaderTest, NoSkinFileMeansEveryReadFails) {
  int width = 0, height = 0;
  WORD* pixels = nullptr;
  // OpenSkinFile was not called, so there is no file to read from; both loaders must report that
  // as an ordinary failure.
  EXPECT_EQ(ui_.LoadSkinBitmap(0, &width, &height, &pixels), E_FAIL);
  EXPECT_EQ(ui_.LoadSkinBitmapPart(0, &width, &height, 1, &pixels), E_FAIL);
  EXPECT_EQ(pixels, nullptr);
}

// The progress bar is drawn as `height` rows of n pixels, so each row must be
// the first n pixels of the stored row.
TEST_F(SkinReaderTest, PartialLoadTakesTheFirstPixelsOfEveryRow) {
  WriteSkin(SkinFile({{4, 3, Counting(12, 0)}}));
  ASSERT_EQ(ui_.OpenSkinFile(), S_OK);
  // The stored rows start with 0, 4 and 8. For n = 3 the fourth pixel of each row is skipped,
  // leaving nine pixels. A plain read of the first nine would give 0 to 8 and slant the picture.
  // An n beyond the stored width and an n below 1 fail with different codes.
  const struct {
    int n;
    HRESULT result;
    std::vector<WORD> pixels;
  } cases[] = {
      {1, S_OK, {0, 4, 8}},
      {3, S_OK, {0, 1, 2, 4, 5, 6, 8, 9, 10}},
      {4, S_OK, Counting(12, 0)},  // n = width: the whole bitmap
      {5, E_OUTOFMEMORY, {}},      // n = width + 1
      {0, E_FAIL, {}},
      {-3, E_FAIL, {}},
  };
  for (const auto& c : cases) {
    int width = -1, height = -1;
    WORD* pixels = nullptr;
    EXPECT_EQ(ui_.LoadSkinBitmapPart(0, &width, &height, c.n, &pixels), c.result) << c.n;
    if (c.result == S_OK) {
      EXPECT_EQ(width, 4) << "the stored width, not n";
      EXPECT_EQ(height, 3);
      ASSERT_NE(pixels, nullptr);
      // The buffer holds n pixels per row although the reported width is 4, so a caller must step
      // through it by n and not by width.
      EXPECT_EQ(std::vector<WORD>(pixels, pixels + c.n * height), c.pixels) << c.n;
    } else {
      EXPECT_EQ(pixels, nullptr) << c.n;
    }
    delete[] pixels;
  }
}

TEST_F(SkinReaderTest, FramesAreFoundAtTheirRecordOffsets) {
  Write("CameraFrame.cfr", FrameFile(5));
  // Record n starts at 10 + 163200 * (n - 1): 9600 mask bytes and 76800 two-byte pixels each.
  // Going from 5 back to 3 shows that the position does not depend on the frame read before.
  for (int n : {1, 5, 3}) {
    ASSERT_EQ(ui_.LoadPhotoFrame(n), S_OK) << n;
    ASSERT_NE(ui_.frameMask, nullptr);
    ASSERT_NE(ui_.framePixels, nullptr);
    EXPECT_EQ(ui_.frameMask[0], n);
    EXPECT_EQ(ui_.frameMask[CUI::kFrameMaskBytes - 1], n);
    EXPECT_EQ(ui_.framePixels[0], 0x1000 * n);
    EXPECT_EQ(ui_.framePixels[CUI::kFramePixelCount - 1], 0x1000 * n + (CUI::kFramePixelCount - 1) % 0x1000);
  }
  // Unlike skin bitmaps, the frame stays in buffers owned by the CUI object, so the next load
  // overwrites what earlier pointers show.
  const BYTE* mask = ui_.frameMask.get();
  ASSERT_EQ(ui_.LoadPhotoFrame(2), S_OK);
  EXPECT_EQ(ui_.frameMask.get(), mask) << "the buffers are reused";
}

TEST_F(SkinReaderTest, AFailedFrameLoadKeepsTheFrameLoadedBefore) {
  Write("CameraFrame.cfr", FrameFile(5));
  // Frame 2 is the known good state: after each failure below, the mask must still hold 2 and the
  // last pixel 0x2BFF.
  ASSERT_EQ(ui_.LoadPhotoFrame(2), S_OK);

  // Four records of 163200 bytes and the 10-byte header come before frame 5, so it begins at
  // 652810.
  const size_t frame5 = 10 + 163200 * 4;
  Bytes wrongMagic = FrameFile(1);
  wrongMagic[0] = 'X';
  const struct {
    const char* name;
    Bytes file;
    int frame;
  } cases[] = {
      {"frame 5 missing its last byte", FrameFile(5, frame5 + 163200 - 1), 5},
      {"frame 5 with its mask only", FrameFile(5, frame5 + 9600), 5},
      {"four frames only", FrameFile(4), 5},
      {"wrong magic", wrongMagic, 1},
      {"magic without the word", FrameFile(1, 8), 1},
      {"frame 0", FrameFile(5), 0},
  };
  for (const auto& c : cases) {
    Write("CameraFrame.cfr", c.file);
    EXPECT_EQ(ui_.LoadPhotoFrame(c.frame), E_FAIL) << c.name;
    EXPECT_EQ(ui_.frameMask[9599], 2) << c.name;
    EXPECT_EQ(ui_.framePixels[76799], 0x2000 + 76799 % 0x1000) << c.name;
  }
  std::filesystem::remove(phone_.root() / "Windows" / "CameraFrame.cfr");
  EXPECT_EQ(ui_.LoadPhotoFrame(1), E_FAIL) << "missing file";
}

// A still filter that records what the engine hands it.
class RecordingStillFilter final : public IBaseFilter, public IStillControl {
 public:
  // The object has two base interfaces, so each identifier must return the pointer of its own
  // base; IUnknown is answered through IBaseFilter. No reference is counted.
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (IsEqualIID(iid, IID_IStillControl)) {
      *out = static_cast<IStillControl*>(this);
      return S_OK;
    }
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IBaseFilter)) {
      *out = static_cast<IBaseFilter*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // Constant counts, because the filter is a member of the fixture and must not delete itself when
  // it is released.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  // The methods from here to SetPhotoFrame exist so that the class can be instantiated; they
  // record nothing.
  HRESULT GetClassID(CLSID*) override { return E_NOTIMPL; }
  HRESULT Stop() override { return E_NOTIMPL; }
  HRESULT Pause() override { return E_NOTIMPL; }
  HRESULT Run(REFERENCE_TIME) override { return E_NOTIMPL; }
  HRESULT GetState(DWORD, FILTER_STATE*) override { return E_NOTIMPL; }
  HRESULT SetSyncSource(IReferenceClock*) override { return E_NOTIMPL; }
  HRESULT GetSyncSource(IReferenceClock**) override { return E_NOTIMPL; }
  HRESULT EnumPins(IEnumPins**) override { return E_NOTIMPL; }
  HRESULT FindPin(LPCWSTR, IPin**) override { return E_NOTIMPL; }
  HRESULT QueryFilterInfo(FILTER_INFO*) override { return E_NOTIMPL; }
  HRESULT JoinFilterGraph(IFilterGraph*, LPCWSTR) override { return E_NOTIMPL; }
  HRESULT QueryVendorInfo(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT SetNotifyWindow(HWND) override { return E_NOTIMPL; }
  HRESULT SetFileName(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT SetQuality(int) override { return E_NOTIMPL; }
  HRESULT SetOption(int, int) override { return E_NOTIMPL; }
  // The pointers are kept as they arrive, without copying, so a test can compare them with the
  // buffers of the CUI object. The returned code is taken from result, which lets a test make the
  // engine fail.
  HRESULT SetPhotoFrame(const WORD* p, const BYTE* m) override {
    ++calls;
    pixels = p;
    mask = m;
    return result;
  }
  HRESULT SetStamp(BOOL, int) override { return S_OK; }
  HRESULT SetSoundFile(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT SetRotation(int) override { return E_NOTIMPL; }
  HRESULT SetGpsInfo(const void*) override { return E_NOTIMPL; }

  int calls = 0;
  const WORD* pixels = nullptr;
  const BYTE* mask = nullptr;
  HRESULT result = S_OK;
};

class ApplyPhotoFrameTest : public SkinReaderTest {
 protected:
  ApplyPhotoFrameTest() {
    // The camera gets a plain pointer to the recording filter and does not own it.
    cam_.stillFilter = &still_;
    Write("CameraFrame.cfr", FrameFile(5));
  }
  // The filter belongs to this class and is destroyed before the camera in the base class, so the
  // pointer is cleared first; otherwise the camera would be torn down with a pointer to a dead
  // object.
  ~ApplyPhotoFrameTest() override { cam_.stillFilter = nullptr; }

  RecordingStillFilter still_;
};

TEST_F(ApplyPhotoFrameTest, TheFrameAppliesOnlyToPicturesOf320By240) {
  // With Rezolution 0 the message size decides, otherwise Rezolution does: 3 with a message size
  // of 4 gets no frame. A frame file record has 76800 pixels, which fits 320 by 240 only. On page
  // 0 the engine is told in each case, with null pointers when no frame applies, so that a frame
  // set earlier does not stay on.
  const struct {
    int page, frame, rezolution, mmsSize;
    bool told, withFrame;
  } cases[] = {
      {0, 3, 4, 1, true, true},    // 320 x 240
      {0, 3, 0, 4, true, true},    // message size 320 x 240
      {0, 3, 3, 4, true, false},   // 640 x 480
      {0, 3, 0, 3, true, false},   // message size 640 x 480
      {0, 0, 4, 4, true, false},   // no frame chosen
      {1, 3, 4, 4, false, false},  // video page: the engine is not touched
      {2, 3, 4, 4, false, false},
      {3, 3, 4, 4, false, false},
  };
  for (const auto& c : cases) {
    ui_.page = c.page;
    cam_.Frame = c.frame;
    cam_.Rezolution = c.rezolution;
    cam_.CMmsModeSize = c.mmsSize;
    still_.calls = 0;
    // The pointers start out as non-null markers that are not dereferenced, so an expected null
    // proves that the call delivered it.
    still_.pixels = reinterpret_cast<const WORD*>(&still_);
    still_.mask = reinterpret_cast<const BYTE*>(&still_);
    EXPECT_EQ(ui_.ApplyPhotoFrame(), S_OK);
    EXPECT_EQ(still_.calls, c.told ? 1 : 0) << c.page << "/" << c.rezolution << "/" << c.mmsSize;
    if (!c.told) continue;
    EXPECT_EQ(still_.pixels, c.withFrame ? ui_.framePixels.get() : nullptr);
    EXPECT_EQ(still_.mask, c.withFrame ? ui_.frameMask.get() : nullptr);
    if (c.withFrame) {
      EXPECT_EQ(ui_.frameMask[0], c.frame);
    }
  }
}

TEST_F(ApplyPhotoFrameTest, FailuresAreReturned) {
  ui_.page = 0;
  cam_.Rezolution = 4;
  cam_.Frame = 5;
  // Frame 5 is chosen but the file ends after frame 4, so loading fails before the engine is
  // reached and its call count stays 0.
  Write("CameraFrame.cfr", FrameFile(4));
  // Clearing the log first ensures that the messages found below come from this call.
  phone_.phone().debug().clear();
  EXPECT_EQ(ui_.ApplyPhotoFrame(), E_FAIL) << "frame 5 missing";
  EXPECT_EQ(still_.calls, 0);
  EXPECT_TRUE(phone_.phone().debug().contains(std::string_view("Error in file '.\\ui' line ")));
  // 0x80004005 is E_FAIL and, further below, 0x8000ffff is E_UNEXPECTED: the log shows the same
  // code that the method returns.
  EXPECT_TRUE(phone_.phone().debug().contains(std::string_view(", return value 0x80004005")));

  Write("CameraFrame.cfr", FrameFile(5));
  // The frame can be loaded now, so the error comes from the engine itself and must be passed on
  // unchanged.
  still_.result = E_UNEXPECTED;
  phone_.phone().debug().clear();
  EXPECT_EQ(ui_.ApplyPhotoFrame(), E_UNEXPECTED);
  EXPECT_EQ(still_.calls, 1);
  EXPECT_TRUE(phone_.phone().debug().contains(std::string_view(", return value 0x8000ffff")));
}

}  // namespace
