// A real kelo-phone killed with SIGKILL while it saves a picture or finalises a
// clip: whatever stands under a final name afterwards is complete, and the next
// boot leaves no temporary behind.
//
// The test watches the device folder from the host with inotify and kills the
// simulator at chosen moments: when a temporary appears or is being written,
// when the final name appears, while the working clip grows, and at delays
// spread over the save as a run without a kill measured it. The kills land at
// moments of the host's clock, so which stage a kill caught varies from run to
// run; every outcome must be whole, and the stages caught are reported.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "support/temp_phone.h"

extern char** environ;

namespace kelo::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;

// A run that reaches no kill point in this much wall time has hung.
constexpr auto kRunDeadline = std::chrono::seconds(90);

std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

bool startsWith(const std::string& text, std::string_view prefix) {
  return text.rfind(prefix, 0) == 0;
}

bool endsWith(const std::string& text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::vector<uint8_t> readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ---- What lies in the device folder ----------------------------------------------

// Every regular file under the device folder, by its path relative to it, with
// its size; links are not followed.
std::map<std::string, uintmax_t> listFiles(const fs::path& device) {
  std::map<std::string, uintmax_t> files;
  std::error_code error;
  for (fs::recursive_directory_iterator it(device, error), end; !error && it != end; it.increment(error)) {
    std::error_code statError;
    if (it->is_regular_file(statError) && !it->is_symlink(statError))
      files[fs::relative(it->path(), device).generic_string()] = it->file_size(statError);
  }
  return files;
}

std::string describe(const std::map<std::string, uintmax_t>& files) {
  std::string text;
  for (const auto& [name, size] : files) {
    if (startsWith(name, "Windows/")) continue;
    text += "  " + name + " (" + std::to_string(size) + " bytes)\n";
  }
  return text.empty() ? "  nothing\n" : text;
}

bool isFinalPicture(const std::string& relative) {
  const std::string name = lower(relative);
  return startsWith(name, "my documents/my pictures/") &&
         (endsWith(name, ".jpg") || endsWith(name, ".mp4") || endsWith(name, ".3gp"));
}

// The camera engine's own working files under fixed names: the multiplexer's
// recording and the first frame of the last clip. It deletes both itself before
// it makes them again.
bool isEngineFile(const std::string& relative) {
  return relative == "tem0001.tmp" || relative == "temp.bmp";
}

// What the names of the finaliser's, the still writer's and the file system's
// copies hold, each followed by a random tag.
constexpr std::string_view kTemporaryMarkers[] = {"kelo-part-", "kelo-still-", "kelo-copy-"};

// The names that the atomic writers, the file system and the registry give a
// file until it is complete.
bool isTemporary(const std::string& relative) {
  if (isEngineFile(relative)) return false;
  const std::string name = lower(fs::path(relative).filename().string());
  for (std::string_view marker : kTemporaryMarkers)
    if (name.find(marker) != std::string::npos) return true;
  return startsWith(name, "~") || endsWith(name, ".tmp") || endsWith(name, ".new");
}

// "~kelo-still-1a2b.tmp" as "~kelo-still-*.tmp", the same on every run.
std::string withoutTag(const std::string& file) {
  for (std::string_view marker : kTemporaryMarkers) {
    const size_t at = lower(file).find(marker);
    if (at != std::string::npos)
      return file.substr(0, at + marker.size()) + "*" + (endsWith(lower(file), ".tmp") ? ".tmp" : "");
  }
  return file;
}

// ---- Whole files -----------------------------------------------------------------------

// Empty when the JPEG decodes to its last line without a warning and ends with
// its EOI marker; otherwise what is wrong with it.
std::string jpegFault(const fs::path& path) {
  const std::vector<uint8_t> bytes = readBytes(path);
  if (bytes.size() < 4 || bytes[bytes.size() - 2] != 0xFF || bytes.back() != 0xD9) return "it does not end with EOI";
  tjhandle decoder = tjInitDecompress();
  if (!decoder) return "TurboJPEG cannot start";
  std::string fault;
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  if (tjDecompressHeader3(decoder, bytes.data(), bytes.size(), &width, &height, &subsampling, &colorspace) != 0) {
    fault = std::string("its header does not decode: ") + tjGetErrorStr2(decoder);
  } else if (width != 1600 || height != 1200) {
    fault = "it is " + std::to_string(width) + "x" + std::to_string(height) + ", not 1600x1200";
  } else {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 3);
    if (tjDecompress2(decoder, bytes.data(), bytes.size(), pixels.data(), width, 0, height, TJPF_RGB,
                      TJFLAG_STOPONWARNING) != 0)
      fault = std::string("it does not decode fully: ") + tjGetErrorStr2(decoder);
  }
  tjDestroy(decoder);
  return fault;
}

