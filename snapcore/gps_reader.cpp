// The GPS receiver's port, its reader thread and the search time-out.
#include <algorithm>
#include <cstring>

#include "gps.h"
#include "helpers.h"

namespace {

const WCHAR kMultiplexerKey[] = u"System\\CurrentControlSet\\GPS Intermediate Driver\\Multiplexer";
const WCHAR kCameraKey[] = u"SOFTWARE\\KELO\\CAMERA";
constexpr DWORD kPurgeAll = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;

}  // namespace

HRESULT CGps::Init(HWND window) {
  // Stored before the null test, so a failed Init also forgets an earlier window.
  notifyWindow = window;
  if (!window) return E_FAIL;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kMultiplexerKey, 0, 0, &key) == ERROR_SUCCESS) {
    RegReadString(key, u"DriverInterface", portName, 10, u"COM1:");
    RegCloseKey(key);
  } else {
    wcscpy(portName, u"COM1:");
  }
  return LoadSetting();
}

void CGps::Uninit() {
  // Stop comes first because closing the port still uses notifyWindow to kill the search timer.
  Stop();
  notifyWindow = nullptr;
  gpsError = 0;
  EnterCriticalSection(&fixLock);
  // Cleared here too, because ClosePort leaves the record alone when no port is open.
  fixRecord = {};
  LeaveCriticalSection(&fixLock);
}

HRESULT CGps::LoadSetting() {
  HKEY key = nullptr;
  DWORD disposition = 0;
  // Creates the key when it is missing, so SaveSetting, which only opens it, can find it later.
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kCameraKey, 0, nullptr, REG_OPTION_NON_VOLATILE, 0, nullptr, &key,
                      &disposition) != ERROR_SUCCESS)
    return E_FAIL;
  DWORD enabled = 0;
  RegReadInt(key, u"GPS", &enabled, 0, 0, 1);
  gpsEnabled = static_cast<LONG>(enabled);
  RegCloseKey(key);
  return S_OK;
}

HRESULT CGps::SaveSetting() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kCameraKey, 0, 0, &key) != ERROR_SUCCESS) return E_FAIL;
  RegWriteDword(key, u"GPS", static_cast<DWORD>(gpsEnabled.load()));
  RegCloseKey(key);
  return S_OK;
}

bool CGps::ConfigurePort() {
  HANDLE port = portHandle;
  if (!SetupComm(port, 4096, 1024)) return false;
  if (!PurgeComm(port, kPurgeAll)) return false;
  DCB dcb = {};
  dcb.DCBlength = sizeof(dcb);
  // The current state is read first so that the fields not set below keep the driver's values.
  if (!GetCommState(port, &dcb)) return false;
  dcb.fBinary = TRUE;
  dcb.fParity = TRUE;
  dcb.BaudRate = CBR_4800;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  if (!SetCommState(port, &dcb)) return false;
  if (!SetCommMask(port, EV_RXCHAR)) return false;
  COMMTIMEOUTS timeouts = {};
  // MAXDWORD with the other time-outs at 0 makes a read return at once with whatever has arrived;
  // the waiting is done by WaitCommEvent instead.
  timeouts.ReadIntervalTimeout = MAXDWORD;
  return SetCommTimeouts(port, &timeouts) != FALSE;
}

