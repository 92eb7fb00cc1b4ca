// Windows and messages: window classes, windows, per-thread message queues,
// timers, painting, activation and focus, properties, input, cursors, system
// metrics and accelerators.
//
// Values that carry a pointer (a window procedure, a dialog procedure, user data)
// have the host's pointer width: SetWindowLongW and GetWindowLongW take and return
// LONG_PTR, and the DWL_* offsets are spaced by a pointer.
#pragma once

#include "windef.h"

// ---- Window messages ---------------------------------------------------------
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETREDRAW 0x000B
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_SYSCOLORCHANGE 0x0015
#define WM_SHOWWINDOW 0x0018
#define WM_SETTINGCHANGE 0x001A
#define WM_WININICHANGE WM_SETTINGCHANGE
#define WM_ACTIVATEAPP 0x001C
#define WM_CANCELMODE 0x001F
#define WM_SETCURSOR 0x0020
#define WM_MOUSEACTIVATE 0x0021
#define WM_WINDOWPOSCHANGING 0x0046
#define WM_WINDOWPOSCHANGED 0x0047
#define WM_NOTIFY 0x004E
#define WM_HELP 0x0053
#define WM_CONTEXTMENU 0x007B
#define WM_STYLECHANGING 0x007C
#define WM_STYLECHANGED 0x007D
#define WM_GETICON 0x007F
#define WM_SETICON 0x0080
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_NCCALCSIZE 0x0083
#define WM_NCHITTEST 0x0084
#define WM_NCPAINT 0x0085
#define WM_NCACTIVATE 0x0086
#define WM_GETDLGCODE 0x0087
#define WM_KEYFIRST 0x0100
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_DEADCHAR 0x0103
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_SYSDEADCHAR 0x0107
#define WM_KEYLAST 0x0108
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_HSCROLL 0x0114
#define WM_VSCROLL 0x0115
#define WM_INITMENUPOPUP 0x0117
#define WM_MENUCHAR 0x0120
#define WM_ENTERIDLE 0x0121
#define WM_CTLCOLORMSGBOX 0x0132
#define WM_CTLCOLOREDIT 0x0133
#define WM_CTLCOLORLISTBOX 0x0134
#define WM_CTLCOLORBTN 0x0135
#define WM_CTLCOLORDLG 0x0136
#define WM_CTLCOLORSCROLLBAR 0x0137
#define WM_CTLCOLORSTATIC 0x0138
#define WM_MOUSEFIRST 0x0200
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_RBUTTONDBLCLK 0x0206
#define WM_MBUTTONDOWN 0x0207
#define WM_MBUTTONUP 0x0208
#define WM_MBUTTONDBLCLK 0x0209
#define WM_MOUSELAST 0x0209
#define WM_PARENTNOTIFY 0x0210
#define WM_ENTERMENULOOP 0x0211
#define WM_EXITMENULOOP 0x0212
#define WM_CAPTURECHANGED 0x0215
#define WM_DEVICECHANGE 0x0219
#define WM_CUT 0x0300
#define WM_COPY 0x0301
#define WM_PASTE 0x0302
#define WM_CLEAR 0x0303
#define WM_UNDO 0x0304
#define WM_HOTKEY 0x0312
#define WM_PRINTCLIENT 0x0318
#define WM_USER 0x0400
#define WM_APP 0x8000

// WM_ACTIVATE: the low word of wParam.
#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define WA_CLICKACTIVE 2

// WM_SIZE: wParam.
#define SIZE_RESTORED 0
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2

// WM_SYSCOMMAND: wParam.
#define SC_SIZE 0xF000
#define SC_MOVE 0xF010
#define SC_MINIMIZE 0xF020
#define SC_MAXIMIZE 0xF030
#define SC_CLOSE 0xF060
#define SC_RESTORE 0xF120

// WM_DEVICECHANGE: wParam.
#define DBT_DEVICEARRIVAL 0x8000
#define DBT_DEVICEREMOVECOMPLETE 0x8004

// ---- Window styles -----------------------------------------------------------
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_MAXIMIZE 0x01000000L
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
#define WS_OVERLAPPEDWINDOW (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_POPUPWINDOW (WS_POPUP | WS_BORDER | WS_SYSMENU)

#define WS_EX_DLGMODALFRAME 0x00000001L
#define WS_EX_NOPARENTNOTIFY 0x00000004L
#define WS_EX_TOPMOST 0x00000008L
#define WS_EX_ACCEPTFILES 0x00000010L
#define WS_EX_TRANSPARENT 0x00000020L
#define WS_EX_TOOLWINDOW 0x00000080L
#define WS_EX_WINDOWEDGE 0x00000100L
#define WS_EX_CLIENTEDGE 0x00000200L
#define WS_EX_CONTEXTHELP 0x00000400L
#define WS_EX_CONTROLPARENT 0x00010000L
#define WS_EX_STATICEDGE 0x00020000L
#define WS_EX_APPWINDOW 0x00040000L
#define WS_EX_NOANIMATION 0x04000000L
#define WS_EX_NOACTIVATE 0x08000000L
#define WS_EX_INK 0x10000000L
#define WS_EX_ABOVESTARTUP 0x20000000L
#define WS_EX_NODRAG 0x40000000L
#define WS_EX_CAPTIONOKBTN 0x80000000L
#define WS_EX_OVERLAPPEDWINDOW (WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE)

// Class styles.
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_DBLCLKS 0x0008
#define CS_PARENTDC 0x0080
#define CS_NOCLOSE 0x0200
#define CS_GLOBALCLASS 0x4000
#define CS_IME 0x00010000

#define CW_USEDEFAULT (static_cast<int>(0x80000000))

// ---- ShowWindow, SetWindowPos, GetWindow, GetAncestor ------------------------
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10

#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOREDRAW 0x0008
#define SWP_NOACTIVATE 0x0010
#define SWP_FRAMECHANGED 0x0020
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080
#define SWP_NOCOPYBITS 0x0100
#define SWP_NOOWNERZORDER 0x0200
#define SWP_NOSENDCHANGING 0x0400
#define SWP_DRAWFRAME SWP_FRAMECHANGED
#define SWP_NOREPOSITION SWP_NOOWNERZORDER

#define HWND_TOP (reinterpret_cast<HWND>(static_cast<intptr_t>(0)))
#define HWND_BOTTOM (reinterpret_cast<HWND>(static_cast<intptr_t>(1)))
#define HWND_TOPMOST (reinterpret_cast<HWND>(static_cast<intptr_t>(-1)))
#define HWND_NOTOPMOST (reinterpret_cast<HWND>(static_cast<intptr_t>(-2)))
// PostMessageW and SendMessageW to every top-level window.
#define HWND_BROADCAST (reinterpret_cast<HWND>(static_cast<intptr_t>(0xFFFF)))

