// The review pages and the saving-progress box that the screen and the menu
// machine call. They are built with the review pages; until then each says so
// and fails.
#include "ui.h"
#include "ui_pending.h"

HRESULT CUI::ImageKeyEvent(UINT) { return UiNotBuilt(u"CUI::ImageKeyEvent"); }
HRESULT CUI::ImageTapEvent(int, int) { return UiNotBuilt(u"CUI::ImageTapEvent"); }
HRESULT CUI::VideoKeyEvent(UINT) { return UiNotBuilt(u"CUI::VideoKeyEvent"); }
HRESULT CUI::VideoTapEvent(int, int) { return UiNotBuilt(u"CUI::VideoTapEvent"); }
HRESULT CUI::DrawImagePage() { return UiNotBuilt(u"CUI::DrawImagePage"); }
HRESULT CUI::DrawVideoPage() { return UiNotBuilt(u"CUI::DrawVideoPage"); }
HRESULT CUI::DrawLastPicture() { return UiNotBuilt(u"CUI::DrawLastPicture"); }
HRESULT CUI::DrawProgressBox() { return UiNotBuilt(u"CUI::DrawProgressBox"); }
HRESULT CUI::OnPicturesSaved(WPARAM, LPARAM) { return UiNotBuilt(u"CUI::OnPicturesSaved"); }
HRESULT CUI::OnVideoSaved(LPARAM) { return UiNotBuilt(u"CUI::OnVideoSaved"); }
