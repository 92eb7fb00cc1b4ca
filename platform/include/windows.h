// The phone's platform API, written for this project. Deliverables include this
// header (and the other headers of this folder) and nothing of the implementation.
#pragma once

#include "windef.h"
#include "winerror.h"
#include "winbase.h"
#include "winbase_memory.h"
#include "msgqueue.h"
#include "winreg.h"
#include "fileapi.h"
#include "winstring.h"
#include "dbgapi.h"
#include "libloaderapi.h"
#include "shlobj.h"
#include "wingdi.h"
#include "winuser.h"
#include "winserial.h"
#include "devmgr.h"
#include "mmsystem.h"
