// "\Windows\MediaPlayer.exe", the media player: a top-level window of class
// "WMP for Mobile Devices" that plays the clip it is given. Playing holds the
// file open for reading, shared for reading only, so nobody deletes or rewrites
// it meanwhile; after the clip's duration on the phone's clock the player lets
// go of the file and stays on its last frame until it is closed. Every clip is
// probed with FFmpeg (container, codecs, first video frame, duration) and what
// came of it is recorded. A start while it runs hands its clip to the running
// instance and ends, so one window holds the clips of every start.
#include <windows.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "files/file_system.h"
#include "kernel/thread_context.h"
#include "numbered_records.h"
#include "phone/phone.h"
#include "single_instance.h"
#include "standard_programs.h"
#include "strings/unicode.h"

namespace kelo::programs {

namespace {

constexpr char16_t kWindowClass[] = u"WMP for Mobile Devices";
constexpr char16_t kWindowTitle[] = u"Windows Media";
constexpr char16_t kInstanceMutex[] = u"MediaPlayerInstance";
// Marks the WM_COPYDATA that hands a later start's command line to the running instance.
constexpr ULONG_PTR kForwardCommandLine = 0x574D5046;
constexpr UINT_PTR kPlayingTimer = 1;
// A clip starts with a picture that decodes on its own: a file that yields none
// within this many packets does not play.
constexpr int kMaxPacketsForFirstFrame = 300;
// The demuxers of the clips the phone records. Anything else (a playlist that
// names other files or hosts, say) is refused before it reads a byte.
constexpr char kClipFormats[] = "mov,mp4,m4a,3gp,3g2,mj2";

struct ClipInfo {
  std::string container;
  std::string video;  // "codec WIDTHxHEIGHT"
  std::string audio;  // "codec RATE Hz", or "none"
  std::optional<int64_t> durationMs;
};

struct FormatCloser {
  void operator()(AVFormatContext* format) const { avformat_close_input(&format); }
};
struct CodecCloser {
  void operator()(AVCodecContext* codec) const { avcodec_free_context(&codec); }
};
struct PacketFreer {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFreer {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};

std::string averror(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// "3gp" or "mp4" from the file's brand; the demuxer's name for anything else.
std::string containerName(const AVFormatContext& format) {
  const AVDictionaryEntry* brand = av_dict_get(format.metadata, "major_brand", nullptr, 0);
  if (!brand) return format.iformat->name;
  const std::string value = brand->value;
  return value.starts_with("3g") ? "3gp" : "mp4";
}

// Decodes the first picture of the video stream: a clip that has none does not play.
std::optional<std::string> decodeFirstFrame(AVFormatContext& format, int stream, const AVCodec& decoder) {
  std::unique_ptr<AVCodecContext, CodecCloser> codec(avcodec_alloc_context3(&decoder));
  std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
  std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
  if (!codec || !packet || !frame) return "out of memory";
  if (int code = avcodec_parameters_to_context(codec.get(), format.streams[stream]->codecpar); code < 0) {
    return "video decoder: " + averror(code);
  }
  if (int code = avcodec_open2(codec.get(), &decoder, nullptr); code < 0) return "video decoder: " + averror(code);
  bool flushing = false;
  for (int packets = 0; packets < kMaxPacketsForFirstFrame; ++packets) {
    if (!flushing) {
      const int read = av_read_frame(&format, packet.get());
      if (read < 0) {
        flushing = true;
        avcodec_send_packet(codec.get(), nullptr);
      } else if (packet->stream_index != stream) {
        av_packet_unref(packet.get());
        continue;
      } else {
        const int sent = avcodec_send_packet(codec.get(), packet.get());
        av_packet_unref(packet.get());
        if (sent < 0 && sent != AVERROR(EAGAIN)) return "video frame: " + averror(sent);
      }
    }
    const int received = avcodec_receive_frame(codec.get(), frame.get());
    if (received == 0) return std::nullopt;
    if (received == AVERROR_EOF) break;
    if (received != AVERROR(EAGAIN)) return "video frame: " + averror(received);
  }
  return "no video frame decodes";
}

// What the clip is, or why it does not play.
std::variant<ClipInfo, std::string> probeClip(const std::filesystem::path& host) {
  AVDictionary* options = nullptr;
  av_dict_set(&options, "format_whitelist", kClipFormats, 0);
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  AVFormatContext* opened = nullptr;
  const int code = avformat_open_input(&opened, host.c_str(), nullptr, &options);
  av_dict_free(&options);
  if (code < 0) return "not a clip: " + averror(code);
  std::unique_ptr<AVFormatContext, FormatCloser> format(opened);
  if (int found = avformat_find_stream_info(format.get(), nullptr); found < 0) return "no streams: " + averror(found);

  const AVCodec* videoDecoder = nullptr;
  const int video = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &videoDecoder, 0);
  if (video < 0) return video == AVERROR_DECODER_NOT_FOUND ? "no decoder for its video" : "no video stream";
  const AVCodecParameters& picture = *format->streams[video]->codecpar;
  ClipInfo info;
  info.container = containerName(*format);
  info.video = std::string(avcodec_get_name(picture.codec_id)) + " " + std::to_string(picture.width) + "x" +
               std::to_string(picture.height);
  const int audio = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, video, nullptr, 0);
  if (audio >= 0) {
    const AVCodecParameters& sound = *format->streams[audio]->codecpar;
    info.audio = std::string(avcodec_get_name(sound.codec_id)) + " " + std::to_string(sound.sample_rate) + " Hz";
  } else {
    info.audio = "none";
  }
  if (format->duration != AV_NOPTS_VALUE && format->duration >= 0) {
    info.durationMs = (format->duration + 500) / 1000;  // AV_TIME_BASE is microseconds
  }
  if (auto failure = decodeFirstFrame(*format, video, *videoDecoder)) return *failure;
  return info;
}

// The clip a command line names: its first word when it is quoted, else the
// whole line (a path with blanks, as the phone's programs pass paths).
std::u16string clipOf(std::u16string_view commandLine) {
  const size_t first = commandLine.find_first_not_of(u" \t");
  if (first == std::u16string_view::npos) return {};
  if (commandLine[first] == u'"') {
    const auto words = commandWords(commandLine);
    return words.empty() ? std::u16string() : words.front();
  }
  const size_t last = commandLine.find_last_not_of(u" \t");
  return std::u16string(commandLine.substr(first, last - first + 1));
}

class Player {
 public:
  Player() = default;
  ~Player() { release(nullptr); }
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // Lets go of the clip being played (if any) and plays the one the command
  // line names.
  void play(HWND window, std::u16string_view commandLine, const char* instance) {
    release(window);
    const std::u16string clip = clipOf(commandLine);
    std::string record = std::string("instance: ") + instance + "\nclip: " + toUtf8(clip) + "\n";
    const std::optional<DWORD> holdMs = open(clip, record);
    writeNumberedRecord(kMediaPlayerPlays, record);
    if (!holdMs) return;
    // Playing ends when the timer fires; a clip without a duration is done at once.
    if (*holdMs == 0 || !window || !SetTimer(window, kPlayingTimer, *holdMs, nullptr)) release(window);
  }

