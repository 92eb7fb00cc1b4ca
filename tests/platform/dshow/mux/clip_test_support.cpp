/*
 * Feeds made-up pictures and sound through a ClipWriter into the working file, and reads clips
 * back from disk for the tests to judge. Recording interleaves tone buffers with synthetic frames
 * by stream time, stops at the first failing status, and passes the writer the end time last.
 * Reading back takes two independent paths: ffprobe, run through a shell with quoted paths, and a
 * direct walk over the file's top-level boxes. Nothing is kept in memory between calls, so a check
 * sees just what is on disk when it runs.
 */
#include "clip_test_support.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>

namespace kelo::test {

namespace fs = std::filesystem;

std::vector<uint8_t> syntheticFrame(int width, int height, int index) {
  // Full-size luma followed by two quarter-size chroma planes, hence 3/2 bytes a pixel: 320x240
  // takes 115,200 bytes.
  std::vector<uint8_t> frame(static_cast<size_t>(width) * static_cast<size_t>(height) * 3 / 2);
  uint8_t* y = frame.data();
  // The xorshift state is seeded from the index, so a given index and size always give the same
  // picture. A state of zero would stay zero and make no noise.
  uint32_t noise = 2463534242u + static_cast<uint32_t>(index);
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) {
      noise ^= noise << 13;
      noise ^= noise >> 17;
      noise ^= noise << 5;
      // The ramp moves 4 levels a frame and wraps at 256. The noise flips just the low five bits,
      // so it shifts a pixel by at most 31.
      y[row * width + column] = static_cast<uint8_t>(((row + column + index * 4) & 0xFF) ^ (noise & 0x1F));
    }
  }
  // Both chroma planes share one flat value, from 128 to 159, repeating after 32 frames.
  std::fill(frame.begin() + width * height, frame.end(), static_cast<uint8_t>(128 + (index % 32)));
  return frame;
}

std::vector<int16_t> tone(int sampleRate, int64_t first, size_t count) {
  std::vector<int16_t> samples(count);
  for (size_t i = 0; i < count; ++i) {
    // Time comes from the absolute sample number, so buffers made one after another join without a
    // jump in phase.
    const double t = static_cast<double>(first + static_cast<int64_t>(i)) / sampleRate;
    samples[i] = static_cast<int16_t>(8000 * std::sin(2 * std::numbers::pi * 440 * t));
  }
  return samples;
}

dshow::ClipStatus recordWorkingFile(FileSystem& files, const Recording& recording,
                                    const std::function<void()>& beforeFinish) {
  using namespace dshow;
  ClipWriterConfig config;
  config.container = recording.container;
  config.video = VideoSettings{recording.width, recording.height, recording.bitRate, recording.vopRate, RateControl::Variable};
  const int rate = recording.container == Container::Mp4 ? kAacSampleRate : kAmrNbSampleRate;
  if (recording.sound) config.audio = AudioSettings{rate, 0};
  config.mux.indexRoom = recording.indexRoom;
  ClipStatus status;
  auto writer = ClipWriter::create(files, config, status);
  if (!writer) return status;

  const auto duration = static_cast<int64_t>(recording.seconds * kUnitsPerSecond);
  // Truncated to whole units: 15 frames a second gives 666,666, so a 2 s recording gets a 31st
  // frame at 19,999,980, just before its end.
  const auto frameTime = static_cast<int64_t>(kUnitsPerSecond / recording.inputFps);
  // Audio in 100 ms buffers, interleaved with the frames as a graph delivers them.
  const int64_t audioBuffer = kUnitsPerSecond / 10;
  int64_t nextAudio = 0;
  int index = 0;
  for (int64_t t = 0; t < duration; t += frameTime, ++index) {
    // Sound that starts at or before this frame goes in first, so the first buffer precedes the
    // first frame.
    while (recording.sound && nextAudio <= t && nextAudio < duration) {
      const int64_t first = nextAudio * rate / kUnitsPerSecond;
      // Both ends are computed from times in the same way, so one buffer's last is the next one's
      // first and rounding never loses a sample. The final buffer is cut at the duration: at
      // 22,050 Hz, 2.3 s to 2.35 s gives samples 50,715 to 51,817.
      const int64_t last = std::min(nextAudio + audioBuffer, duration) * rate / kUnitsPerSecond;
      auto samples = tone(rate, first, static_cast<size_t>(last - first));
      if (ClipStatus result = writer->addAudio(samples, recording.streamStart + nextAudio); !result) return result;
      nextAudio += audioBuffer;
    }
    auto frame = syntheticFrame(recording.width, recording.height, index);
    if (ClipStatus result = writer->addVideo(frame, recording.streamStart + t); !result) return result;
  }
  // Hands over buffers that start after the last frame. At 5 frames a second for 2 s, the last
  // frame is at 1.8 s and the buffer at 1.9 s is left for here.
  while (recording.sound && nextAudio < duration) {
    const int64_t first = nextAudio * rate / kUnitsPerSecond;
    const int64_t last = std::min(nextAudio + audioBuffer, duration) * rate / kUnitsPerSecond;
    auto samples = tone(rate, first, static_cast<size_t>(last - first));
    if (ClipStatus result = writer->addAudio(samples, recording.streamStart + nextAudio); !result) return result;
    nextAudio += audioBuffer;
  }
  if (beforeFinish) beforeFinish();
  return writer->finish(recording.streamStart + duration);
}

