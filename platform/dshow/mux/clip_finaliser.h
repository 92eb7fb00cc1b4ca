// Finalising a clip: the complete working file becomes the clip under its final
// name. On the working file's own volume that is a rename (the multiplexer
// keeps the index at the front), so it costs the same for any length of clip
// and needs no free space. On another volume (the storage card) the clip is
// copied with its index rebuilt in front of the media data and the padding
// left out, under a hidden temporary name in the target folder that is flushed
// and renamed; whatever happens (a full volume, a kill of the process) the
// final name holds either nothing or the whole clip.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "dshow/mux/clip_format.h"

namespace kelo {
class FileSystem;
}

namespace kelo::dshow {

struct FinaliseOptions {
  // Called after each chunk written with the bytes written so far and the
  // clip's size, on the finalising thread.
  std::function<void(uint64_t written, uint64_t total)> progress;
  // Set to the phone path of a clip kept in the phone's picture folder.
  std::u16string* keptAs = nullptr;
};

// Makes the clip at finalPath (a phone path whose folder exists) from the
// working file and deletes the working file, whether the clip could be made or
// not. A copy to another volume goes through the file system's free-space
// accounting in chunks, so a volume with a quota sees its free bytes fall as
// the clip grows; a volume that fills up fails with
// HRESULT_FROM_WIN32(ERROR_DISK_FULL) and leaves nothing under the final name.
// When the card the clip goes to cannot take it (taken out meanwhile, full,
// failing), the clip is moved into the phone's picture folder under its name
// instead (the failure is still returned, its message and options.keptAs
// saying where the clip went). An existing file under the
// final name is never replaced (HRESULT_FROM_WIN32(ERROR_FILE_EXISTS)).
ClipStatus finaliseClip(FileSystem& files, std::u16string_view workingPath, std::u16string_view finalPath,
                        const FinaliseOptions& options = {});

}  // namespace kelo::dshow
