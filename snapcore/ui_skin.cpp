// The skin file "CameraUI.cui" and the frame file "CameraFrame.cfr": opening,
// bitmap reads and frame loads (the formats are read in skin_reader.cpp), and
// handing the frame to the capture engine.
#include "ui.h"

#include <cstdio>
#include <new>
#include <vector>

#include "cam.h"
#include "globals.h"
#include "helpers.h"
#include "layout_table.h"
#include "skin_reader.h"

static_assert(static_cast<int>(LayoutTable::A) == static_cast<int>(LayoutId::A) &&
              static_cast<int>(LayoutTable::B) == static_cast<int>(LayoutId::B));
static_assert(CUI::kFrameMaskBytes == skin::kFrameMaskBytes && CUI::kFramePixelCount == skin::kFramePixelCount);

namespace {

void LogError(int line, HRESULT result) {
  NKDbgPrintfW(u"Error in file '%s' line %d, return value 0x%08x\r\n", u".\\ui", line, static_cast<unsigned>(result));
}

// The module's folder followed by `name`; false when the folder cannot be read
// or the path does not fit.
bool ModuleFilePath(HINSTANCE module, const WCHAR* name, WCHAR (&path)[MAX_PATH]) {
  if (FAILED(GetModuleFolder(module, path, MAX_PATH))) return false;
  return SUCCEEDED(StringCchCatW(path, MAX_PATH, name));
}

}  // namespace

const LayoutElement* CUI::Element(int number) {
  return FindLayoutElement(static_cast<LayoutId>(layoutTable), number);
}

bool CUI::InElement(int number, int x, int y) {
  const LayoutElement* e = Element(number);
  return e && e->contains(x, y);
}

bool CUI::InDeleteButton(int x, int y) {
  if (InElement(146, x, y)) return true;
  // The label is a canvas rectangle: turned to the screen as the layout holds it.
  const LayoutElement* label = Element(145);
  if (!label) return false;
  if (layoutTable == LayoutTable::B)
    return 240 - label->bottom() <= x && x < 240 - label->top() && label->left() <= y && y < label->right();
  return label->top() <= x && x < label->bottom() && 320 - label->right() <= y && y < 320 - label->left();
}

HRESULT CUI::OpenSkinFile() {
  skinFile.reset();
  skinBytes = std::vector<unsigned char>();
  WCHAR path[MAX_PATH];
  if (!ModuleFilePath(module, u"CameraUI.cui", path)) return E_FAIL;
  std::vector<unsigned char> bytes;
  {
    // The whole file is read here, at once; the bitmaps are then read from
    // memory on every redraw, with no seek or read of the file.
    std::unique_ptr<FILE, SkinFileCloser> disk(_wfopen(path, u"rb"));
    if (!disk) return E_FAIL;
    if (fseek(disk.get(), 0, SEEK_END) != 0) return E_FAIL;
    const long size = ftell(disk.get());
    if (size < 0 || fseek(disk.get(), 0, SEEK_SET) != 0) return E_FAIL;
    try {
      bytes.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
      return E_FAIL;  // no memory to hold it: as if there were no skin
    }
    if (fread(bytes.data(), 1, bytes.size(), disk.get()) != bytes.size()) return E_FAIL;
  }
  if (bytes.empty()) return E_FAIL;
  std::unique_ptr<FILE, SkinFileCloser> file(fmemopen(bytes.data(), bytes.size(), "rb"));
  if (!file) return E_FAIL;
  WORD version = 0;
  if (FAILED(skin::ReadSkinHeader(file.get(), &version))) return E_FAIL;
  skinVersion = version;
  // A moved vector keeps its memory, which the stream reads.
  skinBytes = std::move(bytes);
  skinFile = std::move(file);
  return S_OK;
}

HRESULT CUI::LoadSkinBitmap(int number, int* width, int* height, WORD** pixels) {
  return skin::ReadSkinBitmap(skinFile.get(), number, width, height, pixels);
}

HRESULT CUI::LoadSkinBitmapPart(int number, int* width, int* height, int n, WORD** pixels) {
  return skin::ReadSkinBitmapPart(skinFile.get(), number, width, height, n, pixels);
}

// The record is read whole before it replaces the buffers, so that a short read
// keeps the frame loaded before intact instead of drawing a torn one over the
// preview.
HRESULT CUI::LoadPhotoFrame(int n) {
  if (n < 1) return E_FAIL;
  WCHAR path[MAX_PATH];
  if (!ModuleFilePath(module, u"CameraFrame.cfr", path)) return E_FAIL;
  std::unique_ptr<FILE, SkinFileCloser> file(_wfopen(path, u"rb"));
  if (!file) return E_FAIL;
  if (!frameMask) frameMask.reset(new (std::nothrow) BYTE[kFrameMaskBytes]);
  if (!framePixels) framePixels.reset(new (std::nothrow) WORD[kFramePixelCount]);
  if (!frameMask || !framePixels) return E_OUTOFMEMORY;
  return skin::ReadPhotoFrame(file.get(), n, frameMask.get(), framePixels.get());
}

HRESULT CUI::ApplyPhotoFrame() {
  if (page != 0) return S_OK;
  if (!cam) return E_POINTER;
  const bool pictureIs320 = cam->Rezolution == 4 || (cam->Rezolution == 0 && cam->CMmsModeSize == 4);
  HRESULT hr;
  if (cam->Frame != 0 && pictureIs320) {
    hr = LoadPhotoFrame(cam->Frame);
    if (FAILED(hr)) {
      LogError(__LINE__, hr);
      return hr;
    }
    hr = cam->SetPhotoFrame(framePixels.get(), frameMask.get());
  } else {
    hr = cam->SetPhotoFrame(nullptr, nullptr);
  }
  if (FAILED(hr)) LogError(__LINE__, hr);
  return hr;
}