namespace {
// Returns the command's standard output. A pipe that cannot be opened looks the same as a silent
// command, and the exit status is dropped, so a caller that needs it must have the shell print it.
std::string run(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return output;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  ::pclose(pipe);
  return output;
}

std::string quoted(const fs::path& path) {
  std::string text = "'";
  for (char c : path.string()) {
    if (c == '\'') {
      // A quote cannot be escaped inside single quotes, so the string is closed, an escaped quote
      // added and the string reopened: a'b becomes 'a'\''b'.
      text += "'\\''";
    } else {
      text += c;
    }
  }
  return text + "'";
}
}  // namespace

std::map<std::string, std::string> probe(const fs::path& clip) {
  const std::string output =
      run(std::string(KELO_FFPROBE) + " -v error -of flat -show_format -show_streams " + quoted(clip) + " 2>/dev/null");
  std::map<std::string, std::string> values;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(start, end - start);
    start = end + 1;
    // Splits at the first equals sign, so a value may contain more of them.
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string value = line.substr(equals + 1);
    // Text values arrive in double quotes and numbers bare; both are stored without quotes.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    values[line.substr(0, equals)] = value;
  }
  return values;
}

bool decodesCleanly(const fs::path& clip) {
  // Decodes everything; any complaint (a truncated box, a broken packet) shows
  // on the error output, which is all that is kept.
  const std::string errors = run(std::string(KELO_FFPROBE) + " -v error -count_frames -show_entries stream=nb_read_frames -of flat " +
                                 quoted(clip) + " 2>&1 >/dev/null; echo \"exit=$?\"");
  // Needs silence as well as a zero exit, since ffprobe can report a decoding error and still exit
  // with zero.
  return errors == "exit=0\n";
}

std::vector<Box> topLevelBoxSizes(const fs::path& file) {
  std::vector<Box> boxes;
  std::ifstream in(file, std::ios::binary);
  in.seekg(0, std::ios::end);
  const auto size = static_cast<uint64_t>(in.tellg());
  uint64_t offset = 0;
  while (offset + 8 <= size) {
    unsigned char header[16] = {};
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char*>(header), 16);
    uint64_t boxSize = (uint64_t{header[0]} << 24) | (uint64_t{header[1]} << 16) | (uint64_t{header[2]} << 8) | header[3];
    // A 32-bit size of 1 means the real size is in the eight bytes after the type; 0 means the box
    // runs to the end of the file.
    if (boxSize == 1) {
      boxSize = 0;
      for (int i = 8; i < 16; ++i) boxSize = (boxSize << 8) | header[i];
    } else if (boxSize == 0) {
      boxSize = size - offset;
    }
    boxes.push_back({std::string(reinterpret_cast<char*>(header + 4), 4), boxSize});
    // A box smaller than its own header cannot be stepped over; it is listed and the walk ends,
    // where a size of 0 would otherwise loop for ever.
    if (boxSize < 8) break;
    offset += boxSize;
  }
  return boxes;
}

std::vector<std::string> topLevelBoxes(const fs::path& file) {
  std::vector<std::string> types;
  for (Box& box : topLevelBoxSizes(file)) types.push_back(std::move(box.type));
  return types;
}

bool indexBeforeMedia(const fs::path& file) {
  const auto boxes = topLevelBoxes(file);
  const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
  const auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
  return !boxes.empty() && boxes.front() == "ftyp" && moov != boxes.end() && mdat != boxes.end() && moov < mdat;
}

std::vector<fs::path> filesStartingWith(const fs::path& folder, const std::string& prefix) {
  std::vector<fs::path> found;
  // Errors end the walk instead of throwing, so a folder that cannot be opened gives an empty
  // list.
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    if (it->is_regular_file() && it->path().filename().string().starts_with(prefix)) found.push_back(it->path());
  }
  return found;
}

}  // namespace kelo::test
