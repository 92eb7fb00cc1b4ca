/*
 * Lists the top-level boxes of a clip file and rebuilds its moov box with moved chunk offsets.
 * readTopLevelBoxes reads just the box headers from the file, while rebuildMoov works on a moov
 * already in memory. The rebuild walks the box tree recursively, copies what it need not change
 * and writes new offset tables from the caller's map. Because the map needs the final moov size,
 * the whole walk is repeated until the size it assumed is the size it produced.
 */
#include "dshow/mux/iso_boxes.h"

#include <cstring>
#include <limits>

#include "files/host_io.h"

namespace kelo::dshow {

namespace {

// Box fields are big-endian, so the bytes are assembled by hand and the result does not depend on
// the host's byte order or on alignment.
uint32_t read32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
uint64_t read64(const uint8_t* p) { return (uint64_t{read32(p)} << 32) | read32(p + 4); }
void put32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}
void put64(std::vector<uint8_t>& out, uint64_t value) {
  put32(out, static_cast<uint32_t>(value >> 32));
  put32(out, static_cast<uint32_t>(value));
}
// Overwrites four bytes already in the buffer, for size fields whose value is known only once the
// box's content has been written.
void patch32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

ClipStatus malformed(const char* what) { return ClipStatus::fail(E_FAIL, std::string("clip index: ") + what); }

// One box inside a buffer: its type, header length and total size.
struct Header {
  std::array<char, 4> type{};
  uint64_t headerSize = 0;
  uint64_t size = 0;
};

// On success the size covers at least the header and at most data, which lets callers cut subspans
// from it without further checks.
bool parseHeader(std::span<const uint8_t> data, Header& header) {
  if (data.size() < 8) return false;
  header.size = read32(data.data());
  std::memcpy(header.type.data(), data.data() + 4, 4);
  header.headerSize = 8;
  // A 32-bit size of 1 means the real size follows the type as 64 bits; 0 means the box runs to
  // the end of its surroundings.
  if (header.size == 1) {
    if (data.size() < 16) return false;
    header.size = read64(data.data() + 8);
    header.headerSize = 16;
  } else if (header.size == 0) {
    header.size = data.size();
  }
  return header.size >= header.headerSize && header.size <= data.size();
}

bool isType(const Header& header, const char* name) { return std::memcmp(header.type.data(), name, 4) == 0; }

// The boxes on the way from moov to the chunk offset tables.
bool isContainer(const Header& header) {
  return isType(header, "moov") || isType(header, "trak") || isType(header, "mdia") || isType(header, "minf") ||
         isType(header, "stbl");
}

// Appends the rebuilt form of the first box in the span, which may have siblings behind it; header
// must come from parseHeader on that same span. On failure out keeps a partial result.
ClipStatus rebuildBox(std::span<const uint8_t> box, const Header& header, const OffsetMap& map, uint64_t newMoovSize,
                      std::vector<uint8_t>& out) {
  const auto body = box.subspan(static_cast<size_t>(header.headerSize), static_cast<size_t>(header.size - header.headerSize));
  const bool stco = isType(header, "stco");
  if (stco || isType(header, "co64")) {
    if (body.size() < 8) return malformed("short chunk offset table");
    const uint32_t count = read32(body.data() + 4);
    const size_t entrySize = stco ? 4 : 8;
    // Dividing instead of multiplying keeps a huge count from overflowing. A 20-byte stco body has
    // (20 - 8) / 4 = 3 entries at most, and this runs before count sizes the vector below.
    if ((body.size() - 8) / entrySize < count) return malformed("chunk offset table longer than its box");
    std::vector<uint64_t> offsets(count);
    bool wide = !stco;
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* entry = body.data() + 8 + i * entrySize;
      auto moved = map(stco ? read32(entry) : read64(entry), newMoovSize);
      if (!moved) return malformed("a chunk offset lies outside the media data");
      offsets[i] = *moved;
      // One offset past 32 bits widens the whole table, since a table has a single entry size. A
      // co64 table stays wide even when its offsets would fit.
      if (*moved > std::numeric_limits<uint32_t>::max()) wide = true;
    }
    const size_t start = out.size();
    put32(out, 0);
    const char* type = wide ? "co64" : "stco";
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.begin() + 4);  // version and flags
    put32(out, count);
    for (uint64_t offset : offsets) {
      if (wide) {
        put64(out, offset);
      } else {
        put32(out, static_cast<uint32_t>(offset));
      }
    }
    patch32(out, start, static_cast<uint32_t>(out.size() - start));
    return ClipStatus::ok();
  }
  if (!isContainer(header)) {
    // Cut at header.size, because the span can reach past this box into its siblings.
    out.insert(out.end(), box.begin(), box.begin() + static_cast<ptrdiff_t>(header.size));
    return ClipStatus::ok();
  }
  const size_t start = out.size();
  // Placeholder for the size, patched after the children are written, as they may have grown. A
  // container that had a 16-byte header comes out with the 8-byte form.
  put32(out, 0);
  out.insert(out.end(), header.type.begin(), header.type.end());
  auto rest = body;
  while (!rest.empty()) {
    Header child;
    if (!parseHeader(rest, child)) return malformed("a box does not fit in its parent");
    if (ClipStatus status = rebuildBox(rest, child, map, newMoovSize, out); !status) return status;
    // The child size is at least 8, so the loop always advances.
    rest = rest.subspan(static_cast<size_t>(child.size));
  }
  const size_t size = out.size() - start;
  if (size > std::numeric_limits<uint32_t>::max()) return malformed("index too large");
  patch32(out, start, static_cast<uint32_t>(size));
  return ClipStatus::ok();
}

}  // namespace