#define GW_HWNDFIRST 0
#define GW_HWNDLAST 1
#define GW_HWNDNEXT 2
#define GW_HWNDPREV 3
#define GW_OWNER 4
#define GW_CHILD 5

#define GA_PARENT 1
#define GA_ROOT 2
#define GA_ROOTOWNER 3

// ---- Window data (SetWindowLongW, GetWindowLongW) ----------------------------
#define GWL_WNDPROC (-4)
#define GWL_HINSTANCE (-6)
#define GWL_HWNDPARENT (-8)
#define GWL_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWL_USERDATA (-21)
#define GWLP_WNDPROC GWL_WNDPROC
#define GWLP_HINSTANCE GWL_HINSTANCE
#define GWLP_HWNDPARENT GWL_HWNDPARENT
#define GWLP_ID GWL_ID
#define GWLP_USERDATA GWL_USERDATA
// Dialog windows keep these in their window extra bytes, one pointer each.
#define DWL_MSGRESULT 0
#define DWL_DLGPROC (static_cast<int>(sizeof(LONG_PTR)))
#define DWL_USER (static_cast<int>(2 * sizeof(LONG_PTR)))
#define DWLP_MSGRESULT DWL_MSGRESULT
#define DWLP_DLGPROC DWL_DLGPROC
#define DWLP_USER DWL_USER
#define DLGWINDOWEXTRA (static_cast<int>(3 * sizeof(LONG_PTR)))

// ---- Message queues ------------------------------------------------------------
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002

#define QS_KEY 0x0001
#define QS_MOUSEMOVE 0x0002
#define QS_MOUSEBUTTON 0x0004
#define QS_POSTMESSAGE 0x0008
#define QS_TIMER 0x0010
#define QS_PAINT 0x0020
#define QS_SENDMESSAGE 0x0040
#define QS_HOTKEY 0x0080
#define QS_MOUSE (QS_MOUSEMOVE | QS_MOUSEBUTTON)
#define QS_INPUT (QS_MOUSE | QS_KEY)
#define QS_ALLEVENTS (QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY)
#define QS_ALLINPUT (QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY | QS_SENDMESSAGE)

#define MWMO_WAITALL 0x0001
#define MWMO_ALERTABLE 0x0002
#define MWMO_INPUTAVAILABLE 0x0004

// SendMessageTimeoutW flags; the call never returns before its time-out or the
// answer, whatever they say.
#define SMTO_NORMAL 0x0000
#define SMTO_BLOCK 0x0001
#define SMTO_ABORTIFHUNG 0x0002

// ---- Keys and buttons ----------------------------------------------------------
#define VK_LBUTTON 0x01
#define VK_RBUTTON 0x02
#define VK_CANCEL 0x03
#define VK_MBUTTON 0x04
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_CLEAR 0x0C
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_PAUSE 0x13
#define VK_CAPITAL 0x14
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_SELECT 0x29
#define VK_PRINT 0x2A
#define VK_EXECUTE 0x2B
#define VK_SNAPSHOT 0x2C
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_HELP 0x2F
#define VK_LWIN 0x5B
#define VK_RWIN 0x5C
#define VK_APPS 0x5D
#define VK_SLEEP 0x5F
#define VK_NUMPAD0 0x60
#define VK_NUMPAD1 0x61
#define VK_NUMPAD2 0x62
#define VK_NUMPAD3 0x63
#define VK_NUMPAD4 0x64
#define VK_NUMPAD5 0x65
#define VK_NUMPAD6 0x66
#define VK_NUMPAD7 0x67
#define VK_NUMPAD8 0x68
#define VK_NUMPAD9 0x69
#define VK_MULTIPLY 0x6A
#define VK_ADD 0x6B
#define VK_SEPARATOR 0x6C
#define VK_SUBTRACT 0x6D
#define VK_DECIMAL 0x6E
#define VK_DIVIDE 0x6F
#define VK_F1 0x70
#define VK_F2 0x71
#define VK_F3 0x72
#define VK_F4 0x73
#define VK_F5 0x74
#define VK_F6 0x75
#define VK_F7 0x76
#define VK_F8 0x77
#define VK_F9 0x78
#define VK_F10 0x79
#define VK_F11 0x7A
#define VK_F12 0x7B
#define VK_F13 0x7C
#define VK_F14 0x7D
#define VK_F15 0x7E
#define VK_F16 0x7F
#define VK_F17 0x80
#define VK_F18 0x81
#define VK_F19 0x82
#define VK_F20 0x83
#define VK_F21 0x84
#define VK_F22 0x85
#define VK_F23 0x86
#define VK_F24 0x87
#define VK_NUMLOCK 0x90
#define VK_SCROLL 0x91
#define VK_LSHIFT 0xA0
#define VK_RSHIFT 0xA1
#define VK_LCONTROL 0xA2
#define VK_RCONTROL 0xA3
#define VK_LMENU 0xA4
#define VK_RMENU 0xA5
#define VK_OEM_1 0xBA
#define VK_OEM_PLUS 0xBB
#define VK_OEM_COMMA 0xBC
#define VK_OEM_MINUS 0xBD
#define VK_OEM_PERIOD 0xBE
#define VK_OEM_2 0xBF
#define VK_OEM_3 0xC0
#define VK_OEM_4 0xDB
#define VK_OEM_5 0xDC
#define VK_OEM_6 0xDD
#define VK_OEM_7 0xDE
// The phone's own keys.
#define VK_TSOFT1 VK_F1
#define VK_TSOFT2 VK_F2
#define VK_TTALK VK_F3
#define VK_TEND VK_F4
#define VK_THOME VK_LWIN
#define VK_TBACK VK_ESCAPE
#define VK_TACTION VK_RETURN
#define VK_TUP VK_UP
#define VK_TDOWN VK_DOWN
#define VK_TLEFT VK_LEFT
#define VK_TRIGHT VK_RIGHT
#define VK_TVOLUMEUP VK_F6
#define VK_TVOLUMEDOWN VK_F7
#define VK_TSTAR VK_F8
#define VK_TPOUND VK_F9

// Mouse messages: wParam.
#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008
#define MK_MBUTTON 0x0010

