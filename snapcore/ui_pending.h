// Operations the user interface calls before the pages that own them are built:
// each logs its name and fails with E_NOTIMPL, never pretending to have worked.
#pragma once

#include <windows.h>

HRESULT UiNotBuilt(const char16_t* name);
