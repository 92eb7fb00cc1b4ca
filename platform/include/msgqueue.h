// Kernel: point-to-point message queues. Each handle is one end of a queue, for
// reading or for writing. A read handle is signalled while a message is queued; a
// write handle while the queue has room.
#pragma once

#include "windef.h"

// MSGQUEUEOPTIONS.dwFlags
#define MSGQUEUE_NOPRECOMMIT 0x00000001u   // storage grows on demand (always so here)
#define MSGQUEUE_ALLOW_BROKEN 0x00000002u  // reads and writes work while the other side has no handle
// WriteMsgQueue dwFlags and ReadMsgQueue *pdwFlags
#define MSGQUEUE_MSGALERT 0x00000001u  // read before the ordinary messages

typedef struct MSGQUEUEOPTIONS_OS {
  DWORD dwSize;         // sizeof(MSGQUEUEOPTIONS)
  DWORD dwFlags;
  DWORD dwMaxMessages;  // 0: no limit
  DWORD cbMaxMessage;   // largest message in bytes, at least 1
  BOOL bReadAccess;     // TRUE: the handle reads, FALSE: it writes
} MSGQUEUEOPTIONS, *LPMSGQUEUEOPTIONS, *PMSGQUEUEOPTIONS;

typedef struct MSGQUEUEINFO {
  DWORD dwSize;  // sizeof(MSGQUEUEINFO)
  DWORD dwFlags;
  DWORD dwMaxMessages;
  DWORD cbMaxMessage;
  DWORD dwCurrentMessages;
  DWORD dwMaxQueueMessages;  // the most messages queued at once so far
  WORD wNumReaders;
  WORD wNumWriters;
} MSGQUEUEINFO, *LPMSGQUEUEINFO, *PMSGQUEUEINFO;

// A name opens the queue of that name (GetLastError() == ERROR_ALREADY_EXISTS)
// with the access asked for, keeping the queue's own limits; NULL makes an
// unnamed queue that only OpenMsgQueue reaches. NULL on failure.
KELO_API HANDLE WINAPI CreateMsgQueue(LPCWSTR lpszName, LPMSGQUEUEOPTIONS lpOptions);
// Another end of the queue behind hMsgQ, with lpOptions->bReadAccess deciding
// which; hSrcProc is any process of the phone (they share one host process).
KELO_API HANDLE WINAPI OpenMsgQueue(HANDLE hSrcProc, HANDLE hMsgQ, LPMSGQUEUEOPTIONS lpOptions);
// Takes the oldest message, waiting up to dwTimeout ms for one. Fails with
// ERROR_TIMEOUT, ERROR_INSUFFICIENT_BUFFER (the message stays queued and
// *lpNumberOfBytesRead gives its size), ERROR_PIPE_NOT_CONNECTED (no writer is
// left and the queue is empty, unless MSGQUEUE_ALLOW_BROKEN), ERROR_ACCESS_DENIED
// (a write handle).
KELO_API BOOL WINAPI ReadMsgQueue(HANDLE hMsgQ, LPVOID lpBuffer, DWORD cbBufferSize, LPDWORD lpNumberOfBytesRead,
                                  DWORD dwTimeout, DWORD* pdwFlags);
// Queues a copy of the message, waiting up to dwTimeout ms for room. Fails with
// ERROR_TIMEOUT, ERROR_INSUFFICIENT_BUFFER (larger than cbMaxMessage),
// ERROR_PIPE_NOT_CONNECTED (no reader, unless MSGQUEUE_ALLOW_BROKEN),
// ERROR_ACCESS_DENIED (a read handle).
KELO_API BOOL WINAPI WriteMsgQueue(HANDLE hMsgQ, LPVOID lpBuffer, DWORD cbDataSize, DWORD dwTimeout, DWORD dwFlags);
KELO_API BOOL WINAPI GetMsgQueueInfo(HANDLE hMsgQ, LPMSGQUEUEINFO lpInfo);
KELO_API BOOL WINAPI CloseMsgQueue(HANDLE hMsgQ);