#define MOUSEEVENTF_MOVE 0x0001
#define MOUSEEVENTF_LEFTDOWN 0x0002
#define MOUSEEVENTF_LEFTUP 0x0004
#define MOUSEEVENTF_RIGHTDOWN 0x0008
#define MOUSEEVENTF_RIGHTUP 0x0010
#define MOUSEEVENTF_MIDDLEDOWN 0x0020
#define MOUSEEVENTF_MIDDLEUP 0x0040
#define MOUSEEVENTF_WHEEL 0x0800
// dx and dy are 0..65535 across the screen instead of a move in pixels.
#define MOUSEEVENTF_ABSOLUTE 0x8000

#define KEYEVENTF_EXTENDEDKEY 0x0001
#define KEYEVENTF_KEYUP 0x0002
#define KEYEVENTF_SILENT 0x0004

// ---- Cursors and icons -----------------------------------------------------------
#define IDC_ARROW MAKEINTRESOURCE(32512)
#define IDC_IBEAM MAKEINTRESOURCE(32513)
#define IDC_WAIT MAKEINTRESOURCE(32514)
#define IDC_CROSS MAKEINTRESOURCE(32515)
#define IDC_UPARROW MAKEINTRESOURCE(32516)
#define IDC_SIZEALL MAKEINTRESOURCE(32646)
#define IDC_NO MAKEINTRESOURCE(32648)
#define IDC_APPSTARTING MAKEINTRESOURCE(32650)
#define IDC_HELP MAKEINTRESOURCE(32651)

#define IDI_APPLICATION MAKEINTRESOURCE(32512)
#define IDI_HAND MAKEINTRESOURCE(32513)
#define IDI_QUESTION MAKEINTRESOURCE(32514)
#define IDI_EXCLAMATION MAKEINTRESOURCE(32515)
#define IDI_ASTERISK MAKEINTRESOURCE(32516)

// ---- System metrics and parameters ---------------------------------------------
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXVSCROLL 2
#define SM_CYHSCROLL 3
#define SM_CYCAPTION 4
#define SM_CXBORDER 5
#define SM_CYBORDER 6
#define SM_CXDLGFRAME 7
#define SM_CYDLGFRAME 8
#define SM_CXFIXEDFRAME SM_CXDLGFRAME
#define SM_CYFIXEDFRAME SM_CYDLGFRAME
#define SM_CYVTHUMB 9
#define SM_CXHTHUMB 10
#define SM_CXICON 11
#define SM_CYICON 12
#define SM_CXCURSOR 13
#define SM_CYCURSOR 14
#define SM_CYMENU 15
#define SM_CXFULLSCREEN 16
#define SM_CYFULLSCREEN 17
#define SM_MOUSEPRESENT 19
#define SM_CYVSCROLL 20
#define SM_CXHSCROLL 21
#define SM_DEBUG 22
#define SM_SWAPBUTTON 23
#define SM_CXMIN 28
#define SM_CYMIN 29
#define SM_CXSIZE 30
#define SM_CYSIZE 31
#define SM_CXFRAME 32
#define SM_CYFRAME 33
#define SM_CXDOUBLECLK 36
#define SM_CYDOUBLECLK 37
#define SM_CXICONSPACING 38
#define SM_CYICONSPACING 39
#define SM_CXEDGE 45
#define SM_CYEDGE 46
#define SM_CXSMICON 49
#define SM_CYSMICON 50
#define SM_XVIRTUALSCREEN 76
#define SM_YVIRTUALSCREEN 77
#define SM_CXVIRTUALSCREEN 78
#define SM_CYVIRTUALSCREEN 79
#define SM_CMONITORS 80

#define SPI_SETWORKAREA 47
#define SPI_GETWORKAREA 48
#define SPI_GETPLATFORMTYPE 257
#define SPI_GETOEMINFO 258

// IsAPIReady: the API sets of the phone's system processes.
#define SH_GDI 16
#define SH_WMGR 17
#define SH_SHELL 21

// MessageBeep and message boxes.
#define MB_OK 0x00000000L
#define MB_OKCANCEL 0x00000001L
#define MB_ABORTRETRYIGNORE 0x00000002L
#define MB_YESNOCANCEL 0x00000003L
#define MB_YESNO 0x00000004L
#define MB_RETRYCANCEL 0x00000005L
#define MB_ICONHAND 0x00000010L
#define MB_ICONQUESTION 0x00000020L
#define MB_ICONEXCLAMATION 0x00000030L
#define MB_ICONASTERISK 0x00000040L
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_DEFBUTTON1 0x00000000L
#define MB_DEFBUTTON2 0x00000100L
#define MB_DEFBUTTON3 0x00000200L
#define MB_DEFBUTTON4 0x00000300L
#define MB_APPLMODAL 0x00000000L
#define MB_SYSTEMMODAL 0x00001000L
#define MB_TASKMODAL 0x00002000L
#define MB_SETFOREGROUND 0x00010000L
#define MB_TOPMOST 0x00040000L
#define MB_TYPEMASK 0x0000000FL
#define MB_ICONMASK 0x000000F0L
#define MB_DEFMASK 0x00000F00L

// System colours (GetSysColor). A class brush may name one as (HBRUSH)(COLOR_x + 1).
#define COLOR_SCROLLBAR 0
#define COLOR_BACKGROUND 1
#define COLOR_ACTIVECAPTION 2
#define COLOR_INACTIVECAPTION 3
#define COLOR_MENU 4
#define COLOR_WINDOW 5
#define COLOR_WINDOWFRAME 6
#define COLOR_MENUTEXT 7
#define COLOR_WINDOWTEXT 8
#define COLOR_CAPTIONTEXT 9
#define COLOR_ACTIVEBORDER 10
#define COLOR_INACTIVEBORDER 11
#define COLOR_APPWORKSPACE 12
#define COLOR_HIGHLIGHT 13
#define COLOR_HIGHLIGHTTEXT 14
#define COLOR_BTNFACE 15
#define COLOR_BTNSHADOW 16
#define COLOR_GRAYTEXT 17
#define COLOR_BTNTEXT 18
#define COLOR_INACTIVECAPTIONTEXT 19
#define COLOR_BTNHIGHLIGHT 20
#define COLOR_3DDKSHADOW 21
#define COLOR_3DLIGHT 22
#define COLOR_INFOTEXT 23
#define COLOR_INFOBK 24
#define COLOR_STATIC 25
#define COLOR_STATICTEXT 26
#define COLOR_GRADIENTACTIVECAPTION 27
#define COLOR_GRADIENTINACTIVECAPTION 28
#define COLOR_DESKTOP COLOR_BACKGROUND
#define COLOR_3DFACE COLOR_BTNFACE
#define COLOR_3DSHADOW COLOR_BTNSHADOW
#define COLOR_3DHIGHLIGHT COLOR_BTNHIGHLIGHT
#define COLOR_3DHILIGHT COLOR_BTNHIGHLIGHT
#define COLOR_BTNHILIGHT COLOR_BTNHIGHLIGHT

