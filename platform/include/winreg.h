// Registry.
#pragma once

#include "windef.h"
