// Frames, position records and readers of written pictures for the still tests.
#pragma once

#include <turbojpeg.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dshow/still/position_record.h"
#include "dshow/still/still_image.h"

namespace kelo::test {

// A deterministic frame: smooth gradients with some texture, so that JPEG sizes
// depend on the quality.
inline dshow::BgrImage testFrame(int width, int height) {
  dshow::BgrImage image;
  image.width = width;
  image.height = height;
  image.pixels.resize(image.stride() * static_cast<size_t>(height));
  // The fixed seed and the arithmetic below give the same pixels in every run, so sizes and
  // decoded values can be compared between tests.
  uint32_t noise = 12345;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // The unsigned product wraps modulo 2^32, which is well defined. The generator steps once
      // per pixel in row order, so swapping the loops would change the picture.
      noise = noise * 1103515245u + 12345u;
      uint8_t* p = image.at(x, y);
      // Blue rises from left to right and green from top to bottom. With width 320, the last
      // column gives 319 * 255 / 320 = 254, so the result fits a byte.
      p[0] = static_cast<uint8_t>(x * 255 / width);
      p[1] = static_cast<uint8_t>(y * 255 / height);
      // Red is a checkerboard of 8 x 8 squares at 0 or 128 plus noise of 0 to 63, so it peaks at
      // 191 and cannot overflow. The noise comes from bits 16 to 21, because the low bits of such
      // a generator repeat after short periods.
      p[2] = static_cast<uint8_t>(((x / 8 + y / 8) % 2) * 128 + ((noise >> 16) & 0x3F));
    }
  return image;
}

inline dshow::BgrImage solidFrame(int width, int height, uint8_t b, uint8_t g, uint8_t r) {
  dshow::BgrImage image;
  image.width = width;
  image.height = height;
  image.pixels.resize(image.stride() * static_cast<size_t>(height));
  // The whole buffer is filled as packed three-byte pixels, so this relies on rows having no
  // padding between them.
  for (size_t i = 0; i < image.pixels.size(); i += 3) {
    image.pixels[i] = b;
    image.pixels[i + 1] = g;
    image.pixels[i + 2] = r;
  }
  return image;
}

