/*
 * Turns the facts of one shot into a complete APP1 segment in memory. buildExifSegment owns the
 * libexif data and its allocator and lends both to the add helpers through a Builder; the helpers
 * make their entries by way of addEntry. A failed helper ends the && chain and the result is an
 * empty vector, so a caller never gets half a block. Otherwise libexif serialises the entries and
 * the marker and length go in front.
 */
#include "dshow/still/exif_block.h"

#include <libexif/exif-data.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace kelo::dshow {

namespace {

struct ExifDataRelease {
  void operator()(ExifData* data) const { exif_data_unref(data); }
};
struct ExifMemRelease {
  void operator()(ExifMem* mem) const { exif_mem_unref(mem); }
};

// The data being built and the allocator its entries take their memory from.
struct Builder {
  // Both pointers are borrowed from buildExifSegment, whose owners must outlive the Builder.
  ExifData* data;
  ExifMem* mem;
};

// Adds an entry with room for `components` values of `format`; null when
// libexif cannot allocate.
ExifEntry* addEntry(Builder& b, ExifIfd ifd, ExifTag tag, ExifFormat format, unsigned long components) {
  ExifMem* mem = b.mem;
  ExifEntry* entry = exif_entry_new_mem(mem);
  if (!entry) return nullptr;
  // The count is in values but the memory in bytes: three rationals of 8 bytes each give
  // components 3 and size 24.
  const auto size = static_cast<ExifLong>(exif_format_get_size(format) * components);
  // The memory must come from the entry's own allocator, because libexif gives it back there when
  // the entry is freed.
  entry->data = static_cast<unsigned char*>(exif_mem_alloc(mem, size));
  if (!entry->data) {
    exif_entry_unref(entry);
    return nullptr;
  }
  // The tag has to be set before the entry is added: libexif looks it up and refuses one the IFD
  // already has, so use each tag once per IFD.
  entry->tag = tag;
  entry->format = format;
  entry->components = components;
  entry->size = size;
  exif_content_add_entry(b.data->ifd[ifd], entry);
  exif_entry_unref(entry);  // the IFD holds it now
  return entry;
}

bool addAscii(Builder& b, ExifIfd ifd, ExifTag tag, const std::string& text) {
  ExifEntry* entry = addEntry(b, ifd, tag, EXIF_FORMAT_ASCII, text.size() + 1);
  if (!entry) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    entry->data[i] = (c >= 0x20 && c < 0x7F) ? c : '?';
  }
  entry->data[text.size()] = 0;
  return true;
}

bool addShort(Builder& b, ExifIfd ifd, ExifTag tag, uint16_t value) {
  ExifEntry* entry = addEntry(b, ifd, tag, EXIF_FORMAT_SHORT, 1);
  if (!entry) return false;
  // Stored in the byte order the data declares for the whole block, so the value agrees with the
  // TIFF header.
  exif_set_short(entry->data, exif_data_get_byte_order(b.data), value);
  return true;
}

bool addLong(Builder& b, ExifIfd ifd, ExifTag tag, uint32_t value) {
  ExifEntry* entry = addEntry(b, ifd, tag, EXIF_FORMAT_LONG, 1);
  if (!entry) return false;
  exif_set_long(entry->data, exif_data_get_byte_order(b.data), value);
  return true;
}

bool addRationals(Builder& b, ExifIfd ifd, ExifTag tag, const std::array<Rational, 3>& values) {
  ExifEntry* entry = addEntry(b, ifd, tag, EXIF_FORMAT_RATIONAL, values.size());
  if (!entry) return false;
  const ExifByteOrder order = exif_data_get_byte_order(b.data);
  // A rational is two 32-bit numbers, numerator first, so the third value starts at byte 16.
  for (size_t i = 0; i < values.size(); ++i)
    exif_set_rational(entry->data + i * 8, order, ExifRational{values[i].numerator, values[i].denominator});
  return true;
}

bool addRational(Builder& b, ExifIfd ifd, ExifTag tag, Rational value) {
  ExifEntry* entry = addEntry(b, ifd, tag, EXIF_FORMAT_RATIONAL, 1);
  if (!entry) return false;
  exif_set_rational(entry->data, exif_data_get_byte_order(b.data), ExifRational{value.numerator, value.denominator});
  return true;
}

bool addUndefined(Builder& b, ExifIfd ifd, ExifTag tag, const void* bytes, size_t size) {
  ExifEntry* entry = addEntry(b, ifd, tag, EXIF_FORMAT_UNDEFINED, size);
  if (!entry) return false;
  std::memcpy(entry->data, bytes, size);
  return true;
}

bool addBytes(Builder& b, ExifIfd ifd, ExifTag tag, std::initializer_list<uint8_t> bytes) {
  ExifEntry* entry = addEntry(b, ifd, tag, EXIF_FORMAT_BYTE, bytes.size());
  if (!entry) return false;
  std::copy(bytes.begin(), bytes.end(), entry->data);
  return true;
}

