// Serial ports: the communication calls on a handle that CreateFileW opened on a
// port name ("COM1:", "GPD0:"). ReadFile and WriteFile move the data; these calls
// set the line up, wait for line events and report the port's state.
#pragma once

#include "fileapi.h"
#include "windef.h"

#ifndef MAXDWORD
#define MAXDWORD 0xFFFFFFFFu
#endif

// Baud rates.
#define CBR_110 110
#define CBR_300 300
#define CBR_600 600
#define CBR_1200 1200
#define CBR_2400 2400
#define CBR_4800 4800
#define CBR_9600 9600
#define CBR_14400 14400
#define CBR_19200 19200
#define CBR_38400 38400
#define CBR_56000 56000
#define CBR_57600 57600
#define CBR_115200 115200
#define CBR_128000 128000
#define CBR_256000 256000

// DCB.Parity and DCB.StopBits.
#define NOPARITY 0
#define ODDPARITY 1
#define EVENPARITY 2
#define MARKPARITY 3
#define SPACEPARITY 4
#define ONESTOPBIT 0
#define ONE5STOPBITS 1
#define TWOSTOPBITS 2

// DCB.fDtrControl and DCB.fRtsControl.
#define DTR_CONTROL_DISABLE 0x00
#define DTR_CONTROL_ENABLE 0x01
#define DTR_CONTROL_HANDSHAKE 0x02
#define RTS_CONTROL_DISABLE 0x00
#define RTS_CONTROL_ENABLE 0x01
#define RTS_CONTROL_HANDSHAKE 0x02
#define RTS_CONTROL_TOGGLE 0x03

// Line events for SetCommMask and WaitCommEvent.
#define EV_RXCHAR 0x0001    // a character was received
#define EV_RXFLAG 0x0002    // the DCB's EvtChar was received
#define EV_TXEMPTY 0x0004   // the last character of the output went out
#define EV_CTS 0x0008
#define EV_DSR 0x0010
#define EV_RLSD 0x0020
#define EV_BREAK 0x0040
#define EV_ERR 0x0080       // a line-status error (CE_FRAME, CE_OVERRUN, CE_RXPARITY)
#define EV_RING 0x0100
#define EV_PERR 0x0200
#define EV_RX80FULL 0x0400  // the receive buffer is 80% full
#define EV_EVENT1 0x0800
#define EV_EVENT2 0x1000
#define EV_POWER 0x2000

// PurgeComm.
#define PURGE_TXABORT 0x0001
#define PURGE_RXABORT 0x0002
#define PURGE_TXCLEAR 0x0004
#define PURGE_RXCLEAR 0x0008

// Errors reported by ClearCommError.
#define CE_RXOVER 0x0001    // the receive buffer overflowed: characters were dropped
#define CE_OVERRUN 0x0002
#define CE_RXPARITY 0x0004
#define CE_FRAME 0x0008
#define CE_BREAK 0x0010
#define CE_TXFULL 0x0100
#define CE_PTO 0x0200
#define CE_IOE 0x0400
#define CE_DNS 0x0800
#define CE_OOP 0x1000
#define CE_MODE 0x8000

// The line settings. The bit fields keep the platform's layout (28 bytes).
typedef struct _DCB {
  DWORD DCBlength;
  DWORD BaudRate;
  DWORD fBinary : 1;
  DWORD fParity : 1;
  DWORD fOutxCtsFlow : 1;
  DWORD fOutxDsrFlow : 1;
  DWORD fDtrControl : 2;
  DWORD fDsrSensitivity : 1;
  DWORD fTXContinueOnXoff : 1;
  DWORD fOutX : 1;
  DWORD fInX : 1;
  DWORD fErrorChar : 1;
  DWORD fNull : 1;
  DWORD fRtsControl : 2;
  DWORD fAbortOnError : 1;
  DWORD fDummy2 : 17;
  WORD wReserved;
  WORD XonLim;
  WORD XoffLim;
  BYTE ByteSize;  // 5..8
  BYTE Parity;    // NOPARITY ..
  BYTE StopBits;  // ONESTOPBIT ..
  char XonChar;
  char XoffChar;
  char ErrorChar;
  char EofChar;
  char EvtChar;
  WORD wReserved1;
} DCB, *LPDCB;

