// The communication calls of winserial.h: argument checks and last errors over
// SerialPort.
#include "winserial.h"

#include "files/stream_device.h"
#include "kernel/api_support.h"
#include "serial/serial_driver.h"
#include "serial/serial_port.h"

namespace {

using kelo::api::setLastError;

// The port session behind a handle. The device object itself is not kept, so
// that CloseHandle on another thread closes the session while a call waits.
struct Session {
  // Null when the lookup failed, which each call tests before it uses the id.
  std::shared_ptr<kelo::SerialPort> port;
  // The port compares this with its current session, so the id of a closed session is refused even
  // after the port has been opened again.
  uint64_t id = 0;
};

// Casts the handle's object to a device, then that device's open to a serial one. Once a kernel is
// found, a failed cast sets the last error here, so callers just return FALSE.
Session sessionOf(HANDLE handle) {
  kelo::Kernel* kernel = kelo::api::callerKernel();
  if (!kernel) return {};
  const auto object = kernel->handles().get(handle);
  const auto device = std::dynamic_pointer_cast<kelo::DeviceObject>(object);
  const auto* open = device ? dynamic_cast<kelo::SerialOpen*>(&device->open()) : nullptr;
  if (!open) {
    // A file or another device has no line to set up.
    setLastError(object ? ERROR_INVALID_FUNCTION : ERROR_INVALID_HANDLE);
    return {};
  }
  return {open->port(), open->session()};
}

// Turns the port's returned error into the API's form; success leaves the last error as it was.
BOOL result(DWORD error) {
  if (error == ERROR_SUCCESS) return TRUE;
  setLastError(error);
  return FALSE;
}

}  // namespace

// The port raises a small input size to its minimum, so 0 is accepted; the output size is only
// range-checked.
KELO_API BOOL WINAPI SetupComm(HANDLE hFile, DWORD dwInQueue, DWORD dwOutQueue) {
  const Session session = sessionOf(hFile);
  if (!session.port) return FALSE;
  return result(session.port->setupComm(session.id, dwInQueue, dwOutQueue));
}

// PURGE_RXABORT makes a waiting read return successfully with the bytes it has so far.
KELO_API BOOL WINAPI PurgeComm(HANDLE hFile, DWORD dwFlags) {
  const Session session = sessionOf(hFile);
  if (!session.port) return FALSE;
  return result(session.port->purge(session.id, dwFlags));
}

KELO_API BOOL WINAPI GetCommState(HANDLE hFile, LPDCB lpDCB) {
  const Session session = sessionOf(hFile);
  if (!session.port) return FALSE;
  // The handle comes first: a bad handle with a null pointer reports the handle's error.
  if (!lpDCB) return result(ERROR_INVALID_PARAMETER);
  return result(session.port->getState(session.id, *lpDCB));
}

// A refused setting, such as a ByteSize of 9, leaves the old state in force.
KELO_API BOOL WINAPI SetCommState(HANDLE hFile, LPDCB lpDCB) {
  const Session session = sessionOf(hFile);
  if (!session.port) return FALSE;
  if (!lpDCB) return result(ERROR_INVALID_PARAMETER);
  return result(session.port->setState(session.id, *lpDCB));
}

// Also forgets unreported events and releases a waiting WaitCommEvent, which then returns TRUE
// with a mask of 0.
KELO_API BOOL WINAPI SetCommMask(HANDLE hFile, DWORD dwEvtMask) {
  const Session session = sessionOf(hFile);
  if (!session.port) return FALSE;
  return result(session.port->setMask(session.id, dwEvtMask));
}

KELO_API BOOL WINAPI GetCommMask(HANDLE hFile, LPDWORD lpEvtMask) {
  const Session session = sessionOf(hFile);
  if (!session.port) return FALSE;
  if (!lpEvtMask) return result(ERROR_INVALID_PARAMETER);
  return result(session.port->getMask(session.id, *lpEvtMask));
}

KELO_API BOOL WINAPI WaitCommEvent(HANDLE hFile, LPDWORD lpEvtMask, LPOVERLAPPED lpOverlapped) {
  const Session session = sessionOf(hFile);
  if (!session.port) return FALSE;
  // The phone's ports have no overlapped I/O.
  if (!lpEvtMask || lpOverlapped) return result(ERROR_INVALID_PARAMETER);
  DWORD events = 0;
  // Blocks without a time limit. The port zeroes events before its checks, so a failed wait stores
  // 0 for the caller.
  const DWORD error = session.port->waitEvent(session.id, events);
  *lpEvtMask = events;
  return result(error);
}

// A read already waiting keeps the time-outs it started with.
KELO_API BOOL WINAPI SetCommTimeouts(HANDLE hFile, LPCOMMTIMEOUTS lpCommTimeouts) {
  const Session session = sessionOf(hFile);
  if (!session.port) return FALSE;
  if (!lpCommTimeouts) return result(ERROR_INVALID_PARAMETER);
  return result(session.port->setTimeouts(session.id, *lpCommTimeouts));
}

KELO_API BOOL WINAPI GetCommTimeouts(HANDLE hFile, LPCOMMTIMEOUTS lpCommTimeouts) {
  const Session session = sessionOf(hFile);
  if (!session.port) return FALSE;
  if (!lpCommTimeouts) return result(ERROR_INVALID_PARAMETER);
  return result(session.port->getTimeouts(session.id, *lpCommTimeouts));
}

KELO_API BOOL WINAPI ClearCommError(HANDLE hFile, LPDWORD lpErrors, LPCOMSTAT lpStat) {
  const Session session = sessionOf(hFile);
  if (!session.port) return FALSE;
  DWORD errors = 0;
  COMSTAT status{};
  // Fetching the errors resets them in the port, even when lpErrors is null. Locals are needed
  // because both output pointers are optional.
  const DWORD error = session.port->clearError(session.id, errors, status);
  if (error == ERROR_SUCCESS) {
    if (lpErrors) *lpErrors = errors;
    if (lpStat) *lpStat = status;
  }
  return result(error);
}