// ---- Accelerators --------------------------------------------------------------
#define FVIRTKEY 0x01
#define FNOINVERT 0x02
#define FSHIFT 0x04
#define FCONTROL 0x08
#define FALT 0x10

#ifndef RT_ACCELERATOR
#define RT_ACCELERATOR MAKEINTRESOURCE(9)
#endif

#define MAKEINTATOM(i) (reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))

// ---- Types ---------------------------------------------------------------------
typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef VOID(CALLBACK* TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);
typedef BOOL(CALLBACK* WNDENUMPROC)(HWND, LPARAM);

typedef struct tagWNDCLASSW {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
} WNDCLASSW, *PWNDCLASSW, *LPWNDCLASSW;
typedef WNDCLASSW WNDCLASS;

typedef struct tagCREATESTRUCTW {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCWSTR lpszName;
  LPCWSTR lpszClass;
  DWORD dwExStyle;
} CREATESTRUCTW, *LPCREATESTRUCTW;
typedef CREATESTRUCTW CREATESTRUCT;
typedef CREATESTRUCTW* LPCREATESTRUCT;

typedef struct tagMSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;  // GetTickCount() when the message was queued
  POINT pt;    // the cursor position in screen coordinates at that time
} MSG, *PMSG, *LPMSG;

// WM_STYLECHANGING and WM_STYLECHANGED: lParam; wParam is GWL_STYLE or GWL_EXSTYLE.
typedef struct tagSTYLESTRUCT {
  DWORD styleOld;
  DWORD styleNew;
} STYLESTRUCT, *LPSTYLESTRUCT;

typedef struct tagPAINTSTRUCT {
  HDC hdc;
  BOOL fErase;  // TRUE when WM_ERASEBKGND left the background to the painter
  RECT rcPaint;  // client coordinates
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
} PAINTSTRUCT, *PPAINTSTRUCT, *LPPAINTSTRUCT;

typedef struct tagACCEL {
  BYTE fVirt;  // FVIRTKEY, FSHIFT, FCONTROL, FALT, FNOINVERT
  WORD key;    // a virtual key with FVIRTKEY, else a character
  WORD cmd;
} ACCEL, *LPACCEL;

// ---- Window classes ------------------------------------------------------------
// Classes belong to the process that registers them and are found by name without
// regard to case. Registering a name twice in one process and module fails with
// ERROR_CLASS_ALREADY_EXISTS. UnregisterClassW fails with
// ERROR_CLASS_DOES_NOT_EXIST, or ERROR_CLASS_HAS_WINDOWS while windows of the class
// exist.
KELO_API ATOM WINAPI RegisterClassW(const WNDCLASSW* lpWndClass);
KELO_API BOOL WINAPI UnregisterClassW(LPCWSTR lpClassName, HINSTANCE hInstance);
KELO_API BOOL WINAPI GetClassInfoW(HINSTANCE hInstance, LPCWSTR lpClassName, LPWNDCLASSW lpWndClass);
KELO_API int WINAPI GetClassNameW(HWND hWnd, LPWSTR lpClassName, int nMaxCount);

// ---- Windows -------------------------------------------------------------------
// Window handles are small numbers (below 2^31, lowest bit clear) that stay
// invalid once their window is gone. A window belongs to the thread that created
// it; that thread receives its messages. For a window that is not WS_CHILD,
// hWndParent names its owner. Messages during creation: WM_NCCREATE (FALSE
// cancels), WM_CREATE (-1 cancels, with WM_DESTROY and WM_NCDESTROY), WM_SIZE,
// WM_MOVE, and with WS_VISIBLE WM_SHOWWINDOW and, for a top-level window, the
// activation messages.
KELO_API HWND WINAPI CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int X,
                                     int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu,
                                     HINSTANCE hInstance, LPVOID lpParam);
// Destroys the owned windows first, then sends WM_DESTROY to the window and then
// to its children (parents first), and WM_NCDESTROY children first, the window
// last. A window of another thread is destroyed by that thread, and the call
// waits for it.
KELO_API BOOL WINAPI DestroyWindow(HWND hWnd);
// WM_CLOSE destroys the window, WM_PAINT validates it, WM_ERASEBKGND fills the
// client area with the class brush; WM_SETTEXT, WM_GETTEXT and WM_GETTEXTLENGTH
// reach the window text; WM_ACTIVATE sets the focus to an activated window; the
// rest return 0.
KELO_API LRESULT WINAPI DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
KELO_API LRESULT WINAPI CallWindowProcW(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);

KELO_API BOOL WINAPI IsWindow(HWND hWnd);
// WS_VISIBLE on the window and on every parent.
KELO_API BOOL WINAPI IsWindowVisible(HWND hWnd);
KELO_API BOOL WINAPI IsWindowEnabled(HWND hWnd);
// Returns whether the window was disabled before; sends WM_ENABLE on a change.
KELO_API BOOL WINAPI EnableWindow(HWND hWnd, BOOL bEnable);
KELO_API BOOL WINAPI IsChild(HWND hWndParent, HWND hWnd);
// The parent of a child window, the owner of any other.
KELO_API HWND WINAPI GetParent(HWND hWnd);
KELO_API HWND WINAPI GetWindow(HWND hWnd, UINT uCmd);
KELO_API HWND WINAPI GetAncestor(HWND hwnd, UINT gaFlags);
KELO_API DWORD WINAPI GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId);
// Top-level windows of every process of the phone, top of the z-order first; a
// NULL class or title matches any. Names compare without regard to case.
KELO_API HWND WINAPI FindWindowW(LPCWSTR lpClassName, LPCWSTR lpWindowName);
KELO_API BOOL WINAPI EnumWindows(WNDENUMPROC lpEnumFunc, LPARAM lParam);
KELO_API BOOL WINAPI EnumChildWindows(HWND hWndParent, WNDENUMPROC lpEnumFunc, LPARAM lParam);
KELO_API int WINAPI GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount);
KELO_API int WINAPI GetWindowTextLengthW(HWND hWnd);
KELO_API BOOL WINAPI SetWindowTextW(HWND hWnd, LPCWSTR lpString);
KELO_API int WINAPI GetDlgCtrlID(HWND hWnd);
KELO_API HWND WINAPI GetDlgItem(HWND hDlg, int nIDDlgItem);

