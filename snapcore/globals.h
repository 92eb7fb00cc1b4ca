// Process-wide values of one camera visit. The entry and start-up set them; every
// part of the application reads them. Flags that another thread polls are atomic.
#pragma once

#include <windows.h>
#include <aygshell.h>

#include <atomic>

class CApp;

// Layouts of the on-screen display: A for variants 0, 2 and 3, B for variant 1.
enum class LayoutTable { A, B };

extern CApp* appInstance;            // the running visit, null outside the entry
extern HINSTANCE moduleHandle;       // Snapcore's own module, stored at attach
extern int deviceVariant;            // 0..3, from the device model
extern LayoutTable layoutTable;
extern int launchMode;               // 0 stand-alone, 1 for another application, 2 for a caller
extern SHCAMERACAPTURE launchRecord;  // the caller's record, copied for the visit
extern WCHAR launchText[31];         // first 30 characters of the caller's szFile
extern std::atomic<LONG> exitRequested;
extern std::atomic<LONG> appStarting;
extern std::atomic<LONG> appReady;
extern int screenWidth;
extern int screenHeight;
extern std::atomic<LONG> mmsBudgetKb;  // kilobytes left for a recording sent by message
extern std::atomic<LONG> pollRunning;