bool addGps(Builder& b, const GpsPosition& position) {
  // libexif defines the GPS tags as macros, not as enumerators of ExifTag, because their numbers
  // overlap with tags of other IFDs; hence the cast.
  const auto tag = [](int value) { return static_cast<ExifTag>(value); };
  bool ok = addBytes(b, EXIF_IFD_GPS, tag(EXIF_TAG_GPS_VERSION_ID), {2, 2, 0, 0}) &&
            addAscii(b, EXIF_IFD_GPS, tag(EXIF_TAG_GPS_LATITUDE_REF), std::string(1, position.latitudeRef)) &&
            addRationals(b, EXIF_IFD_GPS, tag(EXIF_TAG_GPS_LATITUDE), position.latitude) &&
            addAscii(b, EXIF_IFD_GPS, tag(EXIF_TAG_GPS_LONGITUDE_REF), std::string(1, position.longitudeRef)) &&
            addRationals(b, EXIF_IFD_GPS, tag(EXIF_TAG_GPS_LONGITUDE), position.longitude);
  if (ok && position.utcTime) ok = addRationals(b, EXIF_IFD_GPS, tag(EXIF_TAG_GPS_TIME_STAMP), *position.utcTime);
  if (ok && position.utcDate) {
    std::string date = *position.utcDate;  // "YYYY-MM-DD" -> "YYYY:MM:DD"
    // Positions 4 and 7 must exist: readPositionRecord sets a date only when it has 10 characters
    // with dashes there, so "2011-05-07" becomes "2011:05:07".
    date[4] = date[7] = ':';
    ok = addAscii(b, EXIF_IFD_GPS, tag(EXIF_TAG_GPS_DATE_STAMP), date);
  }
  return ok;
}

}  // namespace

// The remainders hold every field to its printed width, so the text is exactly 19 characters
// whatever the SYSTEMTIME contains, the fixed length EXIF date tags need.
std::string exifDateTime(const SYSTEMTIME& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%04u:%02u:%02u %02u:%02u:%02u", t.wYear % 10000u, t.wMonth % 100u,
                t.wDay % 100u, t.wHour % 100u, t.wMinute % 100u, t.wSecond % 100u);
  return text;
}

std::vector<uint8_t> buildExifSegment(const ExifFields& fields) {
  std::unique_ptr<ExifMem, ExifMemRelease> mem(exif_mem_new_default());
  if (!mem) return {};
  std::unique_ptr<ExifData, ExifDataRelease> data(exif_data_new_mem(mem.get()));
  if (!data) return {};
  ExifData* d = data.get();
  Builder b{d, mem.get()};
  // Only what is written here: the library's own completion of mandatory tags
  // would stamp the host's clock into them.
  exif_data_unset_option(d, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  exif_data_set_byte_order(d, EXIF_BYTE_ORDER_INTEL);
  exif_data_set_data_type(d, EXIF_DATA_TYPE_COMPRESSED);

  const std::string when = exifDateTime(fields.localTime);
  // Arrays of single characters rather than string literals, so sizeof is 4 and no terminator gets
  // into the entry.
  static constexpr char kExifVersion[4] = {'0', '2', '2', '0'};
  static constexpr char kFlashpixVersion[4] = {'0', '1', '0', '0'};
  static constexpr uint8_t kComponents[4] = {1, 2, 3, 0};  // Y, Cb, Cr
  // The tags every EXIF JPEG carries, then the shot's own.
  bool ok = addAscii(b, EXIF_IFD_0, EXIF_TAG_MAKE, fields.make) &&
            addAscii(b, EXIF_IFD_0, EXIF_TAG_MODEL, fields.model) &&
            addShort(b, EXIF_IFD_0, EXIF_TAG_ORIENTATION, 1) &&
            addRational(b, EXIF_IFD_0, EXIF_TAG_X_RESOLUTION, {72, 1}) &&
            addRational(b, EXIF_IFD_0, EXIF_TAG_Y_RESOLUTION, {72, 1}) &&
            addShort(b, EXIF_IFD_0, EXIF_TAG_RESOLUTION_UNIT, 2) &&  // inches
            addAscii(b, EXIF_IFD_0, EXIF_TAG_DATE_TIME, when) &&
            addShort(b, EXIF_IFD_0, EXIF_TAG_YCBCR_POSITIONING, 1) &&  // centred
            addUndefined(b, EXIF_IFD_EXIF, EXIF_TAG_EXIF_VERSION, kExifVersion, sizeof kExifVersion) &&
            addUndefined(b, EXIF_IFD_EXIF, EXIF_TAG_COMPONENTS_CONFIGURATION, kComponents, sizeof kComponents) &&
            addUndefined(b, EXIF_IFD_EXIF, EXIF_TAG_FLASH_PIX_VERSION, kFlashpixVersion, sizeof kFlashpixVersion) &&
            addAscii(b, EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL, when) &&
            addAscii(b, EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_DIGITIZED, when) &&
            addShort(b, EXIF_IFD_EXIF, EXIF_TAG_COLOR_SPACE, 1) &&
            addLong(b, EXIF_IFD_EXIF, EXIF_TAG_PIXEL_X_DIMENSION, static_cast<uint32_t>(fields.width)) &&
            addLong(b, EXIF_IFD_EXIF, EXIF_TAG_PIXEL_Y_DIMENSION, static_cast<uint32_t>(fields.height));
  if (ok && fields.position) ok = addGps(b, *fields.position);
  if (!ok) return {};

  unsigned char* bytes = nullptr;
  unsigned int size = 0;
  exif_data_save_data(d, &bytes, &size);
  // The buffer comes from libexif's default, malloc-based allocator. It is owned before the checks
  // so that the early return frees it too.
  std::unique_ptr<unsigned char, decltype(&std::free)> owned(bytes, &std::free);
  // The segment length counts itself (2 bytes) and must fit in 16 bits.
  if (!bytes || size == 0 || size + 2 > 0xFFFF) return {};
  std::vector<uint8_t> segment;
  segment.reserve(size + 4);
  segment.push_back(0xFF);
  segment.push_back(0xE1);
  // JPEG lengths are big-endian whatever the TIFF byte order: a block of 300 bytes gives 302,
  // stored as 01 2E.
  segment.push_back(static_cast<uint8_t>((size + 2) >> 8));
  segment.push_back(static_cast<uint8_t>((size + 2) & 0xFF));
  segment.insert(segment.end(), bytes, bytes + size);
  return segment;
}

}  // namespace kelo::dshow
