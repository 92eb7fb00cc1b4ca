// Wide strings and formatting.
#pragma once

#include "windef.h"
