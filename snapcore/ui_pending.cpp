// The settings sheet that the menu machine opens. It is built with the sheet;
// until then it says so and fails, so that nothing pretends to have shown it.
#include "ui.h"
#include "ui_pending.h"

HRESULT UiNotBuilt(const char16_t* name) {
  NKDbgPrintfW(u"%s: not implemented\r\n", name);
  return E_NOTIMPL;
}

int CUI::ShowSettings(int) { return UiNotBuilt(u"CUI::ShowSettings"); }
