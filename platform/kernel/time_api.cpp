// Sleep and the time functions, on the phone's clock.
#include <cstring>

#include "kernel/api_support.h"
#include "kernel/time_convert.h"
#include "winbase.h"

using namespace kelo;

namespace {

// Returns false so that a BOOL function can set the error and fail in one statement.
bool failInvalid() {
  api::setLastError(ERROR_INVALID_PARAMETER);
  return false;
}

// Leaves out untouched when the time cannot be converted. Callers zero the structure first, so a
// failure shows as all zeros.
void fillSystemTime(int64_t fileTime, LPSYSTEMTIME out) {
  if (auto time = systemTimeFromFileTime(fileTime)) *out = *time;
}

}  // namespace

KELO_API void WINAPI Sleep(DWORD dwMilliseconds) {
  Kernel* kernel = api::callerKernel();
  if (!kernel) return;
  // INFINITE is 0xFFFFFFFF, which taken as milliseconds would end the sleep after about 49.7 days.
  const Duration duration = dwMilliseconds == INFINITE ? Duration::max() : millisecondsToDuration(dwMilliseconds);
  // A thread that names the phone without being attached to it cannot wait on
  // the phone's clock.
  if (kernel->scheduler().sleepFor(duration) == WaitStatus::NotPlatformThread) api::setLastError(ERROR_INVALID_HANDLE);
}

KELO_API DWORD WINAPI GetTickCount(void) {
  Kernel* kernel = api::callerKernel();
  return kernel ? kernel->clock().tickCount() : 0;
}

KELO_API void WINAPI GetSystemTime(LPSYSTEMTIME lpSystemTime) {
  if (!lpSystemTime) return;
  std::memset(lpSystemTime, 0, sizeof(*lpSystemTime));
  if (Kernel* kernel = api::callerKernel()) fillSystemTime(kernel->clock().utcNow(), lpSystemTime);
}

KELO_API void WINAPI GetLocalTime(LPSYSTEMTIME lpSystemTime) {
  if (!lpSystemTime) return;
  std::memset(lpSystemTime, 0, sizeof(*lpSystemTime));
  if (Kernel* kernel = api::callerKernel()) fillSystemTime(kernel->clock().localNow(), lpSystemTime);
}

// Without a phone the result is file time 0, so the caller's structure is written either way.
KELO_API void WINAPI GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime) {
  if (!lpSystemTimeAsFileTime) return;
  Kernel* kernel = api::callerKernel();
  *lpSystemTimeAsFileTime = makeFileTime(kernel ? kernel->clock().utcNow() : 0);
}

KELO_API BOOL WINAPI SetSystemTime(const SYSTEMTIME* lpSystemTime) {
  Kernel* kernel = api::callerKernel();
  if (!kernel) return FALSE;
  if (!lpSystemTime) return failInvalid();
  const auto utc = fileTimeFromSystemTime(*lpSystemTime);
  if (!utc) return failInvalid();
  kernel->clock().setUtcNow(*utc);
  return TRUE;
}

KELO_API BOOL WINAPI SetLocalTime(const SYSTEMTIME* lpSystemTime) {
  Kernel* kernel = api::callerKernel();
  if (!kernel) return FALSE;
  if (!lpSystemTime) return failInvalid();
  const auto local = fileTimeFromSystemTime(*lpSystemTime);
  if (!local) return failInvalid();
  // The bias is what has to be added to local time to get UTC: at a bias of -60 minutes, 13:00
  // local is 12:00 UTC. The raw count is added directly, so Duration has to tick in file time
  // units of 100 ns.
  const int64_t utc = *local + kernel->clock().biasAsDuration().count();
  // A local time within the first hour of 1601 goes below zero at that bias and is refused.
  if (utc < 0) return failInvalid();
  kernel->clock().setUtcNow(utc);
  return TRUE;
}

// Pure conversion that needs no phone. The output is written only once the input has proved valid.
KELO_API BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime) {
  if (!lpSystemTime || !lpFileTime) return failInvalid();
  const auto value = fileTimeFromSystemTime(*lpSystemTime);
  if (!value) return failInvalid();
  *lpFileTime = makeFileTime(*value);
  return TRUE;
}

