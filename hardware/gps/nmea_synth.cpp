/*
 * Generates receiver output one second at a time, only when the port asks for it. transmit hands
 * out the pending block and, once that is used up, has makeSecondLocked build the next: the route
 * gives a position or none for that second, nmeaSecond writes it as sentences, and the text is cut
 * or padded to kBytesPerSecond. connect takes the start time and resets the second counter and the
 * block, so it has to come before the first transmit. These fields are shared under mutex_.
 */
#include "hardware/gps/nmea_synth.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <ctime>

namespace kelo::hw {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kEarthMetres = 6371000.0;
constexpr int64_t kFiletimePerSecond = 10000000;
constexpr int64_t kFiletimeUnixEpoch = 116444736000000000;  // 1970-01-01 as a FILETIME

// The bundled track's loop.
constexpr double kLoopLatitude = 47.3925;
constexpr double kLoopLongitude = 8.5431;
constexpr double kLoopRadius = 30.0;
constexpr double kLoopSeconds = 180.0;

struct Satellite {
  int prn, elevation, azimuth, snr;
};
// nmeaSecond walks this table as four groups of four and writes the total 16 as a literal, so the
// number of entries must change together with both. An snr of 0 is sent as an empty field.
constexpr Satellite kSatellites[] = {
    {2, 12, 41, 31},   {4, 40, 83, 46},   {5, 12, 214, 38},  {9, 65, 301, 44}, {12, 33, 155, 41}, {17, 58, 12, 45},
    {20, 22, 264, 36}, {25, 47, 190, 43}, {29, 8, 331, 29},  {31, 71, 97, 47}, {36, 30, 160, 0},  {49, 36, 177, 0},
    {10, 15, 52, 33},  {14, 5, 122, 27},  {23, 19, 243, 35}, {26, 3, 287, 24},
};
// Eight numbers and four empty places make the twelve satellite slots of GSA. The count 08 in the
// GGA sentence has to agree with this list.
constexpr const char* kUsed = "04,05,09,12,17,20,25,31,,,,";

// The checksum is the XOR of the characters between '$' and '*', so body must come without either
// of them.
std::string sentence(const std::string& body) {
  unsigned value = 0;
  for (char c : body) value ^= static_cast<unsigned char>(c);
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X\r\n", value);
  return "$" + body + tail;
}

// ddmm.mmmmm with the degrees in `digits` digits.
std::string degreesMinutes(double value, int digits) {
  // The sign is dropped here; the caller puts it back as N or S, E or W.
  value = std::fabs(value);
  int degrees = static_cast<int>(value);
  // 47.3925 gives 47 degrees and 23.55 minutes, printed as 4723.55000. The zero padding keeps the
  // minutes at two digits before the point, so that a reader can split them from the degrees.
  double minutes = (value - degrees) * 60.0;
  // 59.999995 and up would print as 60.00000.
  if (minutes >= 59.999995) {
    ++degrees;
    minutes = 0;
  }
  char text[24];
  std::snprintf(text, sizeof text, "%0*d%08.5f", digits, degrees, minutes);
  return text;
}

// Text beyond 159 characters is cut off without notice, so a longer pattern needs a larger buffer.
[[gnu::format(printf, 1, 2)]] std::string format(const char* pattern, ...) {
  char text[160];
  va_list values;
  va_start(values, pattern);
  std::vsnprintf(text, sizeof text, pattern, values);
  va_end(values);
  return text;
}

}  // namespace

GpsRoute walkingLoop() {
  return [](double t) -> std::optional<GpsPosition> {
    const double angle = 2.0 * kPi * t / kLoopSeconds;
    const double north = kLoopRadius * std::sin(angle);
    // The walk starts at the loop's western edge, with the centre 30 m to the east, and goes
    // clockwise. At t = 45 the angle is 90 degrees, and the walker is 30 m north and 30 m east of
    // the start.
    const double east = kLoopRadius * (1.0 - std::cos(angle));
    GpsPosition p;
    p.latitude = kLoopLatitude + north / kEarthMetres * 180.0 / kPi;
    // Meridians draw together away from the equator, so a metre east is more degrees than a metre
    // north; the cosine of the latitude corrects for that.
    p.longitude = kLoopLongitude + east / (kEarthMetres * std::cos(kLoopLatitude * kPi / 180.0)) * 180.0 / kPi;
    p.altitude = 408.0 + 1.5 * std::sin(2.0 * kPi * t / 60.0);
    // 188.5 m in 180 s is 1.047 m/s, about 2.04 knots at 1852 m to the nautical mile.
    p.speedKnots = 2.0 * kPi * kLoopRadius / kLoopSeconds * 3600.0 / 1852.0;
    // Going clockwise from a northward start, the heading equals the angle travelled: 0 at t = 0,
    // 90 at t = 45.
    p.course = std::fmod(angle * 180.0 / kPi, 360.0);
    return p;
  };
}

GpsRoute standingAt(double latitude, double longitude, double altitude) {
  return [=](double) -> std::optional<GpsPosition> { return GpsPosition{latitude, longitude, altitude, 0, 0}; };
}

