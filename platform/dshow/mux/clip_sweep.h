// The boot sweep of clip temporaries: what a process killed while finalising a
// clip (or writing a picture) left behind.
#pragma once

#include <cstddef>

namespace kelo {
class FileSystem;
}

namespace kelo::dshow {

// Deletes every file under the device root (and the storage card, if one is
// in) whose host name starts with ".kelo-part-" or "~kelo-part-" (the name a
// part file has for an instant after its creation) or with the still image
// filter's ".kelo-still-" and "~kelo-still-", in any case. The files
// area's own ".kelo-" entries, the modules' private copies and "\tem0001.tmp"
// are left alone; symbolic links are not followed. Returns how many files went.
size_t sweepClipTemporaries(FileSystem& files);

}  // namespace kelo::dshow