// Geometry. Window rectangles are in screen coordinates; WS_BORDER takes one
// pixel on each side, WS_DLGFRAME three, and WS_CAPTION a caption bar on top.
KELO_API BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT lpRect);
KELO_API BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect);
KELO_API BOOL WINAPI MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint);
// Sends WM_MOVE and WM_SIZE when they change. Without SWP_NOACTIVATE a top-level
// window is activated.
KELO_API BOOL WINAPI SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags);
// Returns whether the window was visible before.
KELO_API BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow);
KELO_API BOOL WINAPI ClientToScreen(HWND hWnd, LPPOINT lpPoint);
KELO_API BOOL WINAPI ScreenToClient(HWND hWnd, LPPOINT lpPoint);
KELO_API int WINAPI MapWindowPoints(HWND hWndFrom, HWND hWndTo, LPPOINT lpPoints, UINT cPoints);
// The deepest visible, enabled window under a screen point.
KELO_API HWND WINAPI WindowFromPoint(POINT Point);
// The child under a point in the parent's client coordinates (hidden and disabled
// children included), the parent itself when no child is there, NULL outside it.
KELO_API HWND WINAPI ChildWindowFromPoint(HWND hWndParent, POINT Point);

// Window data. GWL_WNDPROC returns the previous procedure; a window of another
// process cannot be subclassed (ERROR_ACCESS_DENIED). GWL_STYLE and GWL_EXSTYLE
// send WM_STYLECHANGING (whose handler may change styleNew) and WM_STYLECHANGED.
// Offsets from 0 address the class's window extra bytes: a pointer-sized value
// where one fits, else 32 bits.
KELO_API LONG_PTR WINAPI SetWindowLongW(HWND hWnd, int nIndex, LONG_PTR dwNewLong);
KELO_API LONG_PTR WINAPI GetWindowLongW(HWND hWnd, int nIndex);
#define SetWindowLongPtrW SetWindowLongW
#define GetWindowLongPtrW GetWindowLongW

// Properties, by name (without regard to case) or by atom (MAKEINTATOM).
KELO_API BOOL WINAPI SetPropW(HWND hWnd, LPCWSTR lpString, HANDLE hData);
KELO_API HANDLE WINAPI GetPropW(HWND hWnd, LPCWSTR lpString);
KELO_API HANDLE WINAPI RemovePropW(HWND hWnd, LPCWSTR lpString);

// ---- Messages ------------------------------------------------------------------
// Every platform thread gets a message queue at its first window or its first
// call below. GetMessageW returns, in this order: messages sent by other threads
// (handled inside the call, never returned), posted and input messages, WM_QUIT
// once no posted message is left, WM_PAINT, WM_TIMER. It blocks on the phone's
// clock. It returns 0 for WM_QUIT, and also (with ERROR_OPERATION_ABORTED) when
// the thread is terminated or the phone shuts down, so that message loops end;
// -1 for a bad window filter.
KELO_API BOOL WINAPI GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
KELO_API BOOL WINAPI PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
// ERROR_INVALID_WINDOW_HANDLE for a window that is gone; ERROR_NOT_ENOUGH_QUOTA when
// the receiving queue holds 10000 messages.
KELO_API BOOL WINAPI PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// ERROR_INVALID_THREAD_ID for a thread without a message queue.
KELO_API BOOL WINAPI PostThreadMessageW(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam);
KELO_API void WINAPI PostQuitMessage(int nExitCode);
// A window of the calling thread: its procedure runs at once. Another thread's:
// the message waits in that thread's queue until the thread handles it, and the
// caller handles messages sent to its own windows meanwhile. 0 with
// ERROR_INVALID_WINDOW_HANDLE when the window is gone (or goes before answering).
KELO_API LRESULT WINAPI SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
KELO_API LRESULT WINAPI SendMessageTimeoutW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, UINT fuFlags,
                                            UINT uTimeout, DWORD_PTR* lpdwResult);
// As SendMessageW, without waiting for another thread's answer.
KELO_API BOOL WINAPI SendNotifyMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
KELO_API BOOL WINAPI InSendMessage(void);
KELO_API BOOL WINAPI ReplyMessage(LRESULT lResult);
// Posts WM_CHAR for a WM_KEYDOWN of a character key. Nonzero for every key message.
KELO_API BOOL WINAPI TranslateMessage(const MSG* lpMsg);
KELO_API LRESULT WINAPI DispatchMessageW(const MSG* lpMsg);
// WAIT_OBJECT_0 + nCount when input of dwWakeMask is waiting in the queue.
KELO_API DWORD WINAPI MsgWaitForMultipleObjects(DWORD nCount, const HANDLE* pHandles, BOOL fWaitAll,
                                                DWORD dwMilliseconds, DWORD dwWakeMask);
KELO_API DWORD WINAPI MsgWaitForMultipleObjectsEx(DWORD nCount, const HANDLE* pHandles, DWORD dwMilliseconds,
                                                  DWORD dwWakeMask, DWORD dwFlags);
// High word: the kinds of message waiting; low word: the kinds that arrived since
// the last call.
KELO_API DWORD WINAPI GetQueueStatus(UINT flags);
KELO_API BOOL WINAPI WaitMessage(void);
// 0xC000..0xFFFF; the same name (without regard to case) gives the same number.
KELO_API UINT WINAPI RegisterWindowMessageW(LPCWSTR lpString);

// ---- Timers ----------------------------------------------------------------------
// Periods run on the phone's clock. Setting an existing (window, id) timer again
// restarts it with the new period. A timer that comes due several times before
// the queue is read yields one WM_TIMER. With hWnd NULL the timer belongs to the
// calling thread and the returned id is new.
KELO_API UINT_PTR WINAPI SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc);
KELO_API BOOL WINAPI KillTimer(HWND hWnd, UINT_PTR uIDEvent);

