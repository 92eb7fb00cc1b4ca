// The picture review page (page 2): the pictures of the last shot one at a time,
// browsing, delete, the four actions on the shown picture, and the end of a still
// capture that leads to it.
#include <imaging.h>

#include <algorithm>

#include "app.h"
#include "cam.h"
#include "companions.h"
#include "globals.h"
#include "helpers.h"
#include "layout_table.h"
#include "screens.h"
#include "ui.h"
#include "ui_log.h"

namespace {

constexpr int kMenuPicture = kMenuPictureReviewNone;
constexpr int kMenuPictureList = kMenuPictureReviewList;
// The cursor wraps at this count, the switch in ActivateImageItem has a case for each value below
// it, and kItemTargets in ImageTapEvent has this many entries. All three must change together.
constexpr int kPictureItems = 4;

// The line is a fixed number written at the call, not __LINE__, so the log entries keep their
// numbers when the code around them moves.
void ImageLog(const char* function, long line) { WriteCameraLog(".\\ui_image", function, line, 0); }

}  // namespace

// --- Still capture finished ----------------------------------------------------

HRESULT CUI::OnPicturesSaved(WPARAM written, LPARAM result) {
  if (closing) return S_OK;
  int count = static_cast<int>(written);
  const HRESULT hr = static_cast<HRESULT>(result);
  cam->shotSaved = FALSE;
  cam->burstShown = FALSE;
  focusState = 0;
  if (captureStartEvent) ResetEvent(captureStartEvent);
  ResetIdle(1);
  cam->StopGraph();
  // The count is later used to index burstFiles at count - 1, so it is brought into 0 to 9 before
  // anything else reads it: 12 becomes 9 and -1 becomes 0.
  count = count < 0 ? 0 : (count > 9 ? 9 : count);
  reviewIndex = 0;
  reviewCount = count;

  // A single picture cut short by deactivation is not kept on the card.
  if (shotInterrupted && count > 0 && cam->SaveToCamera == 0) {
    // The picture cut short is the last one written. With three files, burstFiles[2] is deleted
    // and two stay in the list; with one file the list is empty and the tests below see count 0.
    DeleteFileW(cam->burstFiles[count - 1]);
    reviewCount = --count;
    shotInterrupted = FALSE;
  }

  // This test comes before the one on the error code, so running out of memory with nothing saved
  // gives text 2213, not 2212. An empty result with S_OK passes on to the preview restart.
  if (count == 0 && hr != S_OK) {
    RaiseNotice(3, 2213);
    return Redraw();
  }
  // These three results have their own texts. The last entry is taken as the failed one and leaves
  // the list, so a count of 3 becomes 2.
  if (hr == E_OUTOFMEMORY || hr == STG_E_FILENOTFOUND || hr == STG_E_PATHNOTFOUND) {
    RaiseNotice(3, hr == E_OUTOFMEMORY ? 2212 : hr == STG_E_FILENOTFOUND ? 2097 : 2095);
    reviewCount = count > 0 ? count - 1 : 0;
    reviewIndex = 0;
    return Redraw();
  }
  if (hr != S_OK && count == 1) {
    RaiseNotice(3, 2213);
    DeleteFileW(cam->burstFiles[0]);
    reviewIndex = reviewCount = 0;
    return Redraw();
  }
  // A failure with a single picture has already returned above. One that reaches this branch
  // therefore has at least two, and dropping the last still leaves a picture for ShowImagePage.
  if ((cam->bPreview != 0 || launchMode != 0) && count > 0 && deviceVariant == 1) {
    if (hr != S_OK) {
      DeleteFileW(cam->burstFiles[count - 1]);
      reviewCount = count - 1;
    }
    return ShowImagePage();
  }
  // A caller's visit on a phone without the review page has no other way to
  // hand the picture back: the saved picture ends the visit.
  if (launchMode != 0 && deviceVariant != 1 && count > 0 && hr == S_OK) {
    RequestExit(-1);
    return S_OK;
  }
  if (!active) return S_OK;

  // The preview has to be running before the screen is redrawn, and SettlePreview follows only
  // when that redraw succeeded.
  if (RunPreviewAgain(FALSE) != PreviewRestart::Running) return E_FAIL;
  const HRESULT drawn = Redraw();
  if (FAILED(drawn)) return drawn;
  SettlePreview();
  return S_OK;
}

