// The power manager: device power requirements, the system power state and its
// notifications, the battery's status and the system idle timer.
#pragma once

#include "windef.h"

// Device power states, from full on (D0) to off (D4).
typedef enum _CEDEVICE_POWER_STATE {
  PwrDeviceUnspecified = -1,
  D0 = 0,
  D1 = 1,
  D2 = 2,
  D3 = 3,
  D4 = 4,
  PwrDeviceMaximum = 5
} CEDEVICE_POWER_STATE,
    *PCEDEVICE_POWER_STATE;

// SetPowerRequirement DeviceFlags: pvDevice is a device name such as "BKL1:".
#define POWER_NAME 0x00000001u

// System power state flags (GetSystemPowerState, PBT_TRANSITION).
#define POWER_STATE_ON 0x00010000u
#define POWER_STATE_OFF 0x00020000u
#define POWER_STATE_CRITICAL 0x00040000u
#define POWER_STATE_BOOT 0x00080000u
#define POWER_STATE_IDLE 0x00100000u
#define POWER_STATE_SUSPEND 0x00200000u
#define POWER_STATE_UNATTENDED 0x00400000u
#define POWER_STATE_RESET 0x00800000u
#define POWER_STATE_USERIDLE 0x01000000u
#define POWER_STATE_BACKLIGHTON 0x02000000u
#define POWER_STATE_PASSWORD 0x10000000u

// Notifications (RequestPowerNotifications flags and POWER_BROADCAST.Message).
#define PBT_TRANSITION 0x00000001u         // the system power state changed
#define PBT_RESUME 0x00000002u             // the phone woke from suspend
#define PBT_POWERSTATUSCHANGE 0x00000004u  // the AC line or the battery changed
#define PBT_POWERINFOCHANGE 0x00000008u    // the same, with the new status attached
#define POWER_NOTIFY_ALL 0xFFFFFFFFu

// One notification as it arrives in the queue. Length counts the bytes that
// follow the first three fields: the state's name with its terminator for
// PBT_TRANSITION, a POWER_BROADCAST_POWER_INFO for PBT_POWERINFOCHANGE, none
// otherwise. A message is as long as those fields and the Length bytes.
typedef struct _POWER_BROADCAST {
  DWORD Message;
  DWORD Flags;  // PBT_TRANSITION: the new state's POWER_STATE_* flags
  DWORD Length;
  WCHAR SystemPowerState[1];
} POWER_BROADCAST, *PPOWER_BROADCAST;

typedef struct _POWER_BROADCAST_POWER_INFO {
  DWORD dwNumLevels;
  DWORD dwBatteryLifeTime;
  DWORD dwBatteryFullLifeTime;
  DWORD dwBackupBatteryLifeTime;
  DWORD dwBackupBatteryFullLifeTime;
  BYTE bACLineStatus;
  BYTE bBatteryFlag;
  BYTE bBatteryLifePercent;
  BYTE bBackupBatteryFlag;
  BYTE bBackupBatteryLifePercent;
} POWER_BROADCAST_POWER_INFO, *PPOWER_BROADCAST_POWER_INFO;

// Holds the device at least in DeviceState until released. DeviceFlags must be
// POWER_NAME; a requirement for one system state only (pvSystemState, StateFlags)
// is not supported. NULL on failure (ERROR_INVALID_PARAMETER, ERROR_NOT_SUPPORTED).
KELO_API HANDLE WINAPI SetPowerRequirement(LPCVOID pvDevice, CEDEVICE_POWER_STATE DeviceState, ULONG DeviceFlags,
                                           LPCVOID pvSystemState, ULONG StateFlags);
// ERROR_SUCCESS, or ERROR_INVALID_HANDLE for a handle that is no requirement held.
KELO_API DWORD WINAPI ReleasePowerRequirement(HANDLE hPowerReq);

// The current system power state: its name ("on", "unattended") into pBuffer
// (which may be NULL when dwBufChars is 0) and its POWER_STATE_* flags. Returns
// ERROR_SUCCESS or ERROR_INSUFFICIENT_BUFFER.
KELO_API DWORD WINAPI GetSystemPowerState(LPWSTR pBuffer, DWORD dwBufChars, PDWORD pdwFlags);

// From now on the power manager writes a POWER_BROADCAST into the message queue
// for each event of the kinds in Flags. hMsgQ is a handle of either end of the
// queue; the manager opens a writing end of its own. A notification that does
// not fit (a full queue, a record larger than the queue's messages) is dropped
// and logged. NULL on failure.
KELO_API HANDLE WINAPI RequestPowerNotifications(HANDLE hMsgQ, DWORD Flags);
KELO_API DWORD WINAPI StopPowerNotifications(HANDLE h);

// ---- Battery and AC line.
#define AC_LINE_OFFLINE 0x00
#define AC_LINE_ONLINE 0x01
#define AC_LINE_BACKUP_POWER 0x02
#define AC_LINE_UNKNOWN 0xFF

#define BATTERY_FLAG_HIGH 0x01
#define BATTERY_FLAG_LOW 0x02
#define BATTERY_FLAG_CRITICAL 0x04
#define BATTERY_FLAG_CHARGING 0x08
#define BATTERY_FLAG_NO_BATTERY 0x80
#define BATTERY_FLAG_UNKNOWN 0xFF

#define BATTERY_PERCENTAGE_UNKNOWN 0xFF
#define BATTERY_LIFE_UNKNOWN 0xFFFFFFFFu

#define BATTERY_CHEMISTRY_ALKALINE 0x01
#define BATTERY_CHEMISTRY_NICD 0x02
#define BATTERY_CHEMISTRY_NIMH 0x03
#define BATTERY_CHEMISTRY_LION 0x04
#define BATTERY_CHEMISTRY_LIPOLY 0x05
#define BATTERY_CHEMISTRY_UNKNOWN 0xFF

typedef struct _SYSTEM_POWER_STATUS_EX2 {
  BYTE ACLineStatus;
  BYTE BatteryFlag;
  BYTE BatteryLifePercent;
  BYTE Reserved1;
  DWORD BatteryLifeTime;      // seconds
  DWORD BatteryFullLifeTime;  // seconds
  BYTE Reserved2;
  BYTE BackupBatteryFlag;
  BYTE BackupBatteryLifePercent;
  BYTE Reserved3;
  DWORD BackupBatteryLifeTime;
  DWORD BackupBatteryFullLifeTime;
  DWORD BatteryVoltage;           // millivolts
  DWORD BatteryCurrent;           // milliamperes, negative while discharging
  DWORD BatteryAverageCurrent;    // milliamperes
  DWORD BatteryAverageInterval;   // milliseconds
  DWORD BatterymAHourConsumed;    // milliampere hours
  DWORD BatteryTemperature;       // tenths of a degree Celsius
  DWORD BackupBatteryVoltage;     // millivolts
  BYTE BatteryChemistry;
} SYSTEM_POWER_STATUS_EX2, *PSYSTEM_POWER_STATUS_EX2, *LPSYSTEM_POWER_STATUS_EX2;

// Copies up to dwLen bytes of the status and returns how many were copied (0,
// with ERROR_INVALID_PARAMETER, for a NULL record). The status is always read
// fresh, whatever fUpdate says.
KELO_API DWORD WINAPI GetSystemPowerStatusEx2(PSYSTEM_POWER_STATUS_EX2 pSystemPowerStatusEx2, DWORD dwLen,
                                              BOOL fUpdate);

// Tells the power manager that the phone is in use, so that it does not go idle.
KELO_API void WINAPI SystemIdleTimerReset(void);
