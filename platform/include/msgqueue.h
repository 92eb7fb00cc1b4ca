// Kernel: threads, synchronisation, time, last error.
#pragma once

#include "windef.h"