// ---- Painting --------------------------------------------------------------------
// The update area of a window is one rectangle: invalidations add to it.
KELO_API BOOL WINAPI InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase);
KELO_API BOOL WINAPI ValidateRect(HWND hWnd, const RECT* lpRect);
KELO_API BOOL WINAPI GetUpdateRect(HWND hWnd, LPRECT lpRect, BOOL bErase);
// Sends WM_PAINT at once to the window and its children that have something to
// paint.
KELO_API BOOL WINAPI UpdateWindow(HWND hWnd);
KELO_API HDC WINAPI BeginPaint(HWND hwnd, LPPAINTSTRUCT lpPaint);
KELO_API BOOL WINAPI EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint);
// Window DCs draw into the screen at the window's position, clipped to the
// window's client area (GetDC) or whole rectangle (GetWindowDC). NULL: the screen.
KELO_API HDC WINAPI GetDC(HWND hWnd);
KELO_API HDC WINAPI GetWindowDC(HWND hWnd);
KELO_API int WINAPI ReleaseDC(HWND hWnd, HDC hDC);
KELO_API DWORD WINAPI GetSysColor(int nIndex);

// ---- Activation and focus ----------------------------------------------------------
// One window of the phone is active and in the foreground. WM_ACTIVATE goes to the
// window losing activation (WA_INACTIVE, lParam the new window) and to the one
// gaining it (WA_ACTIVE or WA_CLICKACTIVE, lParam the old one); a window of
// another thread receives it through its queue. Activation brings a window to the
// top of its z-order band. SetForegroundWindow also accepts the handle with its
// lowest bit set, which raises the window's owned windows above it too.
KELO_API BOOL WINAPI SetForegroundWindow(HWND hWnd);
KELO_API HWND WINAPI GetForegroundWindow(void);
// Windows of the calling thread only; GetActiveWindow and GetFocus return NULL
// when the window belongs to another thread.
KELO_API HWND WINAPI SetActiveWindow(HWND hWnd);
KELO_API HWND WINAPI GetActiveWindow(void);
KELO_API HWND WINAPI SetFocus(HWND hWnd);
KELO_API HWND WINAPI GetFocus(void);
KELO_API HWND WINAPI SetCapture(HWND hWnd);
KELO_API BOOL WINAPI ReleaseCapture(void);
KELO_API HWND WINAPI GetCapture(void);

// ---- Input -------------------------------------------------------------------------
// Bit 15: the key is down; bit 0: it toggled (an odd number of presses).
KELO_API SHORT WINAPI GetKeyState(int nVirtKey);
KELO_API SHORT WINAPI GetAsyncKeyState(int vKey);
KELO_API void WINAPI mouse_event(DWORD dwFlags, DWORD dx, DWORD dy, DWORD dwData, ULONG_PTR dwExtraInfo);
KELO_API void WINAPI keybd_event(BYTE bVk, BYTE bScan, DWORD dwFlags, ULONG_PTR dwExtraInfo);
KELO_API BOOL WINAPI GetCursorPos(LPPOINT lpPoint);

// ---- Cursors, icons, system values ---------------------------------------------------
// The system cursors (hInstance NULL, IDC_*); the current cursor is recorded.
KELO_API HCURSOR WINAPI LoadCursorW(HINSTANCE hInstance, LPCWSTR lpCursorName);
KELO_API HCURSOR WINAPI SetCursor(HCURSOR hCursor);
KELO_API HCURSOR WINAPI GetCursor(void);
// An icon resource of a module, or a system icon (hInstance NULL, IDI_*).
KELO_API HICON WINAPI LoadIconW(HINSTANCE hInstance, LPCWSTR lpIconName);
KELO_API BOOL WINAPI DestroyIcon(HICON hIcon);
KELO_API int WINAPI GetSystemMetrics(int nIndex);
// SPI_GETOEMINFO: the phone's model text into pvParam, whose size uiParam is in
// bytes. SPI_GETPLATFORMTYPE likewise. SPI_GETWORKAREA: a RECT.
KELO_API BOOL WINAPI SystemParametersInfoW(UINT uiAction, UINT uiParam, PVOID pvParam, UINT fWinIni);
// TRUE for SH_GDI, SH_WMGR and SH_SHELL once the phone has booted.
KELO_API BOOL WINAPI IsAPIReady(DWORD hAPI);
KELO_API BOOL WINAPI MessageBeep(UINT uType);

// ---- Accelerators --------------------------------------------------------------------
// NULL (ERROR_RESOURCE_NAME_NOT_FOUND) when the module carries no such table.
KELO_API HACCEL WINAPI LoadAcceleratorsW(HINSTANCE hInstance, LPCWSTR lpTableName);
KELO_API HACCEL WINAPI CreateAcceleratorTableW(LPACCEL paccel, int cAccel);
KELO_API BOOL WINAPI DestroyAcceleratorTable(HACCEL hAccel);
// Sends WM_COMMAND (high word 1) for a key that the table names and returns 1;
// 0 otherwise, and always for a NULL table.
KELO_API int WINAPI TranslateAcceleratorW(HWND hWnd, HACCEL hAccTable, LPMSG lpMsg);

// ---- Dialogs ---------------------------------------------------------------------
// The dialog window class is "Dialog". A dialog's procedure (DLGPROC) returns TRUE
// for a message it handled; the answer to the sender is then DWL_MSGRESULT, except
// for WM_INITDIALOG and WM_CTLCOLOR*, which answer the procedure's own value (the
// brush for WM_CTLCOLOR*).
#define WM_NEXTDLGCTL 0x0028
#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
#define DM_GETDEFID (WM_USER + 0)
#define DM_SETDEFID (WM_USER + 1)
#define DM_REPOSITION (WM_USER + 2)
#define DC_HASDEFID 0x534B

#define DS_ABSALIGN 0x0001L
#define DS_SYSMODAL 0x0002L
#define DS_3DLOOK 0x0004L
#define DS_FIXEDSYS 0x0008L
#define DS_NOFAILCREATE 0x0010L
#define DS_LOCALEDIT 0x0020L
#define DS_SETFONT 0x0040L
#define DS_MODALFRAME 0x0080L
#define DS_NOIDLEMSG 0x0100L
#define DS_SETFOREGROUND 0x0200L
#define DS_CONTROL 0x0400L
#define DS_CENTER 0x0800L
#define DS_CENTERMOUSE 0x1000L
#define DS_CONTEXTHELP 0x2000L

// WM_GETDLGCODE answers.
#define DLGC_WANTARROWS 0x0001
#define DLGC_WANTTAB 0x0002
#define DLGC_WANTALLKEYS 0x0004
#define DLGC_WANTMESSAGE 0x0004
#define DLGC_HASSETSEL 0x0008
#define DLGC_DEFPUSHBUTTON 0x0010
#define DLGC_UNDEFPUSHBUTTON 0x0020
#define DLGC_RADIOBUTTON 0x0040
#define DLGC_WANTCHARS 0x0080
#define DLGC_STATIC 0x0100
#define DLGC_BUTTON 0x2000