ClipStatus readTopLevelBoxes(int fd, uint64_t fileSize, std::vector<BoxInfo>& boxes) {
  boxes.clear();
  uint64_t offset = 0;
  while (offset < fileSize) {
    uint8_t header[16];
    const uint64_t left = fileSize - offset;
    if (left < 8) return malformed("trailing bytes after the last box");
    // The last box may be smaller than 16 bytes, so the read stops at the end of the file instead
    // of failing there.
    const auto want = static_cast<size_t>(std::min<uint64_t>(16, left));
    if (readAllAt(fd, header, want, offset) != static_cast<int64_t>(want)) {
      return ClipStatus::fail(E_FAIL, "the working file cannot be read");
    }
    BoxInfo box;
    std::memcpy(box.type.data(), header + 4, 4);
    box.offset = offset;
    box.size = read32(header);
    uint64_t headerSize = 8;
    if (box.size == 1) {
      if (want < 16) return malformed("short 64-bit box header");
      box.size = read64(header + 8);
      headerSize = 16;
    } else if (box.size == 0) {
      box.size = left;  // to the end of the file
    }
    // The lower bound guarantees progress through the file, and comparing with left keeps offset
    // from passing fileSize.
    if (box.size < headerSize || box.size > left) return malformed("a box does not fit in the file");
    boxes.push_back(box);
    offset += box.size;
  }
  return ClipStatus::ok();
}

ClipStatus rebuildMoov(std::span<const uint8_t> moov, const OffsetMap& map, std::vector<uint8_t>& out) {
  Header header;
  if (!parseHeader(moov, header) || !isType(header, "moov")) return malformed("not a moov box");
  // The new size depends on the offsets (a table may widen) and the offsets on
  // the new size; widening only grows it, so this settles within a few rounds.
  uint64_t guess = moov.size();
  // If a 1000-byte moov has one stco of 3 entries that must widen, the first round yields 1012
  // bytes. The second maps with 1012 and succeeds if it yields 1012 again; only then do the
  // written offsets match the real size.
  for (int round = 0; round < 8; ++round) {
    out.clear();
    out.reserve(static_cast<size_t>(guess));
    if (ClipStatus status = rebuildBox(moov, header, map, guess, out); !status) return status;
    if (out.size() == guess) return ClipStatus::ok();
    guess = out.size();
  }
  return malformed("the index size does not settle");
}

}  // namespace kelo::dshow