// Empty when FFmpeg opens the clip, finds a video stream and a positive
// duration, every sample its index lists lies inside the file, and every packet
// reads whole to the end.
std::string clipFault(const fs::path& path) {
  AVFormatContext* format = nullptr;
  char message[AV_ERROR_MAX_STRING_SIZE] = {};
  if (int error = avformat_open_input(&format, path.c_str(), nullptr, nullptr); error < 0)
    return std::string("FFmpeg cannot open it: ") + av_make_error_string(message, sizeof message, error);
  std::string fault;
  const auto fileSize = static_cast<int64_t>(fs::file_size(path));
  std::vector<int> indexed(format->nb_streams), read(format->nb_streams);
  if (int error = avformat_find_stream_info(format, nullptr); error < 0) {
    fault = std::string("its streams cannot be read: ") + av_make_error_string(message, sizeof message, error);
  } else if (format->duration <= 0) {
    fault = "its duration is not positive";
  } else if (av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0) < 0) {
    fault = "it has no video stream";
  } else {
    for (unsigned i = 0; i < format->nb_streams && fault.empty(); ++i) {
      indexed[i] = avformat_index_get_entries_count(format->streams[i]);
      for (int n = 0; n < indexed[i]; ++n) {
        const AVIndexEntry* entry = avformat_index_get_entry(format->streams[i], n);
        if (entry->pos + entry->size > fileSize) {
          fault = "sample " + std::to_string(n) + " of stream " + std::to_string(i) + " ends at " +
                  std::to_string(entry->pos + entry->size) + ", past the end of the file";
          break;
        }
      }
    }
    AVPacket* packet = av_packet_alloc();
    int readError = 0;
    while (fault.empty() && (readError = av_read_frame(format, packet)) >= 0) {
      if (packet->flags & AV_PKT_FLAG_CORRUPT) fault = "a packet is corrupt";
      ++read[packet->stream_index];
      av_packet_unref(packet);
    }
    av_packet_free(&packet);
    if (fault.empty() && readError != AVERROR_EOF)
      fault = std::string("a packet cannot be read: ") + av_make_error_string(message, sizeof message, readError);
    for (unsigned i = 0; i < format->nb_streams && fault.empty(); ++i) {
      if (read[i] != indexed[i] || read[i] == 0)
        fault = "stream " + std::to_string(i) + " reads " + std::to_string(read[i]) + " of its " +
                std::to_string(indexed[i]) + " samples";
    }
  }
  avformat_close_input(&format);
  return fault;
}

// The checks find a file cut short: copies of a whole picture or clip, torn
// as a kill could tear them, are each reported.
void expectTornCopiesFound(const fs::path& whole, const fs::path& folder) {
  const std::vector<uint8_t> bytes = readBytes(whole);
  const bool jpeg = endsWith(lower(whole.string()), ".jpg");
  std::vector<std::vector<uint8_t>> torn = {
      {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2)},
      {bytes.begin(), bytes.end() - 2},
  };
  if (jpeg) {
    torn.push_back(torn[0]);
    torn.back().push_back(0xFF);
    torn.back().push_back(0xD9);
  }
  for (size_t i = 0; i < torn.size(); ++i) {
    const fs::path copy = folder / ("torn-" + std::to_string(i) + whole.extension().string());
    std::ofstream(copy, std::ios::binary)
        .write(reinterpret_cast<const char*>(torn[i].data()), static_cast<std::streamsize>(torn[i].size()));
    EXPECT_NE(jpeg ? jpegFault(copy) : clipFault(copy), "") << "a torn copy of " << torn[i].size() << " bytes passes";
  }
  EXPECT_EQ(jpeg ? jpegFault(whole) : clipFault(whole), "");
}

