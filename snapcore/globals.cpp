/*
 * Gives the shared values their storage and their state before a visit: no application object,
 * stand-alone launch, layout A, no exit requested.
 */
#include "globals.h"

CApp* appInstance = nullptr;
HINSTANCE moduleHandle = nullptr;
int deviceVariant = 0;
LayoutTable layoutTable = LayoutTable::A;
int launchMode = 0;
SHCAMERACAPTURE launchRecord = {};
WCHAR launchText[31] = {};
std::atomic<LONG> exitRequested{0};
std::atomic<LONG> appStarting{1};  // set from the loading of the library
std::atomic<LONG> appReady{0};
int screenWidth = 0;
int screenHeight = 0;
std::atomic<LONG> mmsBudgetKb{0};
std::atomic<LONG> pollRunning{0};