// Buttons: messages, check states and the click notification.
#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
#define BM_GETSTATE 0x00F2
#define BM_SETSTATE 0x00F3
#define BM_SETSTYLE 0x00F4
#define BM_CLICK 0x00F5
#define BST_UNCHECKED 0x0000
#define BST_CHECKED 0x0001
#define BST_INDETERMINATE 0x0002
#define BST_PUSHED 0x0004
#define BST_FOCUS 0x0008
#define BN_CLICKED 0

#define EM_SETSEL 0x00B1

typedef INT_PTR(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);

// The binary template: a DLGTEMPLATE, then the menu, class and title (each a
// 0xFFFF-led ordinal or a terminated UTF-16 text), with DS_SETFONT the point size
// and face; then per control, aligned to 4 bytes, a DLGITEMTEMPLATE, its class,
// its text and a WORD of creation data size.
#pragma pack(push, 2)
typedef struct {
  DWORD style;
  DWORD dwExtendedStyle;
  WORD cdit;
  short x;
  short y;
  short cx;
  short cy;
} DLGTEMPLATE;
typedef struct {
  DWORD style;
  DWORD dwExtendedStyle;
  short x;
  short y;
  short cx;
  short cy;
  WORD id;
} DLGITEMTEMPLATE;
#pragma pack(pop)
typedef DLGTEMPLATE* LPDLGTEMPLATEW;
typedef const DLGTEMPLATE* LPCDLGTEMPLATEW;
typedef LPDLGTEMPLATEW LPDLGTEMPLATE;
typedef LPCDLGTEMPLATEW LPCDLGTEMPLATE;
typedef DLGITEMTEMPLATE* LPDLGITEMTEMPLATEW;

// Creation: the dialog is made hidden, its font set (DS_SETFONT) and its controls
// created in template order (each given WM_SETFONT when the template has a font);
// WM_INITDIALOG follows with the init parameter, and a TRUE answer puts the focus
// on the first WS_TABSTOP control. A template with WS_VISIBLE is then shown. A
// control whose class does not exist makes the call fail (NULL, or -1 for the
// modal calls). DS_CONTROL makes a child dialog for a parent's client area.
KELO_API HWND WINAPI CreateDialogParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent,
                                        DLGPROC lpDialogFunc, LPARAM dwInitParam);
KELO_API HWND WINAPI CreateDialogIndirectParamW(HINSTANCE hInstance, LPCDLGTEMPLATEW lpTemplate, HWND hWndParent,
                                                DLGPROC lpDialogFunc, LPARAM dwInitParam);
// Modal: the owner is disabled while the dialog's loop runs on the calling
// thread; returns EndDialog's result, -1 on failure.
KELO_API INT_PTR WINAPI DialogBoxParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent,
                                        DLGPROC lpDialogFunc, LPARAM dwInitParam);
KELO_API INT_PTR WINAPI DialogBoxIndirectParamW(HINSTANCE hInstance, LPCDLGTEMPLATEW hDialogTemplate,
                                                HWND hWndParent, DLGPROC lpDialogFunc, LPARAM dwInitParam);
KELO_API BOOL WINAPI EndDialog(HWND hDlg, INT_PTR nResult);
KELO_API LRESULT WINAPI DefDlgProcW(HWND hDlg, UINT Msg, WPARAM wParam, LPARAM lParam);
// Dialog units to pixels: x * base width / 4, y * base height / 8, the base units
// being the average character width and the height of the dialog's font.
KELO_API BOOL WINAPI MapDialogRect(HWND hDlg, LPRECT lpRect);
// The system font's base units: width in the low word, height in the high word.
KELO_API LONG WINAPI GetDialogBaseUnits(void);
KELO_API BOOL WINAPI SetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPCWSTR lpString);
KELO_API UINT WINAPI GetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPWSTR lpString, int cchMax);
KELO_API BOOL WINAPI SetDlgItemInt(HWND hDlg, int nIDDlgItem, UINT uValue, BOOL bSigned);
// Leading blanks and (bSigned) a minus sign are taken; anything else that is no
// digit, or a value out of range, gives 0 with *lpTranslated FALSE.
KELO_API UINT WINAPI GetDlgItemInt(HWND hDlg, int nIDDlgItem, BOOL* lpTranslated, BOOL bSigned);
KELO_API LRESULT WINAPI SendDlgItemMessageW(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam, LPARAM lParam);
KELO_API BOOL WINAPI CheckDlgButton(HWND hDlg, int nIDButton, UINT uCheck);
KELO_API UINT WINAPI IsDlgButtonChecked(HWND hDlg, int nIDButton);
// Controls in creation order; a visible, enabled WS_EX_CONTROLPARENT child (a child
// dialog) is entered rather than taken. Both wrap around.
KELO_API HWND WINAPI GetNextDlgTabItem(HWND hDlg, HWND hCtl, BOOL bPrevious);
KELO_API HWND WINAPI GetNextDlgGroupItem(HWND hDlg, HWND hCtl, BOOL bPrevious);
// The dialog's keys: Tab and Shift+Tab, and the up and down arrows, move between
// WS_TABSTOP controls (left and right within a group) unless the control asks for
// them through WM_GETDLGCODE; Enter sends WM_COMMAND with the default button (or
// IDOK), Escape WM_COMMAND IDCANCEL. Any other message of the dialog or its
// controls is translated and dispatched. FALSE for a message of another window.
KELO_API BOOL WINAPI IsDialogMessageW(HWND hDlg, LPMSG lpMsg);

// A modal box of the window class "MessageBox" (its title the caption), centred
// on the screen, its owner disabled meanwhile. Answered by a tap on a button, by
// Enter (the default button, MB_DEFBUTTON1..3), by Escape (Cancel, No, or OK for
// MB_OK), or by WM_COMMAND with a button's id. Returns that id; 0 on failure.
// Each box writes "MessageBoxW: <caption> | <text>" to the debug output.
KELO_API int WINAPI MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType);

#define CreateDialogW(instance, name, parent, proc) CreateDialogParamW(instance, name, parent, proc, 0)
#define CreateDialogIndirectW(instance, dialogTemplate, parent, proc) \
  CreateDialogIndirectParamW(instance, dialogTemplate, parent, proc, 0)
#define DialogBoxW(instance, name, parent, proc) DialogBoxParamW(instance, name, parent, proc, 0)
#define DialogBoxIndirectW(instance, dialogTemplate, parent, proc) \
  DialogBoxIndirectParamW(instance, dialogTemplate, parent, proc, 0)
