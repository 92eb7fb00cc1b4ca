// What the Pictures application (pimg.exe) exchanges with the browser helper
// objects and context-menu extensions it loads, and with the camera: window
// messages, command ids, window properties and the camera entry's records.
#pragma once

#include <cstddef>

#include "windef.h"

// Sent to the list parent each time the picture list has been (re)built;
// lParam is a command for the list parent (bit 28: its flag).
#define PICTURES_LISTBUILT 1129
// Sent to the main window with wParam 4, lParam 0: non-zero while the Pictures
// application runs, 0 in the picture chooser.
#define PICTURES_QUERYMODE 0x14FE
// Sent by the camera: wParam 1 hands the captured file (given before as
// WM_COPYDATA) to the chooser, another value reopens Pictures at its folder.
#define PICTURES_CAPTURED 200
// WM_COMMAND ids of the main window: start the camera; (chooser) take the file
// at lParam (const WCHAR*) as the choice.
#define PICTURES_CMD_CAMERA 4011
#define PICTURES_CMD_CHOOSE 4012

// Main window properties: the first camera record (CameraRecord*) or 0; 1 while
// a camera entry is in the list.
#define PICTURES_PROP_CAMERA_DEVICES u"CAMERA_DEVICES"
#define PICTURES_PROP_CAMERA_COUNTS u"CAMERA_COUNTS"

// The kind of item id that names a camera entry.
#define PICTURES_ITEM_CAMERA 0x1002

// A one-element item-id list (the list item's lParam for a camera entry), from
// LocalAlloc, followed by the two zero bytes that end the list.
#pragma pack(push, 1)
typedef struct tagPICTURESCAMERAITEM {
  WORD cb;     // 94: this element
  DWORD kind;  // PICTURES_ITEM_CAMERA
  DWORD reserved1;
  DWORD reserved2;
  WCHAR identifier[40];
  WORD terminator;  // 0
} PICTURESCAMERAITEM;
#pragma pack(pop)
static_assert(sizeof(PICTURESCAMERAITEM) == 96);
static_assert(offsetof(PICTURESCAMERAITEM, kind) == 2);
static_assert(offsetof(PICTURESCAMERAITEM, identifier) == 14);
static_assert(offsetof(PICTURESCAMERAITEM, terminator) == 94);

// A camera the list shows (the main window's "CAMERA_DEVICES"). The pointers
// have the host's width and alignment.
typedef struct tagPICTURESCAMERARECORD {
  DWORD headerSize;  // 1584
  BYTE reserved[1580];
  WCHAR identifier[260];
  WCHAR label[260];
  PICTURESCAMERAITEM* item;
  struct tagPICTURESCAMERARECORD* next;
} PICTURESCAMERARECORD;
static_assert(offsetof(PICTURESCAMERARECORD, identifier) == 1584);
static_assert(offsetof(PICTURESCAMERARECORD, label) == 2104);
static_assert(offsetof(PICTURESCAMERARECORD, item) == 2624);
static_assert(offsetof(PICTURESCAMERARECORD, next) == 2624 + sizeof(void*));
static_assert(sizeof(PICTURESCAMERARECORD) == 2624 + 2 * sizeof(void*));
