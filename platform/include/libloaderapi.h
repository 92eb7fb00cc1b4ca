// Modules and resources.
#pragma once

#include "windef.h"
