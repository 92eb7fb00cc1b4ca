// Files and folders on the phone.
#pragma once

#include "windef.h"
