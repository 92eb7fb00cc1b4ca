// The notices and the capture-page taps that the screen and the menu machine
// call. They are built with the notices; until then each says so and fails.
#include "ui.h"
#include "ui_pending.h"

HRESULT CUI::NoticeKeyEvent(UINT) { return UiNotBuilt(u"CUI::NoticeKeyEvent"); }
HRESULT CUI::NoticeTapEvent(int, int) { return UiNotBuilt(u"CUI::NoticeTapEvent"); }
HRESULT CUI::MainTapEvent(int, int) { return UiNotBuilt(u"CUI::MainTapEvent"); }
HRESULT CUI::DrawNotice() { return UiNotBuilt(u"CUI::DrawNotice"); }
