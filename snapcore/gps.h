// CGps, the GPS receiver: reads NMEA 0183 from a serial port and keeps the last
// $GPRMC fix as the position record the still image filter reads.
#pragma once

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

// What the reader thread does with the bytes of one wake-up: finds the first
// $GPRMC sentence in the read, completes one cut off at the end of the read with
// one more read, and carries one still unfinished into the next read. It holds no
// port, so anything that gives bytes can drive it.
class GpsSentenceBuffer {
 public:
  static constexpr size_t kReadBuffer = 1024;  // a read, carried bytes included
  static constexpr size_t kCarryBuffer = 256;  // an unfinished tail this long is dropped

  enum class Outcome {
    kNoSentence,  // no "$GPRMC" in the read; nothing is carried
    kUnfinished,  // no line end after it; the tail is carried when it fits
    kComplete,    // `sentence` and `length` hold it
  };
  struct Result {
    Outcome outcome = Outcome::kNoSentence;
    // From its '$' up to (not including) the first CR or LF; valid until the
    // next call of take().
    const char* sentence = nullptr;
    size_t length = 0;
  };

  // One wake-up. `read(char* into, size_t room)` puts up to `room` bytes at
  // `into` (room may be 0) and returns how many. `waitForMore()` is called only
  // for a sentence without a line end and returns whether more bytes came; then
  // `read` is called once more. When it returns false the whole read is carried
  // rather than the sentence alone.
  template <class Read, class WaitForMore>
  Result take(Read&& read, WaitForMore&& waitForMore) {
    std::memset(buffer_, 0, sizeof(buffer_));
    length_ = carried_;
    std::memcpy(buffer_, carry_, carried_);
    carried_ = 0;
    append(read(buffer_ + length_, kReadBuffer - length_));
    Result found = find();
    if (found.outcome != Outcome::kUnfinished) return found;
    const bool waited = waitForMore();
    if (waited) {
      append(read(buffer_ + length_, kReadBuffer - length_));
      found = find();
      if (found.outcome != Outcome::kUnfinished) return found;
    }
    const char* keepFrom = waited ? found.sentence : buffer_;
    const size_t keep = static_cast<size_t>(buffer_ + length_ - keepFrom);
    if (keep < kCarryBuffer) {
      std::memcpy(carry_, keepFrom, keep);
      carried_ = keep;
    }
    return found;
  }

  // Bytes waiting for the next take().
  size_t carried() const { return carried_; }

 private:
  void append(size_t count) { length_ += std::min(count, kReadBuffer - length_); }

  // The first "$GPRMC" in the read, which may hold NUL bytes, and its line end.
  Result find() const {
    static constexpr char kTag[] = "$GPRMC";
    const char* end = buffer_ + length_;
    const char* start = std::search(buffer_, end, kTag, kTag + 6);
    if (start == end) return {};
    const char* lineEnd = std::find_if(start, end, [](char c) { return c == '\r' || c == '\n'; });
    if (lineEnd == end) return {Outcome::kUnfinished, start, static_cast<size_t>(end - start)};
    return {Outcome::kComplete, start, static_cast<size_t>(lineEnd - start)};
  }

  char buffer_[kReadBuffer + 1] = {};  // the extra byte stays NUL
  char carry_[kCarryBuffer] = {};
  size_t length_ = 0;
  size_t carried_ = 0;
};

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
  // already running. A port that cannot be used sets gpsError 2. E_FAIL, and
  // nothing started, before a successful Init (no window to tell).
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
