// The common controls: the tab control (commctrl_tab.h) and the others below.
#pragma once

#include "commctrl_tab.h"