KELO_API BOOL WINAPI FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime) {
  if (!lpFileTime || !lpSystemTime) return failInvalid();
  const auto time = systemTimeFromFileTime(fileTimeValue(*lpFileTime));
  if (!time) return failInvalid();
  *lpSystemTime = *time;
  return TRUE;
}

KELO_API BOOL WINAPI FileTimeToLocalFileTime(const FILETIME* lpFileTime, LPFILETIME lpLocalFileTime) {
  Kernel* kernel = api::callerKernel();
  if (!kernel) return FALSE;
  if (!lpFileTime || !lpLocalFileTime) return failInvalid();
  int64_t local;
  const int64_t utc = fileTimeValue(*lpFileTime);
  // The order matters: local has a value only after the subtraction has run. A utc of 0 with a
  // bias of 60 minutes gives -36000000000 and is refused, as is an input with its top bit set.
  if (utc < 0 || __builtin_sub_overflow(utc, kernel->clock().biasAsDuration().count(), &local) || local < 0)
    return failInvalid();
  *lpLocalFileTime = makeFileTime(local);
  return TRUE;
}

// The inverse of FileTimeToLocalFileTime: the bias is added, with the same checks on sign and
// overflow. Both use the phone's current bias, whatever date is converted.
KELO_API BOOL WINAPI LocalFileTimeToFileTime(const FILETIME* lpLocalFileTime, LPFILETIME lpFileTime) {
  Kernel* kernel = api::callerKernel();
  if (!kernel) return FALSE;
  if (!lpLocalFileTime || !lpFileTime) return failInvalid();
  int64_t utc;
  const int64_t local = fileTimeValue(*lpLocalFileTime);
  if (local < 0 || __builtin_add_overflow(local, kernel->clock().biasAsDuration().count(), &utc) || utc < 0)
    return failInvalid();
  *lpFileTime = makeFileTime(utc);
  return TRUE;
}

KELO_API LONG WINAPI CompareFileTime(const FILETIME* lpFileTime1, const FILETIME* lpFileTime2) {
  if (!lpFileTime1 || !lpFileTime2) {
    failInvalid();
    return 0;
  }
  // Compared as unsigned, so a value with its top bit set ranks after those without it; as signed
  // numbers it would be negative and rank first.
  const auto a = static_cast<uint64_t>(fileTimeValue(*lpFileTime1));
  const auto b = static_cast<uint64_t>(fileTimeValue(*lpFileTime2));
  return a < b ? -1 : (a > b ? 1 : 0);
}

KELO_API DWORD WINAPI GetTimeZoneInformation(LPTIME_ZONE_INFORMATION lpTimeZoneInformation) {
  Kernel* kernel = api::callerKernel();
  if (!kernel) return TIME_ZONE_ID_INVALID;
  if (!lpTimeZoneInformation) {
    failInvalid();
    return TIME_ZONE_ID_INVALID;
  }
  // Only Bias is filled in. The zeroed rest, together with TIME_ZONE_ID_UNKNOWN, tells the caller
  // that no daylight saving applies.
  std::memset(lpTimeZoneInformation, 0, sizeof(*lpTimeZoneInformation));
  lpTimeZoneInformation->Bias = kernel->clock().timeZoneBiasMinutes();
  return TIME_ZONE_ID_UNKNOWN;
}

KELO_API BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount) {
  Kernel* kernel = api::callerKernel();
  if (!kernel) return FALSE;
  if (!lpPerformanceCount) return failInvalid();
  // The raw tick count since boot, in the unit that QueryPerformanceFrequency reports; the two
  // have to change together.
  lpPerformanceCount->QuadPart = kernel->clock().sinceBoot().count();
  return TRUE;
}

KELO_API BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency) {
  if (!lpFrequency) return failInvalid();
  // The denominator equals the ticks per second as long as the period's numerator is 1: a period
  // of 1/10000000 s gives 10000000.
  lpFrequency->QuadPart = Duration::period::den;
  return TRUE;
}