// Every picture and clip under a final name, each with what is wrong with it.
std::vector<std::string> tornFinalFiles(const fs::path& device) {
  std::vector<std::string> torn;
  for (const auto& [name, size] : listFiles(device)) {
    if (!isFinalPicture(name)) continue;
    const std::string fault = endsWith(lower(name), ".jpg") ? jpegFault(device / name) : clipFault(device / name);
    if (!fault.empty()) torn.push_back(name + " (" + std::to_string(size) + " bytes): " + fault);
  }
  return torn;
}

// ---- The simulator ------------------------------------------------------------------

// Starts kelo-phone on a device folder with a script; its output goes to log.
pid_t startPhone(const fs::path& device, const fs::path& script, const fs::path& log) {
  const std::string phone = KELO_PHONE, deviceArg = device.string(), scriptArg = script.string();
  std::vector<char*> argv = {const_cast<char*>(phone.c_str()),     const_cast<char*>("--device"),
                             const_cast<char*>(deviceArg.c_str()), const_cast<char*>("--headless"),
                             const_cast<char*>("--mute"),          const_cast<char*>("--script"),
                             const_cast<char*>(scriptArg.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = -1;
  const int error = posix_spawn(&pid, phone.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : -1;
}

// Boots the phone once more with a script that only waits, as the next start
// of the phone after the kill: the boot sweep runs and nothing else writes.
std::string rebootFault(const fs::path& device, const fs::path& host) {
  const fs::path script = host / "boot.txt";
  writeText(script, "wait 100\n");
  const pid_t pid = startPhone(device, script, host / "boot.log");
  if (pid < 0) return "kelo-phone cannot be started";
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return "the boot cannot be waited for";
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "the boot did not end with status 0:\n" + readText(host / "boot.log");
  return {};
}

// ---- Watching the device folder -----------------------------------------------------

enum class Folder { Root, Pictures };

struct Change {
  Folder folder;
  std::string name;
  uint32_t mask;
  Clock::time_point at;
};

// The device's root and picture folder, watched for files made, renamed into
// place and written.
class DeviceWatch {
 public:
  explicit DeviceWatch(const fs::path& device) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    root_ = inotify_add_watch(fd_, device.c_str(), IN_CREATE | IN_MOVED_TO | IN_MODIFY);
    pictures_ =
        inotify_add_watch(fd_, (device / "My Documents" / "My Pictures").c_str(), IN_CREATE | IN_MOVED_TO | IN_MODIFY);
  }
  ~DeviceWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  DeviceWatch(const DeviceWatch&) = delete;
  DeviceWatch& operator=(const DeviceWatch&) = delete;

  bool ok() const { return fd_ >= 0 && root_ >= 0 && pictures_ >= 0; }

  // The next change, waiting at most timeoutMs; nothing when none came.
  std::optional<Change> next(int timeoutMs) {
    if (pending_.empty()) {
      pollfd entry{fd_, POLLIN, 0};
      if (::poll(&entry, 1, timeoutMs) <= 0) return std::nullopt;
      alignas(inotify_event) char buffer[16 * 1024];
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      const auto at = Clock::now();
      for (ssize_t offset = 0; offset < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
        if (event->len > 0 && (event->wd == root_ || event->wd == pictures_))
          pending_.push_back({event->wd == root_ ? Folder::Root : Folder::Pictures, event->name, event->mask, at});
        offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
      if (pending_.empty()) return std::nullopt;
    }
    Change change = pending_.front();
    pending_.erase(pending_.begin());
    return change;
  }

 private:
  int fd_;
  int root_ = -1, pictures_ = -1;
  std::vector<Change> pending_;
};

// ---- The kill points ------------------------------------------------------------------

enum class Kind { Picture, Clip };

// The moment a kill is aimed at: the first change that matches, then a delay.
struct KillPoint {
  std::string name;
  // Whether a change is the moment; the device folder is given for sizes.
  std::function<bool(const Change&, const fs::path& device)> matches;
  microseconds delay{0};
  // The stage a kill there must catch, where the phone dwells in it long enough.
  std::string stage;
};

bool isCreated(const Change& change, Folder folder, std::string_view prefix) {
  return change.folder == folder && (change.mask & (IN_CREATE | IN_MOVED_TO)) && startsWith(change.name, prefix);
}

bool isWritten(const Change& change, Folder folder, std::string_view prefix) {
  return change.folder == folder && (change.mask & IN_MODIFY) && startsWith(change.name, prefix);
}

bool isRenamedInto(const Change& change, std::string_view extension) {
  return change.folder == Folder::Pictures && (change.mask & IN_MOVED_TO) && endsWith(lower(change.name), extension);
}

uintmax_t sizeOf(const fs::path& path) {
  std::error_code error;
  const uintmax_t size = fs::file_size(path, error);
  return error ? 0 : size;
}

fs::path picturesOf(const fs::path& device) {
  return device / "My Documents" / "My Pictures";
}

// What a run without a kill showed of the save.
struct Calibration {
  microseconds window{0};  // from the first temporary to the final name
  uintmax_t finalSize = 0;
};

// The stage a kill caught, from what it left.
std::string stageLeft(Kind kind, const std::map<std::string, uintmax_t>& files) {
  bool temporary = false, final = false, working = false;
  for (const auto& [name, size] : files) {
    temporary = temporary || isTemporary(name);
    final = final || isFinalPicture(name);
    working = working || name == "tem0001.tmp";
  }
  if (kind == Kind::Picture) {
    if (final) return "picture saved";
    return temporary ? "picture being written" : "before the picture";
  }
  if (final) return working ? "clip saved, working file not yet deleted" : "clip saved";
  if (temporary) return "clip being finalised";
  return working ? "clip recording or stopping" : "before the recording";
}

// The temporaries a kill left with their sizes, as "~kelo-still-*.tmp 0 bytes".
std::string temporariesLeft(const std::map<std::string, uintmax_t>& files) {
  std::string text;
  for (const auto& [name, size] : files) {
    if (!isTemporary(name)) continue;
    if (!text.empty()) text += ", ";
    text += withoutTag(fs::path(name).filename().string()) + " " + std::to_string(size) + " bytes";
  }
  return text;
}

struct Outcome {
  std::string stage;
  std::string temporaries;
  bool killed = false;
};

class PhoneKillTest : public ::testing::Test {
 protected:
  // The visit saves, then keeps the phone running until the test makes \end:
  // on the virtual clock a wait of the script's own would end it at once, and a
  // kill aimed past the save would find it gone.
  static std::string script(Kind kind) {
    if (kind == Kind::Picture) {
      return "launch camera\n"
             "wait-until window ClsKeloCamera\n"
             "wait 3000\n"
             "key enter\n"
             "wait-until file \"\\My Documents\\My Pictures\\IMG001.jpg\" timeout 30000\n"
             "wait-until file \\end timeout 600000\n";
    }
    return "reg import video.reg\n"
           "launch camera\n"
           "wait-until window ClsKeloCamera\n"
           "wait 3000\n"
           "key enter\n"
           "wait 8000\n"
           "key enter\n"
           "wait-until file \"\\My Documents\\My Pictures\\MOV001.mp4\" timeout 60000\n"
           "wait-until file \\end timeout 600000\n";
  }

  // One visit in a fresh device folder, killed at the point (or let run to
  // its end without one), then checked, booted again and checked again. Fills
  // calibration from a run without a kill. With missed given, a visit that went
  // past the point before the watcher saw it (and so ended by itself) only sets
  // it; everything it left is checked all the same.
  Outcome runOnce(Kind kind, const KillPoint* point, Calibration* calibration = nullptr, bool* missed = nullptr) {
    Outcome outcome;
    TempDir host;
    const fs::path device = host.path() / "device";
    fs::create_directories(picturesOf(device));
    const fs::path scriptFile = host.path() / "visit.txt";
    writeText(scriptFile, script(kind));
    // An mp4 clip of 320 x 240 with sound.
    writeText(host.path() / "video.reg",
              "Windows Registry Editor Version 5.00\n\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\KELO\\CAMERA]\n"
              "\"Mode\"=dword:00000001\n"
              "\"Video Extension\"=dword:00000000\n"
              "\"Mp4 Size\"=dword:00000000\n"
              "\"Video Sound\"=dword:00000001\n");
    DeviceWatch watch(device);
    EXPECT_TRUE(watch.ok()) << "inotify cannot watch " << device;
    const pid_t pid = startPhone(device, scriptFile, host.path() / "visit.log");
    EXPECT_GT(pid, 0) << "kelo-phone cannot be started";
    if (pid <= 0 || !watch.ok()) return outcome;

    const std::string_view origin = kind == Kind::Picture ? "~kelo-still-" : "~kelo-part-";
    const std::string_view extension = kind == Kind::Picture ? ".jpg" : ".mp4";
    std::optional<Clock::time_point> originAt, finalAt, aimedAt;
    const auto deadline = Clock::now() + kRunDeadline;
    int status = 0;
    bool ended = false;
    while (!aimedAt && Clock::now() < deadline) {
      const auto change = watch.next(20);
      if (!change) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
          ended = true;
          break;
        }
        continue;
      }
      if (!originAt && isCreated(*change, Folder::Pictures, origin)) originAt = change->at;
      if (!finalAt && isRenamedInto(*change, extension)) finalAt = change->at;
      if (point && point->matches(*change, device)) aimedAt = change->at;
      // Saved, and no kill to come: the phone may end.
      if (finalAt && !aimedAt && !fs::exists(device / "end")) writeText(device / "end", "");
    }
    if (aimedAt) {
      const auto killAt = *aimedAt + point->delay;
      while (Clock::now() < killAt) {
      }
      outcome.killed = ::waitpid(pid, &status, WNOHANG) == 0 && ::kill(pid, SIGKILL) == 0;
    } else if (!ended && Clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
    }
    if (!ended) ::waitpid(pid, &status, 0);

    const auto left = listFiles(device);
    outcome.stage = stageLeft(kind, left);
    outcome.temporaries = temporariesLeft(left);
    const std::string log = readText(host.path() / "visit.log");
    if (point && missed && !aimedAt && ended) {
      *missed = true;
    } else if (point) {
      EXPECT_TRUE(aimedAt) << "the point was never reached; the phone left:\n" << describe(left) << log;
      EXPECT_TRUE(outcome.killed && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
          << "the phone was not killed there (it ended by itself)";
      if (!point->stage.empty()) {
        EXPECT_EQ(outcome.stage, point->stage) << "the phone left:\n" << describe(left);
      }
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the visit failed:\n" << log;
      EXPECT_TRUE(originAt && finalAt) << "no temporary or no final name seen; the phone left:\n" << describe(left);
      if (calibration && originAt && finalAt) {
        calibration->window = std::chrono::duration_cast<microseconds>(*finalAt - *originAt);
        for (const auto& [name, size] : left) {
          if (!isFinalPicture(name)) continue;
          calibration->finalSize = size;
          expectTornCopiesFound(device / name, host.path());
        }
      }
    }

    for (const auto& torn : tornFinalFiles(device))
      ADD_FAILURE() << "torn file under a final name after the kill: " << torn << "\nthe phone left:\n"
                    << describe(left);

    const std::string bootFault = rebootFault(device, host.path());
    EXPECT_TRUE(bootFault.empty()) << bootFault;
    const auto booted = listFiles(device);
    for (const auto& [name, size] : booted) {
      if (isTemporary(name))
        ADD_FAILURE() << "stray temporary after the next boot: " << name << " (" << size << " bytes)\nthe kill left:\n"
                      << describe(left);
    }
    for (const auto& [name, size] : left) {
      if (!isFinalPicture(name)) continue;
      const auto kept = booted.find(name);
      EXPECT_TRUE(kept != booted.end() && kept->second == size) << "the boot changed " << name;
    }
    if (!point) {
      int finals = 0;
      for (const auto& [name, size] : booted) finals += isFinalPicture(name) ? 1 : 0;
      EXPECT_EQ(finals, 1) << "a visit without a kill saves one file; the phone left:\n" << describe(booted);
    }
    return outcome;
  }

  // The named points, then delays from the first temporary over the save that
  // the run without a kill measured, and a little past its end.
  void killThroughout(Kind kind) {
    Calibration calibration;
    {
      SCOPED_TRACE("the visit without a kill");
      runOnce(kind, nullptr, &calibration);
    }
    ASSERT_FALSE(HasFailure());

    std::vector<KillPoint> points;
    using Matches = std::function<bool(const Change&, const fs::path&)>;
    auto add = [&points](std::string name, Matches matches, std::string stage = {}, microseconds delay = {}) {
      points.push_back(KillPoint{std::move(name), std::move(matches), delay, std::move(stage)});
    };
    const uintmax_t half = calibration.finalSize / 2;
    if (kind == Kind::Picture) {
      add("picture temporary made",
          [](const Change& c, const fs::path&) { return isCreated(c, Folder::Pictures, "~kelo-still-"); });
      add("picture temporary written",
          [](const Change& c, const fs::path&) { return isWritten(c, Folder::Pictures, ".kelo-still-"); });
      add(
          "picture under its final name", [](const Change& c, const fs::path&) { return isRenamedInto(c, ".jpg"); },
          "picture saved");
    } else {
      add(
          "working clip half grown",
          [half](const Change& c, const fs::path& device) {
            return isWritten(c, Folder::Root, "tem0001.tmp") && sizeOf(device / c.name) >= half;
          },
          "clip recording or stopping");
      add("finaliser's temporary made",
          [](const Change& c, const fs::path&) { return isCreated(c, Folder::Pictures, "~kelo-part-"); });
      add("finaliser's temporary half written", [half](const Change& c, const fs::path& device) {
        return isWritten(c, Folder::Pictures, ".kelo-part-") && sizeOf(picturesOf(device) / c.name) >= half;
      });
      add("clip under its final name", [](const Change& c, const fs::path&) { return isRenamedInto(c, ".mp4"); });
    }
    const std::string origin = kind == Kind::Picture ? "~kelo-still-" : "~kelo-part-";
    constexpr int kSweepSteps = 8;
    for (int step = 1; step <= kSweepSteps; ++step) {
      const microseconds delay = calibration.window * step * 5 / (kSweepSteps * 4);
      add(
          "temporary made + " + std::to_string(delay.count()) + " us",
          [origin](const Change& c, const fs::path&) { return isCreated(c, Folder::Pictures, origin); }, {}, delay);
    }

    std::ostringstream table;
    table << (kind == Kind::Picture ? "picture" : "clip") << " save, " << calibration.window.count()
          << " us from the first temporary to the final name, " << calibration.finalSize << " bytes:\n";
    std::map<std::string, int> stages;
    for (const auto& point : points) {
      SCOPED_TRACE("kill at: " + point.name);
      // A moment that lasts a few milliseconds (the finaliser's temporary at
      // half its size) can go by before the watcher reads its change on a
      // loaded host: the visit is made again, up to kAttempts times.
      constexpr int kAttempts = 4;
      Outcome outcome;
      for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        bool missed = false;
        outcome = runOnce(kind, &point, nullptr, attempt < kAttempts ? &missed : nullptr);
        if (!missed) break;
      }
      table << "  " << point.name << ": " << (outcome.killed ? outcome.stage : "not killed");
      if (!outcome.temporaries.empty()) table << " (" << outcome.temporaries << ")";
      table << "\n";
      if (outcome.killed) ++stages[outcome.stage];
    }
    std::cout << table.str();
    std::string caught;
    for (const auto& [stage, count] : stages) caught += stage + "=" + std::to_string(count) + "; ";
    RecordProperty(kind == Kind::Picture ? "picture_stages_caught" : "clip_stages_caught", caught);
  }
};

TEST_F(PhoneKillTest, KilledWhileSavingAPictureLeavesNoneOrAWholeOne) {
  killThroughout(Kind::Picture);
}

TEST_F(PhoneKillTest, KilledWhileFinalisingAClipLeavesNoneOrAWholeOne) {
  killThroughout(Kind::Clip);
}

}  // namespace
}  // namespace kelo::test
