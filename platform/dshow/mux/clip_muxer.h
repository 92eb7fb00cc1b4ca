// The multiplexer's working file: encoded streams written by libavformat into
// an ISO media file on the phone (normally "\tem0001.tmp"). Room for the index
// (moov) is kept at the front from the start (a "free" box after ftyp), so the
// finished file is ftyp, moov, free, mdat: a complete clip that becomes the
// final one by a rename, with no second copy. An index that outgrows its room
// goes to the end of the file instead (still a playable clip). Writes go
// through the file system, so a volume with a quota sees its free bytes fall
// while recording; the muxer stops taking packets while the volume still has
// kFullHeadroom bytes, so what it took can always be completed. Not
// thread-safe: the caller serialises its streams.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dshow/mux/clip_format.h"

namespace kelo {
class FileSystem;
}

namespace kelo::dshow {

struct MuxOptions {
  // The clip's creation time as a FILETIME value (UTC); 0 writes none.
  int64_t creationTime = 0;
  // Bytes kept at the front for the index; 0 sizes it from the free space of
  // the working file's volume (see indexRoomFor).
  uint32_t indexRoom = 0;
};

// The room to keep for the index of a clip of these streams that may run until
// freeBytes are used up: the index of the clip the space holds at half the
// streams' bit rates, within 64 KiB .. 512 KiB and a quarter of the space (a
// clip whose index outgrows it has its index at the end).
uint32_t indexRoomFor(const std::vector<EncodedFormat>& streams, uint64_t freeBytes);

// Free bytes below which the muxer takes no more packets: enough for what its
// buffers still hold when the clip is completed.
inline constexpr uint64_t kFullHeadroom = 512 * 1024;

class ClipMuxer {
 public:
  // Nothing is created until open.
  ClipMuxer(FileSystem& files, std::u16string workingPath);
  ~ClipMuxer();  // an unfinished file is closed as it is
  ClipMuxer(const ClipMuxer&) = delete;
  ClipMuxer& operator=(const ClipMuxer&) = delete;

  // Creates (or replaces) the working file and writes its header; streams are
  // numbered in the order given. E_INVALIDARG when a stream does not belong in
  // the container or there is none.
  ClipStatus open(Container container, const std::vector<EncodedFormat>& streams, const MuxOptions& options = {});
  bool isOpen() const;
  // A packet of one stream, its times in that stream's time base. When the
  // volume's free space is down to kFullHeadroom, or a write of the file
  // failed, the packet is not taken and the result is S_FALSE with full()
  // set; the clip can still be finished. What was not written when a write
  // failed is held and tried again by finish, which fails if it fails again.
  ClipStatus write(size_t stream, const EncodedPacket& packet);
  bool full() const;
  // Writes the index and closes the file. After a failure the file is closed
  // and left for the caller to delete.
  ClipStatus finish();
  // Whether the finished file has its index at the front.
  bool indexAtFront() const;
  // Bytes written to the file so far.
  uint64_t bytesWritten() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kelo::dshow