  // Ends playing: the file is closed and may be deleted again.
  void release(HWND window) {
    if (window) KillTimer(window, kPlayingTimer);
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
  }

 private:
  // Opens and probes the clip, adding what came of it to the record; how long
  // it plays when it does.
  std::optional<DWORD> open(const std::u16string& clip, std::string& record) {
    if (clip.empty()) {
      record += "result: no clip\n";
      return std::nullopt;
    }
    HANDLE file = CreateFileW(clip.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
      record += std::string("result: ") + (missing ? "missing" : "cannot open") + " (error " + std::to_string(error) +
                ")\n";
      return std::nullopt;
    }
    record += "size: " + std::to_string(GetFileSize(file, nullptr)) + "\n";
    Phone* phone = currentPhone();
    const auto host = phone ? phone->files().hostPathOfExisting(clip) : FileResult<std::filesystem::path>(FileError{
                                                                             ERROR_INVALID_HANDLE});
    if (!host) {
      record += "result: unplayable (no file to read, error " + std::to_string(host.error()) + ")\n";
      CloseHandle(file);
      return std::nullopt;
    }
    auto probed = probeClip(*host);
    if (auto* failure = std::get_if<std::string>(&probed)) {
      record += "result: unplayable (" + *failure + ")\n";
      CloseHandle(file);
      return std::nullopt;
    }
    const ClipInfo& info = std::get<ClipInfo>(probed);
    record += "container: " + info.container + "\nvideo: " + info.video + "\naudio: " + info.audio + "\nduration: " +
              (info.durationMs ? std::to_string(*info.durationMs) + " ms" : std::string("unknown")) +
              "\nresult: played\n";
    file_ = file;
    return static_cast<DWORD>(info.durationMs.value_or(0));
  }

  HANDLE file_ = INVALID_HANDLE_VALUE;
};

Player* playerOf(HWND window) { return reinterpret_cast<Player*>(GetWindowLongW(window, GWL_USERDATA)); }

LRESULT CALLBACK playerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      SetWindowLongW(window, GWL_USERDATA,
                     reinterpret_cast<LONG_PTR>(reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams));
      return 0;
    case WM_COPYDATA: {
      const std::optional<std::u16string> line = handedCommandLine(kForwardCommandLine, lParam);
      if (!line) return FALSE;
      if (Player* player = playerOf(window)) player->play(window, *line, "running");
      SetForegroundWindow(window);
      return TRUE;
    }
    case WM_TIMER:
      if (wParam != kPlayingTimer) break;
      if (Player* player = playerOf(window)) player->release(window);
      return 0;
    case WM_CLOSE:
      // Closed before the window goes, so that a caller's SendMessage returns
      // with the file free.
      if (Player* player = playerOf(window)) player->release(window);
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int mediaPlayerMain(const std::u16string& commandLine) {
  int exitCode = 0;
  const InstanceRules rules{u"MediaPlayer.exe", kInstanceMutex, kWindowClass, kWindowTitle, kForwardCommandLine};
  const auto held = claimInstance(rules, commandLine, exitCode);
  if (!held) return exitCode;

  HINSTANCE module = GetModuleHandleW(nullptr);
  WNDCLASSW wc{};
  wc.lpfnWndProc = playerProc;
  wc.hInstance = module;
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  wc.lpszClassName = kWindowClass;
  RegisterClassW(&wc);
  Player player;
  HWND window = CreateWindowExW(0, kWindowClass, kWindowTitle, WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr, module,
                                &player);
  if (!window) {
    UnregisterClassW(kWindowClass, module);
    return 1;
  }
  player.play(window, commandLine, "new");
  SetForegroundWindow(window);
  runMessageLoop();
  UnregisterClassW(kWindowClass, module);
  return 0;
}

}  // namespace kelo::programs