#define CreateDialogParam CreateDialogParamW
#define CreateDialogIndirectParam CreateDialogIndirectParamW
#define CreateDialog CreateDialogW
#define CreateDialogIndirect CreateDialogIndirectW
#define DialogBoxParam DialogBoxParamW
#define DialogBoxIndirectParam DialogBoxIndirectParamW
#define DialogBox DialogBoxW
#define DialogBoxIndirect DialogBoxIndirectW
#define DefDlgProc DefDlgProcW
#define SetDlgItemText SetDlgItemTextW
#define GetDlgItemText GetDlgItemTextW
#define SendDlgItemMessage SendDlgItemMessageW
#define IsDialogMessage IsDialogMessageW
#define MessageBox MessageBoxW

// ---- Window scroll bars -------------------------------------------------------------
// A window's own scroll bars (SB_VERT at the right edge of its client area, SB_HORZ
// at the bottom), drawn thin while their range is larger than their page. Taps on
// one send WM_VSCROLL or WM_HSCROLL (lParam NULL): the ends a line, the track
// either side of the thumb a page, a drag of the thumb SB_THUMBTRACK with the
// position and SB_THUMBPOSITION when it ends, then SB_ENDSCROLL.
#define SB_HORZ 0
#define SB_VERT 1
#define SB_CTL 2
#define SB_BOTH 3

#define SB_LINEUP 0
#define SB_LINELEFT 0
#define SB_LINEDOWN 1
#define SB_LINERIGHT 1
#define SB_PAGEUP 2
#define SB_PAGELEFT 2
#define SB_PAGEDOWN 3
#define SB_PAGERIGHT 3
#define SB_THUMBPOSITION 4
#define SB_THUMBTRACK 5
#define SB_TOP 6
#define SB_LEFT 6
#define SB_BOTTOM 7
#define SB_RIGHT 7
#define SB_ENDSCROLL 8

#define SIF_RANGE 0x0001
#define SIF_PAGE 0x0002
#define SIF_POS 0x0004
#define SIF_DISABLENOSCROLL 0x0008
#define SIF_TRACKPOS 0x0010
#define SIF_ALL (SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS)

#define SW_SCROLLCHILDREN 0x0001
#define SW_INVALIDATE 0x0002
#define SW_ERASE 0x0004

typedef struct tagSCROLLINFO {
  UINT cbSize;
  UINT fMask;
  int nMin;
  int nMax;
  UINT nPage;
  int nPos;
  int nTrackPos;
} SCROLLINFO, *LPSCROLLINFO;
typedef const SCROLLINFO* LPCSCROLLINFO;

// The page is kept within the range's size and the position within nMin ..
// nMax - nPage + 1; a range with nMin > nMax becomes 0 .. 0. Returns the position.
KELO_API int WINAPI SetScrollInfo(HWND hwnd, int nBar, LPCSCROLLINFO lpsi, BOOL redraw);
// FALSE (ERROR_NO_SCROLLBARS) for a window without WS_VSCROLL / WS_HSCROLL whose
// bar was never set.
KELO_API BOOL WINAPI GetScrollInfo(HWND hwnd, int nBar, LPSCROLLINFO lpsi);
// Returns the previous position.
KELO_API int WINAPI SetScrollPos(HWND hWnd, int nBar, int nPos, BOOL bRedraw);
KELO_API int WINAPI GetScrollPos(HWND hWnd, int nBar);
KELO_API BOOL WINAPI SetScrollRange(HWND hWnd, int nBar, int nMinPos, int nMaxPos, BOOL bRedraw);
KELO_API BOOL WINAPI GetScrollRange(HWND hWnd, int nBar, LPINT lpMinPos, LPINT lpMaxPos);
// Moves the children by dx, dy with SW_SCROLLCHILDREN (those that meet prcScroll
// when it is given); prcUpdate receives the part that was uncovered. The
// window's pixels are painted again rather than moved: the scrolled area is
// invalidated (erased first with SW_ERASE), with SW_INVALIDATE or without.
// Returns SIMPLEREGION, NULLREGION for no move, RGN_ERROR (0) for a bad window.
KELO_API int WINAPI ScrollWindowEx(HWND hWnd, int dx, int dy, const RECT* prcScroll, const RECT* prcClip,
                                   HRGN hrgnUpdate, LPRECT prcUpdate, UINT flags);

// ---- Names without the W ---------------------------------------------------------------
#define RegisterClass RegisterClassW
#define UnregisterClass UnregisterClassW
#define GetClassInfo GetClassInfoW
#define GetClassName GetClassNameW
#define CreateWindowEx CreateWindowExW
#define CreateWindowW(className, windowName, style, x, y, width, height, parent, menu, instance, param) \
  CreateWindowExW(0, className, windowName, style, x, y, width, height, parent, menu, instance, param)
#define CreateWindow CreateWindowW
#define DefWindowProc DefWindowProcW
#define CallWindowProc CallWindowProcW
#define FindWindow FindWindowW
#define GetWindowText GetWindowTextW
#define GetWindowTextLength GetWindowTextLengthW
#define SetWindowText SetWindowTextW
#define SetWindowLong SetWindowLongW
#define GetWindowLong GetWindowLongW
#define SetWindowLongPtr SetWindowLongPtrW
#define GetWindowLongPtr GetWindowLongPtrW
#define SetProp SetPropW
#define GetProp GetPropW
#define RemoveProp RemovePropW
#define GetMessage GetMessageW
#define PeekMessage PeekMessageW
#define PostMessage PostMessageW
#define PostThreadMessage PostThreadMessageW
#define SendMessage SendMessageW
#define SendMessageTimeout SendMessageTimeoutW
#define SendNotifyMessage SendNotifyMessageW
#define DispatchMessage DispatchMessageW
#define RegisterWindowMessage RegisterWindowMessageW
#define LoadCursor LoadCursorW
#define LoadIcon LoadIconW
#define SystemParametersInfo SystemParametersInfoW
#define LoadAccelerators LoadAcceleratorsW
#define CreateAcceleratorTable CreateAcceleratorTableW
#define TranslateAccelerator TranslateAcceleratorW

// Dialog button ids and the key-up modifier of WM_HOTKEY.
#ifndef IDOK
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
#endif
#ifndef MOD_KEYUP
#define MOD_KEYUP 0x1000
#endif

#include "winuser_controls.h"
#include "winuser_menus.h"
