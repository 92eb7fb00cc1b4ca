// Debug output.
#pragma once

#include "windef.h"
