// Just enough of the ISO media file layout to move a clip's index (moov) in
// front of its media data: the top-level boxes of a file, and a moov rebuilt
// with its chunk offsets (stco/co64) moved.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "dshow/mux/clip_format.h"

namespace kelo::dshow {

struct BoxInfo {
  std::array<char, 4> type{};
  uint64_t offset = 0;  // of the box header in the file
  uint64_t size = 0;    // header included

  bool is(std::string_view name) const { return name.size() == 4 && std::string_view(type.data(), 4) == name; }
};

// The top-level boxes of an open host file of fileSize bytes, in file order.
// E_FAIL for a box that does not fit in the file or has an impossible size.
ClipStatus readTopLevelBoxes(int fd, uint64_t fileSize, std::vector<BoxInfo>& boxes);

// Where a chunk offset of the old file lands in the new one when the rebuilt
// moov is newMoovSize bytes long; nothing for an offset that cannot be moved
// (outside the media data).
using OffsetMap = std::function<std::optional<uint64_t>(uint64_t offset, uint64_t newMoovSize)>;

// Rebuilds a whole moov box (header included) with every chunk offset moved
// through map. A 32-bit table (stco) whose moved offsets no longer fit becomes
// a 64-bit one (co64), and the boxes around it grow to match. E_FAIL for a
// malformed box or an offset the map refuses.
ClipStatus rebuildMoov(std::span<const uint8_t> moov, const OffsetMap& map, std::vector<uint8_t>& out);

}  // namespace kelo::dshow