// --- The page ------------------------------------------------------------------

HRESULT CUI::ShowImagePage() {
  // While the window is inactive, the page, menu and picture are still prepared, but the graph is
  // not released and nothing is painted. The flag is read once at entry, so the whole call follows
  // one decision.
  const BOOL wasActive = active;
  focusState = 0;
  ResetIdle(3);
  // This runs before LoadImage because it may move the list on until reviewIndex names a file that
  // exists. A result of -1 means no picture is left and the camera page comes back.
  if (SkipMissingImages() == -1) {
    page = 0;
    menu = 0;
    // A notice that is already up is kept, since it may explain better why no picture is left.
    if (notice == 0) RaiseNotice(3, 2213);
    reviewIndex = reviewCount = 0;
    if (!wasActive) return S_OK;
    cam->ReleaseGraph();
    return Redraw();
  }
  if (FAILED(LoadImage(cam->burstFiles[reviewIndex])) || !reviewImage) {
    page = 0;
    menu = 0;
    RaiseNotice(2, 2098);
    if (!wasActive) return S_OK;
    cam->ReleaseGraph();
    return CloseImagePage();
  }
  menu = kMenuPicture;
  page = 2;
  listValue = listCursor = 0;
  if (!wasActive) return S_OK;
  return PaintReviewPage();
}

// Both review pages paint through here once LoadImage has succeeded. The picture is drawn and
// presented before the preview graph is released; a failure on the way returns with the graph
// still in place.
HRESULT CUI::PaintReviewPage() {
  BlackenWindow();
  if (FAILED(CreatePrimarySurface())) return E_FAIL;
  DrawImage();
  Present();
  if (FAILED(ClearOsd(TRUE))) return E_FAIL;
  cam->ReleaseGraph();
  return Redraw();
}

// Both pointers are cleared after their release, so a second call does nothing and DrawImage can
// tell by the null that there is no picture.
void CUI::ReleaseReviewImage() {
  if (reviewImage) {
    reviewImage->Release();
    reviewImage = nullptr;
  }
  if (imagingFactory) {
    imagingFactory->Release();
    imagingFactory = nullptr;
  }
}

// The page is changed between a deactivation and an activation, so that the activation already
// finds page 0 and menu 0. If the first Activate fails, the method returns with the review page
// still current.
HRESULT CUI::CloseImagePage() {
  ReleaseReviewImage();
  SendMessageW(hwnd, kMsgIdle, 0, 0);
  if (FAILED(Activate(0))) return E_FAIL;
  page = 0;
  menu = 0;
  ResetIdle(1);
  if (FAILED(Activate(WA_ACTIVE))) return E_FAIL;
  return S_OK;
}

// --- The review list ---------------------------------------------------------

int CUI::SkipMissingImages() {
  // Returns 0 when the current picture exists, 1 when entries had to be dropped to reach one that
  // does, and -1 when none is left. With three entries and the last one current but missing, index
  // 2 wraps to 0, the count falls to 2 and the first picture is tested next.
  if (reviewCount <= 0) return -1;
  if (FileExists(cam->burstFiles[reviewIndex])) return 0;
  for (;;) {
    // RemoveImageEntry refuses to take out the last entry, so without this exit the loop would go
    // round for ever on a single missing file.
    if (reviewCount == 1) return -1;
    RemoveImageEntry();
    if (FileExists(cam->burstFiles[reviewIndex])) return 1;
  }
}

// Takes the current entry out of the list but leaves its file alone. Later names move down one
// slot and the index stays, so the next picture becomes current: removing entry 1 of three puts
// the old entry 2 in its place.
HRESULT CUI::RemoveImageEntry() {
  if (reviewCount <= 1) return E_FAIL;
  for (int i = reviewIndex; i + 1 < reviewCount; ++i) lstrcpynW(cam->burstFiles[i], cam->burstFiles[i + 1], MAX_PATH);
  cam->burstFiles[reviewCount - 1][0] = 0;
  // The comparison needs the old count, so it stands before the decrement. Removing entry 2 of
  // three would otherwise leave the index just past the end.
  if (reviewIndex == reviewCount - 1) reviewIndex = 0;
  --reviewCount;
  menu = kMenuPicture;
  return S_OK;
}

