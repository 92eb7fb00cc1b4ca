// Feeds arbitrary bytes to the NMEA replay loader as a receiver log, then draws
// two passes of the replay the way a port does. What goes out must be the log
// without its comment lines, round and round.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "hardware/gps/nmea_replay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto log = std::as_bytes(std::span(data, size));
  auto loaded = kelo::hw::NmeaReplay::fromBytes(log, "fuzz.log");
  if (!loaded.replay) return 0;
  const std::vector<std::byte> stream = kelo::hw::NmeaReplay::stripComments(log);
  if (stream.empty() || stream.size() > size) std::abort();
  const auto sent = loaded.replay->stream();
  if (sent.size() != stream.size() || std::memcmp(sent.data(), stream.data(), stream.size()) != 0) std::abort();
  std::vector<std::byte> chunk(256);
  size_t position = 0;
  for (size_t drawn = 0; drawn < 2 * stream.size();) {
    const size_t count = loaded.replay->transmit(chunk);
    if (count != chunk.size()) std::abort();
    for (size_t i = 0; i < count; ++i, position = (position + 1) % stream.size())
      if (chunk[i] != stream[position]) std::abort();
    drawn += count;
  }
  return 0;
}
