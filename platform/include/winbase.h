// Kernel: handles, threads, processes, synchronisation, waits, time, last error.
#pragma once

#include "windef.h"

// Waits.
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED 0x00000080u
#define WAIT_ABANDONED_0 0x00000080u
#define WAIT_TIMEOUT 258u
#define WAIT_FAILED 0xFFFFFFFFu
#define MAXIMUM_WAIT_OBJECTS 64

// Threads and processes.
#define STILL_ACTIVE 259u
#define CREATE_SUSPENDED 0x00000004u
#define STACK_SIZE_PARAM_IS_A_RESERVATION 0x00010000u
#define MAXIMUM_SUSPEND_COUNT 127

// The phone's eight thread priority levels; 0 is the most urgent. They are the
// levels 248..255 of the 256 that CeSetThreadPriority accepts.
#define THREAD_PRIORITY_TIME_CRITICAL 0
#define THREAD_PRIORITY_HIGHEST 1
#define THREAD_PRIORITY_ABOVE_NORMAL 2
#define THREAD_PRIORITY_NORMAL 3
#define THREAD_PRIORITY_BELOW_NORMAL 4
#define THREAD_PRIORITY_LOWEST 5
#define THREAD_PRIORITY_ABOVE_IDLE 6
#define THREAD_PRIORITY_IDLE 7
#define THREAD_PRIORITY_ERROR_RETURN 0x7FFFFFFF

// Access rights; accepted and not checked.
#define SYNCHRONIZE 0x00100000u
#define STANDARD_RIGHTS_REQUIRED 0x000F0000u
#define EVENT_MODIFY_STATE 0x00000002u
#define EVENT_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0x3u)
#define MUTEX_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0x1u)
#define SEMAPHORE_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0x3u)

// EventModify operations.
#define EVENT_PULSE 1
#define EVENT_RESET 2
#define EVENT_SET 3

// GetTimeZoneInformation results.
#define TIME_ZONE_ID_UNKNOWN 0u
#define TIME_ZONE_ID_STANDARD 1u
#define TIME_ZONE_ID_DAYLIGHT 2u
#define TIME_ZONE_ID_INVALID 0xFFFFFFFFu

typedef DWORD (*PTHREAD_START_ROUTINE)(LPVOID lpThreadParameter);
typedef PTHREAD_START_ROUTINE LPTHREAD_START_ROUTINE;

// The platform's lock object lives behind LockObject from InitializeCriticalSection
// to DeleteCriticalSection. Never copy or move an initialised critical section.
typedef struct _CRITICAL_SECTION {
  LPVOID LockObject;
} CRITICAL_SECTION, *PCRITICAL_SECTION, *LPCRITICAL_SECTION;

typedef struct _TIME_ZONE_INFORMATION {
  LONG Bias;
  WCHAR StandardName[32];
  SYSTEMTIME StandardDate;
  LONG StandardBias;
  WCHAR DaylightName[32];
  SYSTEMTIME DaylightDate;
  LONG DaylightBias;
} TIME_ZONE_INFORMATION, *PTIME_ZONE_INFORMATION, *LPTIME_ZONE_INFORMATION;

// ---- Last error. Kept per host thread; works on any thread, with or without a phone.
KELO_API DWORD WINAPI GetLastError(void);
KELO_API void WINAPI SetLastError(DWORD dwErrCode);

// ---- Handles.
// Closes a handle of any kernel object of the phone (event, thread, process, file,
// message queue, ...). The pseudo handles of GetCurrentThread/GetCurrentProcess
// close successfully without effect.
KELO_API BOOL WINAPI CloseHandle(HANDLE hObject);

// ---- Threads and processes.
KELO_API HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, DWORD dwStackSize,
                                    LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                                    DWORD dwCreationFlags, LPDWORD lpThreadId);
KELO_API DWORD WINAPI ResumeThread(HANDLE hThread);
// A thread suspended by another thread stops at its next platform wait, Sleep or
// contended critical section (a host thread cannot be stopped in the middle of its
// own code); a thread that suspends itself stops at once. Returns the previous
// suspend count, 0xFFFFFFFF on failure.
KELO_API DWORD WINAPI SuspendThread(HANDLE hThread);
// Ends the calling thread, which must have been started by CreateThread: the stack
// is unwound (destructors run) up to the thread's start routine, so a start
// routine that catches everything with catch (...) swallows it. On a host thread
// attached to the phone it logs, fails with ERROR_NOT_SUPPORTED and returns.
KELO_API void WINAPI ExitThread(DWORD dwExitCode);
// A host thread cannot be killed safely, so termination is cooperative: the exit
// code is recorded at once, the thread handle becomes signalled (waiters are
// released, GetExitCodeThread reports the code, mutexes the thread owns are
// abandoned) and from then on every platform wait of that thread fails at once
// with WAIT_FAILED and ERROR_OPERATION_ABORTED and every Sleep returns at once, so
// that the thread runs to its end quickly. The phone's shutdown still joins it.
// A thread that terminates itself and was started by CreateThread ends as with
// ExitThread. Terminating a thread that has already ended succeeds and keeps its
// exit code.
KELO_API BOOL WINAPI TerminateThread(HANDLE hThread, DWORD dwExitCode);
KELO_API BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode);
KELO_API BOOL WINAPI GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode);
// A handle to a running process of the phone (access rights are not checked).
// GetModuleFileNameW given this handle reports the process's executable.
KELO_API HANDLE WINAPI OpenProcess(DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwProcessId);
// Priorities are remembered and reported; the host schedules every thread alike.
KELO_API BOOL WINAPI SetThreadPriority(HANDLE hThread, int nPriority);
KELO_API int WINAPI GetThreadPriority(HANDLE hThread);
KELO_API BOOL WINAPI CeSetThreadPriority(HANDLE hThread, int nPriority);
KELO_API int WINAPI CeGetThreadPriority(HANDLE hThread);
KELO_API HANDLE WINAPI GetCurrentThread(void);
KELO_API HANDLE WINAPI GetCurrentProcess(void);
KELO_API DWORD WINAPI GetCurrentThreadId(void);
KELO_API DWORD WINAPI GetCurrentProcessId(void);

