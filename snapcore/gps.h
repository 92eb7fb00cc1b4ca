// CGps, the GPS receiver: reads NMEA 0183 from a serial port and keeps the last
// $GPRMC fix as the position record the still image filter reads.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

// The position record, byte for byte as the still image filter reads it. Numbers
// are unsigned 32-bit little-endian; a rational is a numerator and a denominator.
struct GpsFixRecord {
  char latitudeRef;   // 'N' or 'S'
  char longitudeRef;  // 'E' or 'W'
  uint16_t zero0;
  uint32_t latitude[6];  // degrees/1, minutes/1, seconds x 100 / 100
  uint32_t latitudeCopy[6];
  uint32_t longitude[6];
  uint32_t longitudeCopy[6];
  SYSTEMTIME utc;
  SYSTEMTIME local;
  uint32_t utcTime[6];  // hour/1, minute/1, second/1
  char utcDate[11];     // "YYYY-MM-DD"
  uint8_t zero1[25];
  uint32_t valid;  // 1 when the record holds a fix
  uint8_t zero2[12];
};
static_assert(sizeof(GpsFixRecord) == 208);
static_assert(offsetof(GpsFixRecord, latitude) == 4);
static_assert(offsetof(GpsFixRecord, longitude) == 52);
static_assert(offsetof(GpsFixRecord, utc) == 100);
static_assert(offsetof(GpsFixRecord, local) == 116);
static_assert(offsetof(GpsFixRecord, utcTime) == 132);
static_assert(offsetof(GpsFixRecord, utcDate) == 156);
static_assert(offsetof(GpsFixRecord, valid) == 192);

class CGps {
 public:
  CGps();
  ~CGps();
  CGps(const CGps&) = delete;
  CGps& operator=(const CGps&) = delete;

  // Takes the port name from the GPS multiplexer's setting (else "COM1:") and
  // loads the GPS setting. E_FAIL for a null window.
  HRESULT Init(HWND window);
  void Uninit();
  // Opens and configures the port and starts the reader thread; S_OK at once when
  // already running. A port that cannot be used sets gpsError 2.
  HRESULT Start(BOOL resetTicks);
  // Ends the reader thread (at most 5000 ms) and closes the port.
  HRESULT Stop();
  // The search tick of timer 4; 1 when five minutes passed without a fix.
  int OnTick();
  HRESULT LoadSetting();
  HRESULT SaveSetting();

  // Parses one $GPRMC sentence: the bytes from its '$' up to the first CR or LF
  // (or `length`). Sets `status` to 2 for a valid fix, 1 otherwise, and stores the
  // fix. E_POINTER for no sentence or one of at most one byte; E_FAIL for a bad
  // checksum, a date or time of the wrong length, or a malformed checksum field
  // (then nothing at all is stored).
  HRESULT ParseRmc(const char* sentence, size_t length, int* status);

  // Writes the fix under fixLock; without a valid fix only the valid word is
  // cleared and the rest of the record stays.
  void StoreFix(double latitude, char latitudeRef, double longitude, char longitudeRef, const SYSTEMTIME& utc);

  // A copy of the record, taken under fixLock.
  GpsFixRecord Fix();

  static constexpr UINT kMsgGpsStatus = 1145;
  static constexpr UINT_PTR kTimerSearch = 4;
  static constexpr int kSearchLimit = 300;

  HWND notifyWindow = nullptr;
  GpsFixRecord fixRecord = {};
  std::atomic<LONG> gpsEnabled{0};
  std::atomic<LONG> gpsState{0};  // 0 off, 1 searching, 2 valid fix
  std::atomic<LONG> gpsError{0};  // 0 none, 1 no fix in time, 2 port failure
  std::atomic<LONG> animFrame{0};
  std::atomic<LONG> fixValid{0};
  CRITICAL_SECTION fixLock;
  std::atomic<LONG> searchTicks{0};
  HANDLE readerThread = nullptr;
  // Written by the reader thread when it closes the port and read by Stop.
  std::atomic<HANDLE> portHandle{INVALID_HANDLE_VALUE};
  std::atomic<LONG> stopReader{0};
  WCHAR portName[10] = u"COM1:";
  std::atomic<LONG> readFailures{0};

 private:
  static DWORD WINAPI ReaderThread(LPVOID gps);
  DWORD RunReader();
  bool ConfigurePort();
  void ClosePort();
  // Reads what the port holds into `buffer` (up to `room` bytes); 0 when nothing.
  size_t ReadPort(char* buffer, size_t room);
};