// --- Decoding and drawing ----------------------------------------------------

HRESULT CUI::LoadImage(const WCHAR* path) {
  if (!path) return E_POINTER;
  // The old picture goes first, so a failed load leaves reviewImage null. Callers test both the
  // result and the pointer.
  ReleaseReviewImage();
  // The factory lives just for one load. COM must already be initialised on this thread.
  if (FAILED(CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IImagingFactory,
                              reinterpret_cast<void**>(&imagingFactory))) ||
      !imagingFactory) {
    imagingFactory = nullptr;
    return E_FAIL;
  }
  HRESULT hr = E_FAIL;
  IImage* image = nullptr;
  if (SUCCEEDED(imagingFactory->CreateImageFromFile(path, &image)) && image) {
    ImageInfo info = {};
    if (SUCCEEDED(image->GetImageInfo(&info))) {
      // Wide pictures become exactly the canvas, whatever their proportions.
      const UINT width = info.Width > 320 ? 320 : info.Width;
      // The width alone decides: 1600 x 1200 becomes 320 x 240, while 240 x 320 keeps its size and
      // is centred by DrawImage.
      const UINT height = info.Width > 320 ? 240 : info.Height;
      IBitmapImage* bitmap = nullptr;
      if (SUCCEEDED(imagingFactory->CreateBitmapFromImage(image, width, height, info.PixelFormat,
                                                          InterpolationHintDefault, &bitmap)) &&
          bitmap) {
        // QueryInterface adds a reference of its own, so the bitmap can be released below while
        // reviewImage keeps it alive until ReleaseReviewImage.
        if (SUCCEEDED(bitmap->QueryInterface(IID_IImage, reinterpret_cast<void**>(&reviewImage))) && reviewImage)
          hr = S_OK;
        else
          reviewImage = nullptr;
        bitmap->Release();
      }
    }
    image->Release();
  }
  imagingFactory->Release();
  imagingFactory = nullptr;
  return hr;
}

HRESULT CUI::DrawImage() {
  // With no picture or no canvas there is nothing to draw, which counts as success. The video page
  // draws its first frame through this method too.
  if (!reviewImage || !canvas) return S_OK;
  DDSURFACEDESC desc = {};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DDSD_HEIGHT | DDSD_WIDTH;
  HRESULT hr = canvas->GetSurfaceDesc(&desc);
  if (FAILED(hr)) return hr;
  HDC dc = nullptr;
  if (FAILED(hr = canvas->GetDC(&dc))) return hr;
  ImageInfo info = {};
  reviewImage->GetImageInfo(&info);
  const int w = static_cast<int>(info.Width), h = static_cast<int>(info.Height);
  const int cw = static_cast<int>(desc.dwWidth), ch = static_cast<int>(desc.dwHeight);
  RECT target = {0, 0, cw, ch};
  if (w < 320) {
    // On a 320 x 240 canvas a 176 x 144 picture starts at (72, 48). A 240 x 320 one gets dy -40
    // and so reaches beyond the top and bottom.
    const int dx = (cw - w) / 2, dy = (ch - h) / 2;
    target = RECT{dx, dy, dx + w, dy + h};
  }
  reviewImage->Draw(dc, &target, nullptr);
  // GetDC keeps the surface locked, so the DC must be given back before the lock below can
  // succeed.
  canvas->ReleaseDC(dc);
  // The picture's own pixels of the key colour would be skipped by the present
  // and show as holes: they take the nearest colour that is not the key.
  DDSURFACEDESC locked;
  if (SUCCEEDED(LockRestoring(canvas, &locked))) {
    WORD* out = static_cast<WORD*>(locked.lpSurface);
    // The pitch is in bytes and a pixel takes two. It may be wider than the visible row, so rows
    // are stepped by it and not by the width.
    const LONG pitch = locked.lPitch / 2;
    // The target may reach outside the canvas, as for a tall picture whose top is -40. Without
    // this clipping the loop would write outside the surface.
    const LONG top = std::max<LONG>(target.top, 0), bottom = std::min<LONG>(target.bottom, ch);
    const LONG left = std::max<LONG>(target.left, 0), right = std::min<LONG>(target.right, cw);
    for (LONG y = top; y < bottom; ++y)
      for (LONG x = left; x < right; ++x)
        if (out[y * pitch + x] == kKeyColour) out[y * pitch + x] = kKeyColour - 1;
    canvas->Unlock(nullptr);
  }
  return S_OK;
}