// Stores the value low byte first whatever the host's byte order: 227 becomes E3 00 00 00.
inline void putWord(dshow::PositionRecord& record, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) record[offset + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

// A record as the GPS receiver stores it: latitude d/1 m/1 s100/100 twice, the
// same for longitude, UTC time and date text, valid word.
struct Fix {
  char latRef = 'N', lonRef = 'E';
  // Seconds are held in hundredths, so 227 means 2.27 seconds and the default latitude is 48
  // degrees 7 minutes 2.27 seconds.
  uint32_t latDeg = 48, latMin = 7, latSec100 = 227;
  uint32_t lonDeg = 11, lonMin = 31, lonSec100 = 0;
  uint32_t hour = 12, minute = 35, second = 19;
  const char* date = "1994-03-23";
  uint32_t valid = 1;
};

inline dshow::PositionRecord positionRecord(const Fix& fix) {
  // Zeroing the record first matters, because the bytes between the fields written below are never
  // set otherwise.
  dshow::PositionRecord record{};
  record[0] = static_cast<uint8_t>(fix.latRef);
  record[1] = static_cast<uint8_t>(fix.lonRef);
  // Writes three numerator and denominator pairs, 24 bytes in all, which is why the four calls
  // below are 24 apart, from 4 to 76.
  auto triple = [&](size_t offset, uint32_t a, uint32_t b, uint32_t c100) {
    putWord(record, offset, a);
    putWord(record, offset + 4, 1);
    putWord(record, offset + 8, b);
    putWord(record, offset + 12, 1);
    putWord(record, offset + 16, c100);
    putWord(record, offset + 20, 100);
  };
  triple(4, fix.latDeg, fix.latMin, fix.latSec100);
  triple(28, fix.latDeg, fix.latMin, fix.latSec100);
  triple(52, fix.lonDeg, fix.lonMin, fix.lonSec100);
  triple(76, fix.lonDeg, fix.lonMin, fix.lonSec100);
  for (size_t i = 0; i < 3; ++i) {
    const uint32_t values[3] = {fix.hour, fix.minute, fix.second};
    // Hour, minute and second are pairs over 1 at 132, 140 and 148; the last ends at 156, where
    // the date text begins.
    putWord(record, 132 + i * 8, values[i]);
    putWord(record, 132 + i * 8 + 4, 1);
  }
  // At most ten characters are copied and no terminator. A shorter date is followed by the zeros
  // already in the record, and a longer one cannot run into the fields behind it.
  std::memcpy(record.data() + 156, fix.date, std::min<size_t>(std::strlen(fix.date), 10));
  putWord(record, 192, fix.valid);
  return record;
}

// exiftool's values for the given tags ("-n": numbers as numbers), by tag name.
inline std::map<std::string, std::string> exifTags(const std::filesystem::path& file,
                                                   const std::vector<std::string>& tags) {
  std::string command = "exiftool -S -n";
  for (const std::string& tag : tags) command += " -" + tag;
  command += " '" + file.string() + "' 2>&1";
  std::map<std::string, std::string> values;
  // The deleter is pclose, which also waits for the child process, so exiftool has ended when the
  // function returns. If the pipe cannot be opened the map is empty, as it is when no tag was
  // found.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) return values;
  char line[1024];
  while (std::fgets(line, sizeof line, pipe.get())) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // The split is at the first colon followed by a space, so a value with colons of its own, such
    // as 1994:03:23, stays whole. Lines without that separator are skipped.
    const size_t colon = text.find(": ");
    if (colon == std::string::npos) continue;
    values[text.substr(0, colon)] = text.substr(colon + 2);
  }
  return values;
}

// What ffmpeg's own JPEG decoder complains of while decoding the file (empty
// when it decodes cleanly).
inline std::string decoderComplaints(const std::filesystem::path& file) {
  // The null output makes ffmpeg decode the whole picture and write nothing. Only errors are
  // logged, and stderr is joined to the pipe because the complaints arrive there.
  const std::string command = "ffmpeg -nostdin -v error -i '" + file.string() + "' -f null - 2>&1";
  std::string output;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  // A text is returned here because an empty string would pass for a clean decode.
  if (!pipe) return "ffmpeg did not start";
  char buffer[512];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) output.append(buffer, n);
  return output;
}

inline std::vector<uint8_t> readFile(const std::filesystem::path& path) {
  std::vector<uint8_t> bytes;
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  // A file that cannot be opened gives the same empty result as an empty file, so a test that must
  // tell them apart has to check for existence itself.
  if (!file) return bytes;
  uint8_t buffer[65536];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  return bytes;
}

// The picture decoded back to BGR24; empty on failure.
inline dshow::BgrImage decodeJpeg(const std::vector<uint8_t>& jpeg) {
  dshow::BgrImage image;
  tjhandle handle = tjInitDecompress();
  int width = 0, height = 0, subsampling = 0, colourspace = 0;
  // The header is read first because the buffer has to be sized from the picture's own width and
  // height before decoding.
  if (tjDecompressHeader3(handle, jpeg.data(), static_cast<unsigned long>(jpeg.size()), &width, &height,
                          &subsampling, &colourspace) == 0) {
    image.width = width;
    image.height = height;
    image.pixels.resize(image.stride() * static_cast<size_t>(height));
    // Any nonzero result discards the picture, so a partly filled buffer is never taken for a
    // decoded one.
    if (tjDecompress2(handle, jpeg.data(), static_cast<unsigned long>(jpeg.size()), image.pixels.data(), width,
                      static_cast<int>(image.stride()), height, TJPF_BGR, TJFLAG_ACCURATEDCT) != 0)
      image = {};
  }
  tjDestroy(handle);
  return image;
}

}  // namespace kelo::test
