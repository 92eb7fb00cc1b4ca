// Property sheets.
#pragma once

#include "windef.h"

#define PSM_SETCURSEL (0x0400 + 101)