// --- Keys and taps -----------------------------------------------------------

HRESULT CUI::ImageKeyEvent(UINT vk) {
  if (vk == VK_RETURN || vk == VK_F1) {
    if (menu == kMenuPictureList) return ActivateImageItem();
    if (menu != kMenuPicture || inShotDone) return S_OK;
    // A caller asking for a picture gets none when the user goes back to take another.
    if (launchMode == 2) DeleteFileW(cam->burstFiles[reviewIndex]);
    return CloseImagePage();
  }
  if (vk == VK_F2) {
    if (menu == kMenuPictureList) {
      menu = kMenuPicture;
      return Redraw();
    }
    if (menu != kMenuPicture) return S_OK;
    // In these launch modes the second soft key accepts the picture and ends the visit; the list
    // of actions is not offered.
    if (launchMode == 1 || launchMode == 2) {
      RequestExit(-1);
      return S_OK;
    }
    menu = kMenuPictureList;
    listValue = listCursor = 0;
    return Redraw();
  }
  if ((vk == VK_UP || vk == VK_DOWN) && menu == kMenuPictureList) {
    // Going up adds 3 instead of taking 1 away, which keeps the remainder from turning negative:
    // from item 0 it gives 3, and down from item 3 gives 0.
    listCursor = (listCursor + (vk == VK_UP ? kPictureItems - 1 : 1)) % kPictureItems;
    return Redraw();
  }
  if ((vk == VK_LEFT || vk == VK_RIGHT) && menu == kMenuPicture && cam->Burst != 0 && reviewCount >= 2)
    return BrowseImages(vk == VK_LEFT ? -1 : 1);
  return S_OK;
}

// Wraps at both ends: with five pictures, a step of -1 from index 0 leads to 4. Missing files are
// then dropped, so the picture shown may lie further on than one step.
HRESULT CUI::BrowseImages(int step) {
  reviewIndex += step;
  if (reviewIndex < 0) reviewIndex = reviewCount - 1;
  if (reviewIndex >= reviewCount) reviewIndex = 0;
  const int r = SkipMissingImages();
  if (r == -1) {
    // The page closes first, so the notice is raised and drawn with the camera page current.
    if (FAILED(CloseImagePage())) return E_FAIL;
    RaiseNotice(2, 2218);
    ImageLog("CUI::ImageKeyEvent", 588);
    return Redraw();
  }
  if (FAILED(LoadImage(cam->burstFiles[reviewIndex])) || !reviewImage) {
    if (FAILED(CloseImagePage())) return E_FAIL;
    RaiseNotice(2, 2098);
    return Redraw();
  }
  menu = kMenuPicture;
  if (r == 1) {
    RaiseNotice(2, 2218);
    ImageLog("CUI::ImageKeyEvent", 625);
  }
  return Redraw();
}

