// Shell extensions: context-menu handlers and the file lists they are given.
#pragma once

#include "objidl.h"

// A list of files (CF_HDROP): this header, then the names, each terminated,
// and an empty name at the end. pFiles is the offset of the first name from
// the start of the block; fWide says the names are WCHAR.
typedef struct _DROPFILES {
  DWORD pFiles;
  POINT pt;
  BOOL fNC;
  BOOL fWide;
} DROPFILES, *LPDROPFILES;

// Flags of QueryContextMenu.
#define CMF_NORMAL 0x00000000u
#define CMF_DEFAULTONLY 0x00000001u
#define CMF_VERBSONLY 0x00000002u
#define CMF_EXPLORE 0x00000004u

// Types of GetCommandString.
#define GCS_VERBA 0x00000000u
#define GCS_HELPTEXTA 0x00000001u
#define GCS_VALIDATEA 0x00000002u
#define GCS_VERBW 0x00000004u
#define GCS_HELPTEXTW 0x00000005u
#define GCS_VALIDATEW 0x00000006u

// What InvokeCommand is asked: cbSize is sizeof(CMINVOKECOMMANDINFO); lpVerb is
// the command's offset from the first id as MAKEINTRESOURCEA, or a verb.
typedef struct _CMINVOKECOMMANDINFO {
  DWORD cbSize;
  DWORD fMask;
  HWND hwnd;
  LPCSTR lpVerb;
  LPCSTR lpParameters;
  LPCSTR lpDirectory;
  int nShow;
  DWORD dwHotKey;
  HANDLE hIcon;
} CMINVOKECOMMANDINFO, *LPCMINVOKECOMMANDINFO;

// Adds its items to a context menu and carries out the one chosen.
// QueryContextMenu returns MAKE_HRESULT(SEVERITY_SUCCESS, 0, ids used).
struct IContextMenu : IUnknown {
  virtual HRESULT QueryContextMenu(HMENU menu, UINT index, UINT firstId, UINT lastId, UINT flags) = 0;
  virtual HRESULT InvokeCommand(LPCMINVOKECOMMANDINFO info) = 0;
  virtual HRESULT GetCommandString(UINT_PTR command, UINT type, UINT* reserved, LPSTR name, UINT size) = 0;

 protected:
  ~IContextMenu() = default;
};

inline constexpr IID IID_IContextMenu = {0x000214E4, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