// ---- Events, mutexes, semaphores. A name opens the same object in every process
// of the phone; then GetLastError() is ERROR_ALREADY_EXISTS and the other creation
// arguments are ignored. Events, mutexes and semaphores share one name space.
KELO_API HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState,
                                    LPCWSTR lpName);
KELO_API HANDLE WINAPI OpenEventW(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName);
KELO_API BOOL WINAPI EventModify(HANDLE hEvent, DWORD func);
KELO_API BOOL WINAPI SetEvent(HANDLE hEvent);
KELO_API BOOL WINAPI ResetEvent(HANDLE hEvent);
// Releases the threads waiting at this moment (all of them for a manual-reset
// event, one for an auto-reset event) and leaves the event non-signalled.
KELO_API BOOL WINAPI PulseEvent(HANDLE hEvent);
KELO_API HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner, LPCWSTR lpName);
KELO_API HANDLE WINAPI OpenMutexW(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName);
KELO_API BOOL WINAPI ReleaseMutex(HANDLE hMutex);
KELO_API HANDLE WINAPI CreateSemaphoreW(LPSECURITY_ATTRIBUTES lpSemaphoreAttributes, LONG lInitialCount,
                                        LONG lMaximumCount, LPCWSTR lpName);
KELO_API HANDLE WINAPI OpenSemaphoreW(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName);
KELO_API BOOL WINAPI ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LPLONG lpPreviousCount);

// ---- Waits. Any kernel object that can be signalled: events, mutexes,
// semaphores, threads, processes, message queues. A satisfied wait consumes what
// it takes (an auto-reset event, a semaphore count, mutex ownership).
KELO_API DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
// bWaitAll FALSE: WAIT_OBJECT_0 + the lowest index that is signalled. TRUE: waits
// until all are signalled at once and takes them together.
KELO_API DWORD WINAPI WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll,
                                             DWORD dwMilliseconds);

// ---- Critical sections: recursive; blocking counts as a platform wait for the
// phone's clock. One left while the calling thread does not own it is ignored.
KELO_API void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
KELO_API void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
KELO_API void WINAPI EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
KELO_API BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
KELO_API void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection);

// ---- Interlocked operations (sequentially consistent). They return the new value
// (Increment, Decrement) or the value before the operation (the others).
KELO_API LONG WINAPI InterlockedIncrement(LONG volatile* lpAddend);
KELO_API LONG WINAPI InterlockedDecrement(LONG volatile* lpAddend);
KELO_API LONG WINAPI InterlockedExchange(LONG volatile* Target, LONG Value);
KELO_API LONG WINAPI InterlockedExchangeAdd(LONG volatile* Addend, LONG Value);
KELO_API LONG WINAPI InterlockedCompareExchange(LONG volatile* Destination, LONG Exchange, LONG Comperand);
KELO_API PVOID WINAPI InterlockedExchangePointer(PVOID volatile* Target, PVOID Value);
KELO_API PVOID WINAPI InterlockedCompareExchangePointer(PVOID volatile* Destination, PVOID ExChange,
                                                        PVOID Comperand);

// (nNumber * nNumerator) / nDenominator with a 64-bit intermediate, rounded half
// away from zero; -1 when the denominator is 0 or the result does not fit.
KELO_API int WINAPI MulDiv(int nNumber, int nNumerator, int nDenominator);

// ---- Time, on the phone's clock (wall time, or the virtual clock of tests).
KELO_API void WINAPI Sleep(DWORD dwMilliseconds);
KELO_API DWORD WINAPI GetTickCount(void);
KELO_API void WINAPI GetSystemTime(LPSYSTEMTIME lpSystemTime);
KELO_API void WINAPI GetLocalTime(LPSYSTEMTIME lpSystemTime);
KELO_API void WINAPI GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime);
// Move the phone's clock, never the host's.
KELO_API BOOL WINAPI SetSystemTime(const SYSTEMTIME* lpSystemTime);
KELO_API BOOL WINAPI SetLocalTime(const SYSTEMTIME* lpSystemTime);
// wDayOfWeek is ignored on input and computed on output.
KELO_API BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime);
KELO_API BOOL WINAPI FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime);
KELO_API BOOL WINAPI FileTimeToLocalFileTime(const FILETIME* lpFileTime, LPFILETIME lpLocalFileTime);
KELO_API BOOL WINAPI LocalFileTimeToFileTime(const FILETIME* lpLocalFileTime, LPFILETIME lpFileTime);
KELO_API LONG WINAPI CompareFileTime(const FILETIME* lpFileTime1, const FILETIME* lpFileTime2);
// The phone's zone has a fixed bias and no daylight saving: TIME_ZONE_ID_UNKNOWN.
KELO_API DWORD WINAPI GetTimeZoneInformation(LPTIME_ZONE_INFORMATION lpTimeZoneInformation);
// A 10 MHz counter since boot, on the phone's clock.
KELO_API BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount);
KELO_API BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency);
