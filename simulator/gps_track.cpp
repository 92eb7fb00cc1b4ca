/*
 * Turns a GPX or KML track into a function from elapsed seconds to a position. loadTrackRoute
 * reads the file, readTrack feeds its text to expat, and the callbacks gather points in one Reader
 * in document order. trackRoute then gives each point a moment and interpolates between
 * neighbours. The first error stops the parse, and a failed read hands back a message with no
 * points.
 */
#include "gps_track.h"

#include "gps_fix.h"

#include <expat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

namespace kelo::sim {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kEarthMetres = 6371000.0;
constexpr double kWalkingMetresPerSecond = 1.4;

// A number with blanks around it, as XML text and KML coordinates carry it.
std::optional<double> number(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  // An empty or all-blank text ends up empty here and gives no value, so an empty <ele> is an
  // error rather than 0.
  return parseDecimal(text);
}

// The element's name without its namespace prefix.
std::string_view localName(const char* name) {
  // The result points into the name it was given, so it must be copied to outlive the callback.
  // "gx:Track" gives "Track", and a name without a colon comes back whole.
  std::string_view n(name);
  const size_t colon = n.rfind(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// The state of one parse, driven by expat's start and end callbacks. Elements are recognised by
// their local names and by what path holds; values are taken when an element closes, since its
// text is complete only then.
struct Reader {
  XML_Parser parser = nullptr;
  std::string name;
  std::string error;
  enum class Format { Unknown, Gpx, Kml } format = Format::Unknown;
  std::vector<TrackPoint> points;
  std::vector<std::string> path;  // open elements, local names
  std::string text;               // character data of the element open now
  // KML gx:Track: its times and coordinates, paired when it closes.
  std::vector<std::optional<double>> whens;
  // Held apart from points until the track closes, because times and coordinates are matched by
  // index and their counts can be compared only at the end.
  std::vector<TrackPoint> coords;
  int trackLine = 0;

  int line() const { return static_cast<int>(XML_GetCurrentLineNumber(parser)); }
  // Keeps the first error only, because expat may still deliver a callback after the stop, such as
  // the end of an empty element. XML_FALSE makes the stop final, and XML_Parse then returns an
  // error.
  void fail(const std::string& what) {
    if (error.empty()) error = name + ":" + std::to_string(line()) + ": " + what;
    XML_StopParser(parser, XML_FALSE);
  }
  bool inside(std::string_view element) const { return std::find(path.begin(), path.end(), element) != path.end(); }

  void start(const char* element, const char** attributes) {
    const std::string_view local = localName(element);
    // An empty path means this is the root, which fixes the format for the rest of the parse. A
    // refused root is never pushed, which is why end() checks path before it pops.
    if (path.empty()) {
      if (local == "gpx")
        format = Format::Gpx;
      else if (local == "kml")
        format = Format::Kml;
      else
        return fail("the root element is <" + std::string(element) + ">, neither <gpx> nor <kml>");
    }
    path.emplace_back(local);
    text.clear();
    if (format == Format::Gpx && (local == "trkpt" || local == "rtept")) {
      std::optional<double> lat, lon;
      for (const char** a = attributes; a && *a; a += 2) {
        if (std::string_view(a[0]) == "lat") lat = number(a[1]);
        if (std::string_view(a[0]) == "lon") lon = number(a[1]);
      }
      // The point is added only with both attributes present and in range, so a later <ele> or
      // <time> has a valid point to fill in.
      if (!lat || !lon || *lat < -90 || *lat > 90 || *lon < -180 || *lon > 180)
        return fail("<" + std::string(local) + "> needs lat (-90..90) and lon (-180..180) attributes");
      points.push_back(TrackPoint{*lat, *lon, 0, std::nullopt});
    }
    if (format == Format::Kml && local == "Track") {
      // Each track starts with empty lists, so the times of one cannot be paired with the
      // coordinates of another.
      whens.clear();
      coords.clear();
      trackLine = line();
    }
  }

  // Here path still ends with the element being closed, so inside() counts the element itself and
  // its parent is the entry before the last. The pop comes after the value is used.
  void end(const char* element) {
    const std::string_view local = localName(element);
    const bool gpxPoint = format == Format::Gpx && !points.empty() && (inside("trkpt") || inside("rtept"));
    if (gpxPoint && local == "ele") {
      const auto ele = number(text);
      if (!ele) return fail("<ele> '" + text + "' is not a number");
      points.back().altitude = *ele;
    } else if (gpxPoint && local == "time" &&
               (path.size() >= 2 && (path[path.size() - 2] == "trkpt" || path[path.size() - 2] == "rtept"))) {
      const auto time = parseIsoTime(text);
      if (!time) return fail("<time> '" + text + "' is not a time such as 2026-06-01T09:00:00Z");
      points.back().time = time;
    } else if (format == Format::Kml && local == "coordinates" && inside("LineString")) {
      // Tuples "lon,lat[,alt]" apart by blanks.
      std::string_view rest = text;
      while (true) {
        const size_t begin = rest.find_first_not_of(" \t\r\n");
        if (begin == std::string_view::npos) break;
        rest.remove_prefix(begin);
        const size_t blank = rest.find_first_of(" \t\r\n");
        // When no blank follows, blank is npos: substr takes the whole remainder and the next line
        // empties rest, which ends the loop.
        const std::string_view tuple = rest.substr(0, blank);
        rest.remove_prefix(blank == std::string_view::npos ? rest.size() : blank);
        TrackPoint p;
        if (!coordinate(tuple, ',', p)) return;
        points.push_back(p);
      }
    } else if (format == Format::Kml && local == "when" && inside("Track")) {
      const auto time = parseIsoTime(text);
      if (!time) return fail("<when> '" + text + "' is not a time such as 2026-06-01T09:00:00Z");
      whens.push_back(time);
    } else if (format == Format::Kml && local == "coord" && inside("Track")) {
      TrackPoint p;
      if (!coordinate(text, ' ', p)) return;
      coords.push_back(p);
    } else if (format == Format::Kml && local == "Track") {
      // A track without any <when> is accepted and its points stay untimed. Otherwise the counts
      // must match: 3 times for 2 coordinates is refused, since the pairing by index would be a
      // guess.
      if (!whens.empty() && whens.size() != coords.size())
        return fail("the gx:Track that starts on line " + std::to_string(trackLine) + " has " +
                    std::to_string(whens.size()) + " <when> for " + std::to_string(coords.size()) + " <gx:coord>");
      for (size_t i = 0; i < coords.size(); ++i) {
        coords[i].time = whens.empty() ? std::nullopt : whens[i];
        points.push_back(coords[i]);
      }
    }
    if (!path.empty()) path.pop_back();
    // Cleared at both start and end, so a leaf element's text holds neither the blanks before it
    // nor a sibling's data.
    text.clear();
  }

  // "lon<sep>lat[<sep>alt]"
  bool coordinate(std::string_view tuple, char separator, TrackPoint& p) {
    std::vector<std::string_view> fields;
    std::string_view rest = tuple;
    while (true) {
      while (separator == ' ' && !rest.empty() && std::isspace(static_cast<unsigned char>(rest.front())))
        rest.remove_prefix(1);
      if (rest.empty()) break;
      // With blanks a run counts as one separator, but with commas each one counts: "8.5,,400"
      // yields an empty second field, which number() refuses.
      const size_t cut = separator == ' ' ? rest.find_first_of(" \t\r\n") : rest.find(separator);
      fields.push_back(rest.substr(0, cut));
      if (cut == std::string_view::npos) break;
      rest.remove_prefix(cut + 1);
    }
    const auto lon = fields.size() >= 2 ? number(fields[0]) : std::nullopt;
    const auto lat = fields.size() >= 2 ? number(fields[1]) : std::nullopt;
    // A missing altitude is 0, while one that is present but unreadable is an error.
    const auto alt = fields.size() >= 3 ? number(fields[2]) : std::optional<double>(0.0);
    if (!lon || !lat || !alt || fields.size() > 3 || *lat < -90 || *lat > 90 || *lon < -180 || *lon > 180) {
      fail("'" + std::string(tuple) + "' is not a coordinate lon" + separator + "lat[" + separator + "alt]");
      return false;
    }
    // KML puts the longitude first and TrackPoint the latitude, so "8.5,47.4,400" becomes latitude
    // 47.4, longitude 8.5, altitude 400.
    p = TrackPoint{*lat, *lon, *alt, std::nullopt};
    return true;
  }
};

// Great-circle distance by the haversine formula, on a sphere. One degree of longitude on the
// equator comes to about 111195 m.
double distanceMetres(const TrackPoint& a, const TrackPoint& b) {
  const double lat1 = a.latitude * kPi / 180, lat2 = b.latitude * kPi / 180;
  const double dLat = lat2 - lat1;
  const double dLon = (b.longitude - a.longitude) * kPi / 180;
  const double h = std::sin(dLat / 2) * std::sin(dLat / 2) +
                   std::cos(lat1) * std::cos(lat2) * std::sin(dLon / 2) * std::sin(dLon / 2);
  // Rounding can push the root slightly above 1 for opposite points on the globe, where asin would
  // return NaN; min prevents that.
  return 2 * kEarthMetres * std::asin(std::min(1.0, std::sqrt(h)));
}

double bearing(const TrackPoint& a, const TrackPoint& b) {
  const double lat1 = a.latitude * kPi / 180, lat2 = b.latitude * kPi / 180;
  const double dLon = (b.longitude - a.longitude) * kPi / 180;
  const double y = std::sin(dLon) * std::cos(lat2);
  const double x = std::cos(lat1) * std::sin(lat2) - std::sin(lat1) * std::cos(lat2) * std::cos(dLon);
  // atan2 gives -180 to 180 degrees; adding 360 and taking the remainder makes it a compass course
  // from 0 up to 360, so due west is 270 and not -90.
  return std::fmod(std::atan2(y, x) * 180 / kPi + 360.0, 360.0);
}

}  // namespace

std::optional<double> parseIsoTime(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  int year, month, day, hour, minute;
  double second;
  int used = 0;
  const std::string copy(text);
  // %n stores how many characters were read and is not counted in the result, so six means every
  // field was found. The zone is whatever follows that position.
  if (std::sscanf(copy.c_str(), "%4d-%2d-%2dT%2d:%2d:%lf%n", &year, &month, &day, &hour, &minute, &second, &used) != 6)
    return std::nullopt;
  // Seconds may reach 60 and a fraction, which lets a leap second through.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second < 0 || second >= 61)
    return std::nullopt;
  std::string_view zone = std::string_view(copy).substr(static_cast<size_t>(used));
  double offset = 0;
  // A time without a zone is taken as UTC.
  if (zone == "Z" || zone.empty()) {
  } else if ((zone[0] == '+' || zone[0] == '-') && zone.size() == 6 && zone[3] == ':') {
    const int h = std::atoi(std::string(zone.substr(1, 2)).c_str());
    const int m = std::atoi(std::string(zone.substr(4, 2)).c_str());
    // The offset is how far local time is ahead of UTC, so it is subtracted at the end:
    // 11:00:00+02:00 is 09:00:00Z.
    offset = (zone[0] == '+' ? 1 : -1) * (h * 3600 + m * 60);
  } else {
    return std::nullopt;
  }
  // Days from the civil date (proleptic Gregorian).
  const int y = year - (month <= 2);
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 146097 is the days in 400 years, and 719468 moves the count to 1970-01-01. For 2026-06-01, era
  // is 5, yoe 26, doy 92 and doe 9588, which gives day 20605.
  const double days = static_cast<double>(era) * 146097 + doe - 719468;
  return days * 86400 + hour * 3600 + minute * 60 + second - offset;
}

ReadTrack readTrack(std::string_view text, const std::string& name) {
  ReadTrack result;
  Reader reader;
  reader.name = name;
  // Declared after reader, so the parser is freed before the Reader it points to.
  std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(XML_ParserCreate(nullptr), XML_ParserFree);
  if (!parser) {
    result.error = name + ": no memory for the XML parser";
    return result;
  }
  reader.parser = parser.get();
  XML_SetUserData(parser.get(), &reader);
  XML_SetElementHandler(
      parser.get(),
      [](void* data, const XML_Char* element, const XML_Char** attributes) {
        static_cast<Reader*>(data)->start(element, attributes);
      },
      [](void* data, const XML_Char* element) { static_cast<Reader*>(data)->end(element); });
  // Expat may deliver one element's text in several pieces, so they are appended.
  XML_SetCharacterDataHandler(parser.get(), [](void* data, const XML_Char* s, int length) {
    static_cast<Reader*>(data)->text.append(s, static_cast<size_t>(length));
  });
  const XML_Status status = XML_Parse(parser.get(), text.data(), static_cast<int>(text.size()), XML_TRUE);
  // Checked before the status, because a stop from fail() also makes XML_Parse fail, and expat's
  // own message would then say only that parsing was aborted.
  if (!reader.error.empty()) {
    result.error = reader.error;
    return result;
  }
  if (status != XML_STATUS_OK) {
    result.error = name + ":" + std::to_string(XML_GetCurrentLineNumber(parser.get())) + ": " +
                   XML_ErrorString(XML_GetErrorCode(parser.get()));
    return result;
  }
  if (reader.points.empty()) {
    result.error = name + ":" + std::to_string(XML_GetCurrentLineNumber(parser.get())) + ": " +
                   (reader.format == Reader::Format::Kml ? "no LineString coordinates or gx:Track points"
                                                         : "no track points (<trkpt>) or route points (<rtept>)");
    return result;
  }
  result.points = std::move(reader.points);
  return result;
}

// Needs at least one point, which loadTrackRoute makes sure of. The returned function owns the
// points and their moments, so it stays valid after this call.
hw::GpsRoute trackRoute(std::vector<TrackPoint> points, double speed) {
  // Each point's moment on the route, from 0.
  std::vector<double> at(points.size(), 0.0);
  // All or nothing: one point without a time, or one earlier than its predecessor, puts the whole
  // track on walking pace. The order check runs only when all have times, since it dereferences
  // them. Equal times are allowed.
  const bool timed =
      std::all_of(points.begin(), points.end(), [](const TrackPoint& p) { return p.time.has_value(); }) &&
      std::is_sorted(points.begin(), points.end(),
                     [](const TrackPoint& a, const TrackPoint& b) { return *a.time < *b.time; });
  for (size_t i = 1; i < points.size(); ++i)
    at[i] = timed ? *points[i].time - *points[0].time
                  : at[i - 1] + distanceMetres(points[i - 1], points[i]) / kWalkingMetresPerSecond;
  return [points = std::move(points), at = std::move(at), speed](double seconds) -> std::optional<hw::GpsPosition> {
    const double t = seconds * speed;
    // The segment [i, i + 1] that holds t; the last point after the end.
    const size_t next = static_cast<size_t>(std::upper_bound(at.begin(), at.end(), t) - at.begin());
    if (next == 0 || next >= points.size()) {
      const TrackPoint& p = next == 0 ? points.front() : points.back();
      return hw::GpsPosition{p.latitude, p.longitude, p.altitude, 0, 0};
    }
    const TrackPoint& a = points[next - 1];
    const TrackPoint& b = points[next];
    const double span = at[next] - at[next - 1];
    const double f = span > 0 ? (t - at[next - 1]) / span : 0;
    hw::GpsPosition p;
    p.latitude = a.latitude + (b.latitude - a.latitude) * f;
    p.longitude = a.longitude + (b.longitude - a.longitude) * f;
    p.altitude = a.altitude + (b.altitude - a.altitude) * f;
    // Metres per second of track time, scaled by the playback speed and converted to knots (1852 m
    // each). A walked track at speed 2 reports 2.8 m/s, about 5.4 knots.
    p.speedKnots = span > 0 ? distanceMetres(a, b) / span * speed * 3600.0 / 1852.0 : 0;
    p.course = bearing(a, b);
    return p;
  };
}

LoadedRoute loadTrackRoute(const std::filesystem::path& file, double speed) {
  LoadedRoute loaded;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    loaded.error = "cannot read the track " + file.string();
    return loaded;
  }
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ReadTrack track = readTrack(text, file.string());
  // readTrack fills points only on success, so an empty list means error is set.
  if (track.points.empty()) {
    loaded.error = track.error;
    return loaded;
  }
  loaded.route = trackRoute(std::move(track.points), speed);
  return loaded;
}

}  // namespace kelo::sim