// Read and write time-outs in milliseconds (see SetCommTimeouts).
typedef struct _COMMTIMEOUTS {
  DWORD ReadIntervalTimeout;
  DWORD ReadTotalTimeoutMultiplier;
  DWORD ReadTotalTimeoutConstant;
  DWORD WriteTotalTimeoutMultiplier;
  DWORD WriteTotalTimeoutConstant;
} COMMTIMEOUTS, *LPCOMMTIMEOUTS;

typedef struct _COMSTAT {
  DWORD fCtsHold : 1;
  DWORD fDsrHold : 1;
  DWORD fRlsdHold : 1;
  DWORD fXoffHold : 1;
  DWORD fXoffSent : 1;
  DWORD fEof : 1;
  DWORD fTxim : 1;
  DWORD fReserved : 25;
  DWORD cbInQue;   // received bytes waiting to be read
  DWORD cbOutQue;  // bytes written but not yet sent
} COMSTAT, *LPCOMSTAT;

// The receive buffer holds max(dwInQueue, 4096) bytes; output leaves at once,
// so dwOutQueue only has to be sensible. Sizes above 1 MiB fail with
// ERROR_INVALID_PARAMETER.
KELO_API BOOL WINAPI SetupComm(HANDLE hFile, DWORD dwInQueue, DWORD dwOutQueue);
// PURGE_RXCLEAR empties the receive buffer, PURGE_RXABORT ends the reads
// blocked on the port (they return what they have); output never waits, so the
// transmit flags have nothing to do.
KELO_API BOOL WINAPI PurgeComm(HANDLE hFile, DWORD dwFlags);
KELO_API BOOL WINAPI GetCommState(HANDLE hFile, LPDCB lpDCB);
// Refuses (ERROR_INVALID_PARAMETER, nothing changed) a zero baud rate, a byte
// size outside 5..8, an unknown parity or stop-bit code, 1.5 stop bits with
// more than 5 data bits, 2 with 5, and equal XON and XOFF characters when
// XON/XOFF flow control is on.
KELO_API BOOL WINAPI SetCommState(HANDLE hFile, LPDCB lpDCB);
// Clears the events not yet reported and releases a WaitCommEvent blocked on the
// port, which then succeeds with no event.
KELO_API BOOL WINAPI SetCommMask(HANDLE hFile, DWORD dwEvtMask);
KELO_API BOOL WINAPI GetCommMask(HANDLE hFile, LPDWORD lpEvtMask);
// Blocks (on the phone's clock) until an event of the mask happens, or returns
// at once with those that happened since the last report. Fails with
// ERROR_INVALID_PARAMETER when the mask is 0 and with ERROR_INVALID_HANDLE when
// the port's handle is closed during the wait. lpOverlapped must be NULL.
// When the port's device has gone (hung up, taken away) it returns at once with
// every event of the mask, so that a waiting reader goes on to read: ReadFile
// and WriteFile then fail with ERROR_DEVICE_REMOVED once the receive buffer is
// empty, whatever the count asked for, and a new open of the port fails with
// the same error until another device is plugged in.
KELO_API BOOL WINAPI WaitCommEvent(HANDLE hFile, LPDWORD lpEvtMask, LPOVERLAPPED lpOverlapped);
// Read rules, as on the platform: ReadIntervalTimeout = MAXDWORD with both total
// fields 0 returns at once with what has arrived; with the multiplier MAXDWORD
// and a constant between 0 and MAXDWORD it waits at most the constant for the
// first byte; otherwise a read ends when it has all it asked for, when the total
// (multiplier x bytes asked + constant, unless both are 0) runs out, or when the
// interval passes after a byte without another. All zero: a read waits for all
// it asked for. Write time-outs are kept but never needed.
KELO_API BOOL WINAPI SetCommTimeouts(HANDLE hFile, LPCOMMTIMEOUTS lpCommTimeouts);
KELO_API BOOL WINAPI GetCommTimeouts(HANDLE hFile, LPCOMMTIMEOUTS lpCommTimeouts);
// Reports and clears the port's errors (CE_RXOVER after dropped input) and
// fills the status; either pointer may be NULL.
KELO_API BOOL WINAPI ClearCommError(HANDLE hFile, LPDWORD lpErrors, LPCOMSTAT lpStat);