HRESULT CGps::Start(BOOL resetTicks) {
  if (resetTicks) searchTicks = 0;
  if (gpsState == 1 || gpsState == 2) return S_OK;
  // Without Init there is no window to show the receiver's state or to run its
  // search time-out: a receiver the user cannot see must not put positions into
  // pictures.
  if (!notifyWindow) return E_FAIL;
  Stop();
  auto fail = [this] {
    Stop();
    gpsError = 2;
    PostMessageW(notifyWindow, kMsgGpsStatus, 0, 0);
    return E_FAIL;
  };
  portHandle = CreateFileW(portName, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (portHandle.load() == INVALID_HANDLE_VALUE || !ConfigurePort()) return fail();
  stopReader = 0;
  gpsEnabled = 1;
  gpsState = 1;
  gpsError = 0;
  readerThread = CreateThread(nullptr, 0, ReaderThread, this, 0, nullptr);
  if (!readerThread) return fail();
  SetTimer(notifyWindow, kTimerSearch, 1000, nullptr);
  return S_OK;
}

HRESULT CGps::Stop() {
  stopReader = 1;
  if (readerThread) {
    DWORD exitCode = 0;
    if (GetExitCodeThread(readerThread, &exitCode) && exitCode == STILL_ACTIVE) {
      // Setting the mask makes a pending WaitCommEvent return, so the reader can notice stopReader
      // instead of waiting for the next byte.
      if (HANDLE port = portHandle; port != INVALID_HANDLE_VALUE) SetCommMask(port, EV_RXCHAR);
      if (WaitForSingleObject(readerThread, 5000) != WAIT_OBJECT_0) TerminateThread(readerThread, 0);
    }
    CloseHandle(readerThread);
    readerThread = nullptr;
  }
  // Does nothing when the reader has already closed the port.
  ClosePort();
  return S_OK;
}

void CGps::ClosePort() {
  // The exchange gives the handle to one caller only, so the port is closed once even if Stop and
  // the reader both get here. The state below is reset only by the caller that got it.
  HANDLE port = portHandle.exchange(INVALID_HANDLE_VALUE);
  if (port == INVALID_HANDLE_VALUE) return;
  SetCommMask(port, 0);
  PurgeComm(port, kPurgeAll);
  CloseHandle(port);
  gpsEnabled = 0;
  gpsState = 0;
  animFrame = 0;
  searchTicks = 0;
  stopReader = 0;
  fixValid = 0;
  readFailures = 0;
  EnterCriticalSection(&fixLock);
  fixRecord = {};
  LeaveCriticalSection(&fixLock);
  KillTimer(notifyWindow, kTimerSearch);
}

int CGps::OnTick() {
  // The count is kept locally because Stop resets searchTicks. With one tick a second, 300 ticks
  // are five minutes, and animFrame runs 1, 2, 3, 0.
  const LONG ticks = ++searchTicks;
  animFrame = ticks % 4;
  if (ticks >= kSearchLimit) {
    // ClosePort does not touch gpsError, so the reason is still there after Stop.
    gpsError = 1;
    Stop();
    return 1;
  }
  return 0;
}

size_t CGps::ReadPort(char* buffer, size_t room) {
  HANDLE port = portHandle;
  if (port == INVALID_HANDLE_VALUE || room == 0) return 0;
  DWORD errors = 0;
  COMSTAT status = {};
  if (!ClearCommError(port, &errors, &status)) return 0;
  // Read even when nothing waits: a port whose device has gone says so here.
  const DWORD wanted = static_cast<DWORD>(std::min<size_t>(status.cbInQue, room));
  DWORD read = 0;
  if (!ReadFile(port, buffer, wanted, &read, nullptr)) {
    NKDbgPrintfW(u"******Read Commport failed. Error values : %d\r\n******", static_cast<int>(GetLastError()));
    ClearCommError(port, &errors, &status);
    ++readFailures;
    return 0;
  }
  readFailures = 0;
  return read;
}

DWORD WINAPI CGps::ReaderThread(LPVOID gps) { return static_cast<CGps*>(gps)->RunReader(); }

// Each wake-up feeds the sentence buffer, and a complete sentence moves gpsState between searching
// and valid fix. The loop ends on stopReader or after repeated read failures.
DWORD CGps::RunReader() {
  GpsSentenceBuffer sentences;
  PostMessageW(notifyWindow, kMsgGpsStatus, 0, 0);
  Sleep(1000);
  while (!stopReader) {
    DWORD event = 0;
    if (WaitCommEvent(portHandle.load(), &event, nullptr) && (event & EV_RXCHAR)) {
      if (stopReader) return 0;  // Stop closes the port
      const auto found = sentences.take([this](char* into, size_t room) { return ReadPort(into, room); },
                                        [this, &event] {
                                          return WaitCommEvent(portHandle.load(), &event, nullptr) &&
                                                 (event & EV_RXCHAR);
                                        });
      if (found.outcome == GpsSentenceBuffer::Outcome::kUnfinished) {
        // The tail is already carried by the buffer, so the next wake-up can complete it.
        Sleep(300);
        continue;
      }
      if (found.outcome == GpsSentenceBuffer::Outcome::kComplete) {
        int status = 1;
        ParseRmc(found.sentence, found.length, &status);
        if (status == 2) {
          // The first fix ends the search, so its time-out must not go on counting.
          if (gpsState == 1) KillTimer(notifyWindow, kTimerSearch);
          PostMessageW(notifyWindow, kMsgGpsStatus, 0, 0);
        } else if (gpsState != 1) {
          // A lost fix starts a new search with the full five minutes.
          animFrame = 0;
          searchTicks = 0;
          SetTimer(notifyWindow, kTimerSearch, 1000, nullptr);
        }
        // Updated last, because the branches above compare the new status with the old state.
        gpsState = status;
      }
    }
    // Four failed reads with no successful one between them count as a port failure.
    if (readFailures >= 4) {
      gpsError = 2;
      break;
    }
    Sleep(300);
  }
  ClosePort();
  // The second parameter is 1 only here, which sets the reader's end apart from the other status
  // messages.
  PostMessageW(notifyWindow, kMsgGpsStatus, 0, 1);
  return 0;
}