GpsRoute searching() {
  return [](double) -> std::optional<GpsPosition> { return std::nullopt; };
}

std::string nmeaSecond(int64_t utcFiletime, const std::optional<GpsPosition>& where) {
  const std::time_t unix = static_cast<std::time_t>((utcFiletime - kFiletimeUnixEpoch) / kFiletimePerSecond);
  const int millis = static_cast<int>((utcFiletime - kFiletimeUnixEpoch) % kFiletimePerSecond / 10000);
  std::tm utc{};
  gmtime_r(&unix, &utc);
  const std::string time = format("%02d%02d%02d.%03d", utc.tm_hour, utc.tm_min, utc.tm_sec, millis);
  const std::string date = format("%02d%02d%02d", utc.tm_mday, utc.tm_mon + 1, utc.tm_year % 100);
  std::string out;
  if (where) {
    const std::string lat = degreesMinutes(where->latitude, 2);
    const std::string lon = degreesMinutes(where->longitude, 3);
    const char ns = where->latitude < 0 ? 'S' : 'N';
    const char ew = where->longitude < 0 ? 'W' : 'E';
    out += sentence(format("GPRMC,%s,A,%s,%c,%s,%c,%05.1f,%05.1f,%s,,,A", time.c_str(), lat.c_str(), ns, lon.c_str(),
                           ew, where->speedKnots, where->course, date.c_str()));
    out += sentence(format("GPGGA,%s,%s,%c,%s,%c,1,08,0.9,%.1f,M,47.4,M,,", time.c_str(), lat.c_str(), ns, lon.c_str(),
                           ew, where->altitude));
    out += sentence(std::string("GPGSA,A,3,") + kUsed + ",1.6,0.9,1.3");
  } else {
    out += sentence(format("GPRMC,%s,V,,,,,,,%s,,,N", time.c_str(), date.c_str()));
    out += sentence(format("GPGGA,%s,,,,,0,00,99.9,,M,,M,,", time.c_str()));
    out += sentence("GPGSA,A,1,,,,,,,,,,,,,99.9,99.9,99.9");
  }
  constexpr int kGroups = 4;
  for (int group = 0; group < kGroups; ++group) {
    std::string body = format("GPGSV,%d,%d,%02d", kGroups, group + 1, 16);
    for (int i = 0; i < 4; ++i) {
      const Satellite& s = kSatellites[group * 4 + i];
      // Moves the signal by -1, 0 or 1 as the seconds pass, yet the same second gives the same
      // text. For prn 4 at unix 0, 28 % 3 is 1, so the jitter is 0 and 46 is sent.
      const int jitter = static_cast<int>((s.prn * 7 + unix) % 3) - 1;
      // Without a fix the satellites are in view, none heard well enough.
      if (where && s.snr)
        body += format(",%02d,%02d,%03d,%02d", s.prn, s.elevation, s.azimuth, s.snr + jitter);
      else
        body += format(",%02d,%02d,%03d,", s.prn, s.elevation, s.azimuth);
    }
    out += sentence(body);
  }
  return out;
}

NmeaSynth::NmeaSynth(std::function<int64_t()> utcNow, GpsRoute route)
    : utcNow_(std::move(utcNow)), route_(std::move(route)) {}

void NmeaSynth::connect(std::shared_ptr<SerialSink> sink) {
  {
    std::lock_guard lock(mutex_);
    startUtc_ = utcNow_();
    second_ = 0;
    pending_.clear();
    position_ = 0;
  }
  if (sink) sink->transmitReady();
}

void NmeaSynth::makeSecondLocked() {
  // Counted from the start time instead of reading the clock again, so consecutive blocks are
  // exactly one second apart however early or late the port draws them. The caller holds mutex_.
  const int64_t utc = startUtc_ + second_ * kFiletimePerSecond;
  std::string text = nmeaSecond(utc, route_(static_cast<double>(second_)));
  ++second_;
  // Whole sentences only: the last satellites give way to a long position.
  while (text.size() > kBytesPerSecond) text.resize(text.rfind("$"));
  // The line is idle for the rest of the second: blank lines fill it.
  while (text.size() + 2 <= kBytesPerSecond) text += "\r\n";
  // An odd remainder leaves one byte to fill: 475 bytes grow to 479 by two blank lines, and this
  // makes 480.
  if (text.size() < kBytesPerSecond) text += "\n";
  pending_.resize(text.size());
  for (size_t i = 0; i < text.size(); ++i) pending_[i] = static_cast<std::byte>(text[i]);
  position_ = 0;
}

size_t NmeaSynth::transmit(std::span<std::byte> out) {
  std::lock_guard lock(mutex_);
  size_t filled = 0;
  while (filled < out.size()) {
    // Also true right after connect, when both are 0, so the first draw builds second 0.
    if (position_ == pending_.size()) makeSecondLocked();
    const size_t count = std::min(out.size() - filled, pending_.size() - position_);
    std::copy_n(pending_.begin() + static_cast<std::ptrdiff_t>(position_), count,
                out.begin() + static_cast<std::ptrdiff_t>(filled));
    position_ += count;
    filled += count;
  }
  return filled;
}

}  // namespace kelo::hw