HRESULT CUI::ActivateImageItem() {
  // listCursor is the highlighted item and listValue the chosen one. When they already agree, as
  // for item 0 in a freshly opened list, the redraw and the pause are skipped. The pause blocks
  // the calling thread.
  if (listCursor != listValue) {
    listValue = listCursor;
    if (FAILED(Redraw())) return E_FAIL;
    Sleep(400);  // the pressed item stays visible a moment
  }
  // The file may have gone while the list was open, so it is checked again before its path is
  // handed to another program.
  const int r = SkipMissingImages();
  if (r == -1) {
    if (FAILED(CloseImagePage())) return E_FAIL;
    RaiseNotice(2, 2218);
    ImageLog("CUI::ImageKeyEvent", 448);
    return Redraw();
  }
  if (r == 1) {
    if (FAILED(LoadImage(cam->burstFiles[reviewIndex])) || !reviewImage) {
      if (FAILED(CloseImagePage())) return E_FAIL;
      RaiseNotice(2, 2098);
      return Redraw();
    }
    // The picture the user chose for is gone: show the one now current instead.
    menu = kMenuPicture;
    RaiseNotice(2, 2218);
    ImageLog("CUI::ImageKeyEvent", 477);
    return Redraw();
  }
  menu = kMenuPicture;
  Redraw();
  WCHAR path[MAX_PATH];
  // The action gets a copy of the name, which stays the same even if the list changes meanwhile.
  lstrcpynW(path, cam->burstFiles[reviewIndex], MAX_PATH);
  switch (listValue) {
    case 0: StartContacts(path); break;
    case 1: SendWithMessaging(path, 1); break;
    case 2: SendWithMessaging(path, 0); break;
    case 3: StartPictures(path); break;
    default: break;
  }
  return S_OK;
}

HRESULT CUI::ImageTapEvent(int x, int y) {
  const bool b = deviceVariant == 1;
  // The two soft-key areas trade meaning with the device variant: element 67 is F2 on variant 1
  // and F1 on the others.
  if (InElement(67, x, y)) return ImageKeyEvent(b ? VK_F2 : VK_F1);
  if (InElement(68, x, y)) return ImageKeyEvent(b ? VK_F1 : VK_F2);
  if (cam->Burst != 0) {
    if (InElement(84, x, y)) return OnKey(VK_LEFT);
    if (InElement(85, x, y)) return OnKey(VK_RIGHT);
  }
  if (menu == kMenuPicture) {
    if (!InDeleteButton(x, y)) return S_OK;
    // The tap just raises the question; the file is not touched here.
    RaiseNotice(1, 2096, 0);
    return Redraw();
  }
  if (menu == kMenuPictureList) {
    static constexpr int kItemTargets[kPictureItems] = {90, 89, 88, 87};
    for (int item = 0; item < kPictureItems; ++item) {
      if (!InElement(kItemTargets[item], x, y)) continue;
      // The tap sets the cursor and then acts as the F1 key, so the item is shown pressed and runs
      // as if chosen with the keys.
      listCursor = item;
      return OnKey(VK_F1);
    }
    // A tap on the panel between the items is ignored, and one outside it closes the list.
    if (HitReviewPanel(x, y)) return S_OK;
    menu = kMenuPicture;
    return Redraw();
  }
  return S_OK;
}

// --- Delete --------------------------------------------------------------------

HRESULT CUI::DeleteImage() {
  if (reviewCount <= 0) return E_FAIL;
  // The file is deleted before its entry leaves the list, so when the deletion fails the picture
  // stays on show and can be tried again.
  if (!DeleteFileW(cam->burstFiles[reviewIndex])) {
    const DWORD error = GetLastError();
    menu = kMenuPicture;
    RaiseNotice(2, error == ERROR_SHARING_VIOLATION ? 2216 : 2217);
    return Redraw();
  }
  // Fails when this was the last picture, which ends the review. Otherwise the next picture is
  // already current and is loaded below.
  if (FAILED(RemoveImageEntry())) return CloseImagePage();
  const int r = SkipMissingImages();
  if (r == -1) {
    if (FAILED(CloseImagePage())) return E_FAIL;
    RaiseNotice(2, 2218);
    ImageLog("CUI::DeleteImage", 171);
    return Redraw();
  }
  if (SUCCEEDED(LoadImage(cam->burstFiles[reviewIndex])) && reviewImage) {
    menu = kMenuPicture;
  } else {
    if (FAILED(CloseImagePage())) return E_FAIL;
    RaiseNotice(2, 2098);
  }
  if (r == 1) {
    RaiseNotice(2, 2218);
    ImageLog("CUI::DeleteImage", 200);
  }
  return Redraw();
}
