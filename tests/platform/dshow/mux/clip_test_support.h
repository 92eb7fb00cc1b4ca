// What the clip tests share: synthetic frames and tones, recording a clip
// through a ClipWriter into a file system, and reading a clip back with ffprobe
// and with a scan of its top-level boxes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dshow/mux/clip_writer.h"
#include "files/file_system.h"

namespace kelo::test {

// A moving gradient with some noise, so that the encoder has something to code.
std::vector<uint8_t> syntheticFrame(int width, int height, int index);
// A 440 Hz tone of count samples starting at sample first.
std::vector<int16_t> tone(int sampleRate, int64_t first, size_t count);

struct Recording {
  dshow::Container container = dshow::Container::Mp4;
  int width = 320, height = 240;
  bool sound = false;
  double inputFps = 15;     // frames handed in per second
  uint32_t vopRate = 20;    // frames per second written
  uint32_t bitRate = 0;     // video; 0 = the container's default
  double seconds = 2.0;     // recorded stream time
  int64_t streamStart = 0;  // stream time of the first sample
  uint32_t indexRoom = 0;   // 0: sized from the free space
};

// Records through a ClipWriter into the working file and completes it
// (without finalising); the writer's status.
// beforeFinish, if any, is called after the last sample.
dshow::ClipStatus recordWorkingFile(FileSystem& files, const Recording& recording,
                                    const std::function<void()>& beforeFinish = {});

// ffprobe's view of a clip: "format.format_name", "format.duration",
// "streams.stream.0.codec_name", ... (its flat output). Empty when ffprobe
// cannot read the file.
std::map<std::string, std::string> probe(const std::filesystem::path& clip);
// Whether ffprobe decodes every packet of the clip without an error.
bool decodesCleanly(const std::filesystem::path& clip);

// A file's top-level boxes, in order: their four-character types and sizes.
struct Box {
  std::string type;
  uint64_t size = 0;
};
std::vector<Box> topLevelBoxSizes(const std::filesystem::path& file);
// The four-character types of a file's top-level boxes, in order.
std::vector<std::string> topLevelBoxes(const std::filesystem::path& file);
// Whether a file starts with ftyp and has its index (moov) before its media
// data (mdat), as a clip that plays while it downloads.
bool indexBeforeMedia(const std::filesystem::path& file);

// Regular files under a folder whose names start with prefix.
std::vector<std::filesystem::path> filesStartingWith(const std::filesystem::path& folder, const std::string& prefix);

}  // namespace kelo::test
