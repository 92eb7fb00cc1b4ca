// The multiplexer's working file: encoded streams written by libavformat into
// an ISO media file on the phone (normally "\tem0001.tmp"), the index (moov)
// at its end. Writes go through the file system, so a volume with a quota sees
// its free bytes fall while recording and a full one fails the write. Not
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
  ClipStatus open(Container container, const std::vector<EncodedFormat>& streams);
  bool isOpen() const;
  // A packet of one stream, its times in that stream's time base.
  ClipStatus write(size_t stream, const EncodedPacket& packet);
  // Writes the index and closes the file. After a failure the file is closed
  // and left for the caller to delete.
  ClipStatus finish();
  // Bytes written to the file so far.
  uint64_t bytesWritten() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kelo::dshow
