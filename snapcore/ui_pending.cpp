// Operations of the review pages, the notices, the capture-page taps and the
// settings sheet that the screen and the menu machine call. They are built with
// those pages; until then each says so and fails, so that nothing pretends to
// have drawn or handled what it did not.
#include "ui.h"

namespace {

HRESULT NotBuilt(const char16_t* name) {
  NKDbgPrintfW(u"%s: not implemented\r\n", name);
  return E_NOTIMPL;
}

}  // namespace

HRESULT CUI::NoticeKeyEvent(UINT) { return NotBuilt(u"CUI::NoticeKeyEvent"); }
HRESULT CUI::NoticeTapEvent(int, int) { return NotBuilt(u"CUI::NoticeTapEvent"); }
HRESULT CUI::MainTapEvent(int, int) { return NotBuilt(u"CUI::MainTapEvent"); }
HRESULT CUI::ImageKeyEvent(UINT) { return NotBuilt(u"CUI::ImageKeyEvent"); }
HRESULT CUI::ImageTapEvent(int, int) { return NotBuilt(u"CUI::ImageTapEvent"); }
HRESULT CUI::VideoKeyEvent(UINT) { return NotBuilt(u"CUI::VideoKeyEvent"); }
HRESULT CUI::VideoTapEvent(int, int) { return NotBuilt(u"CUI::VideoTapEvent"); }
HRESULT CUI::DrawImagePage() { return NotBuilt(u"CUI::DrawImagePage"); }
HRESULT CUI::DrawVideoPage() { return NotBuilt(u"CUI::DrawVideoPage"); }
HRESULT CUI::DrawLastPicture() { return NotBuilt(u"CUI::DrawLastPicture"); }
HRESULT CUI::DrawNotice() { return NotBuilt(u"CUI::DrawNotice"); }
HRESULT CUI::DrawProgressBox() { return NotBuilt(u"CUI::DrawProgressBox"); }
HRESULT CUI::OnPicturesSaved(WPARAM, LPARAM) { return NotBuilt(u"CUI::OnPicturesSaved"); }
HRESULT CUI::OnVideoSaved(LPARAM) { return NotBuilt(u"CUI::OnVideoSaved"); }
int CUI::ShowSettings(int) { return NotBuilt(u"CUI::ShowSettings"); }
