// Shutter latency on the photo page, on the real clock: from the centre key's
// WM_KEYDOWN reaching the camera's window to the window getting 1040 (1,1), the
// end of the picture's trigger sequence with its file written. One visit of
// \Windows\Camera.exe (launch mode 0) per picture size on layout B without the
// review page (bPreview 0); between shots the camera is left to report 1133 and
// to show preview frames again, so every shot is a fresh press.
//
// The camera is watched from outside: a host thread attached to its process
// subclasses its window, and the subclass stamps messages on the host's steady
// clock before the camera's own procedure sees them. The time column is the mean
// per shot (manual time); the counters give the median and the spread.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "display/display.h"
#include "display/panel.h"
#include "kernel/kernel.h"
#include "registry/registry.h"
#include "script_harness.h"

namespace {

using kelo::sim::test::ScriptedPhone;
using kelo::sim::test::ScriptedPhoneOptions;
using Clock = std::chrono::steady_clock;

constexpr UINT kMsgShot = WM_USER + 16;            // 1040: (0,0) before a picture, (1,1) after
constexpr UINT kMsgPicturesDone = WM_USER + 109;   // 1133: (count, result) at a shot's end
constexpr auto kShotTimeout = std::chrono::seconds(30);
constexpr auto kPreviewTimeout = std::chrono::seconds(20);
constexpr int kShotsPerSize = 25;

// What the subclass saw. One camera window is watched at a time; the procedure
// has no context of its own, so this is global.
struct Marks {
  std::mutex mutex;
  std::condition_variable changed;
  WNDPROC original = nullptr;
  bool armed = false;  // the next centre key-down is the press being timed
  std::optional<Clock::time_point> pressed;
  std::optional<Clock::time_point> written;
  int shotsDone = 0;
  WPARAM lastCount = 0;
  LPARAM lastResult = 0;
};
Marks marks;

LRESULT CALLBACK WatchCamera(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const Clock::time_point now = Clock::now();
  WNDPROC original;
  {
    std::lock_guard lock(marks.mutex);
    original = marks.original;
    if (message == WM_KEYDOWN && wParam == VK_RETURN && marks.armed) {
      marks.armed = false;
      marks.pressed = now;
    } else if (message == kMsgShot && wParam == 1 && lParam == 1 && marks.pressed && !marks.written) {
      marks.written = now;
    }
  }
  const LRESULT result = CallWindowProcW(original, window, message, wParam, lParam);
  if (message == kMsgPicturesDone) {
    // After the camera's handler: the graph has been built and run again.
    std::lock_guard lock(marks.mutex);
    ++marks.shotsDone;
    marks.lastCount = wParam;
    marks.lastResult = lParam;
    marks.changed.notify_all();
  }
  return result;
}

struct Size {
  int rezolution;  // the camera's "Rezolution" setting
  int width, height;
  const char* label;
};
constexpr Size kSizes[] = {
    {1, 1600, 1200, "1600x1200"}, {2, 1280, 960, "1280x960"}, {3, 640, 480, "640x480"}, {4, 320, 240, "320x240"}};

// A phone on the real clock with the camera on its photo page, previewing, its
// window subclassed by WatchCamera.
class CameraVisit {
 public:
  explicit CameraVisit(int rezolution) : phone_(options()) {
    auto& registry = phone_.phone().registry();
    const char16_t* key = u"SOFTWARE\\KELO\\CAMERA";
    if (!registry.setDword(kelo::RegistryRoot::LocalMachine, key, u"Rezolution", static_cast<uint32_t>(rezolution)) ||
        !registry.setDword(kelo::RegistryRoot::LocalMachine, key, u"bPreview", 0)) {
      error_ = "cannot write the camera's settings";
      return;
    }
    {
      std::lock_guard lock(marks.mutex);
      marks.original = nullptr;
      marks.armed = false;
      marks.pressed.reset();
      marks.written.reset();
      marks.shotsDone = 0;
    }
    const auto run = phone_.run("launch camera\nwait-until window ClsKeloCamera\n");
    if (run.status != kelo::sim::kScriptDone) {
      error_ = "the camera did not start: " + run.errorText();
      return;
    }
    if (!subclass()) return;
    if (!waitForPreview()) {
      error_ = "the camera shows no preview";
      return;
    }
    // Let the start-up settle (first frames, idle timer, GPS) before the first shot.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ready_ = true;
  }

  bool ready() const { return ready_; }
  const std::string& error() const { return error_; }

  // Empty when the pictures folder holds `count` JPEG files of width x height.
  std::string checkPictures(size_t count, int width, int height) const {
    const std::filesystem::path folder = phone_.root() / "My Documents" / "My Pictures";
    std::error_code ec;
    size_t found = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
      if (entry.path().extension() != ".jpg") continue;
      ++found;
      std::ifstream in(entry.path(), std::ios::binary);
      std::vector<unsigned char> jpeg{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      int w = 0, h = 0, subsampling = 0, colourspace = 0;
      tjhandle decoder = tjInitDecompress();
      const int failed = tjDecompressHeader3(decoder, jpeg.data(), static_cast<unsigned long>(jpeg.size()), &w, &h,
                                             &subsampling, &colourspace);
      tjDestroy(decoder);
      if (failed || w != width || h != height)
        return entry.path().filename().string() + " is not a " + std::to_string(width) + "x" +
               std::to_string(height) + " JPEG";
    }
    if (found != count) return std::to_string(found) + " pictures for " + std::to_string(count) + " shots";
    return {};
  }

  // One press of the centre key; the time from its key-down reaching the
  // window to 1040 (1,1), or nothing with error() set.
  std::optional<Clock::duration> shoot() {
    int doneBefore;
    {
      std::lock_guard lock(marks.mutex);
      marks.armed = true;
      marks.pressed.reset();
      marks.written.reset();
      doneBefore = marks.shotsDone;
    }
    const auto run = phone_.run("key enter\n");
    if (run.status != kelo::sim::kScriptDone) {
      error_ = "the key was not pressed: " + run.errorText();
      return std::nullopt;
    }
    std::optional<Clock::duration> latency;
    {
      std::unique_lock lock(marks.mutex);
      if (!marks.changed.wait_for(lock, kShotTimeout, [&] { return marks.shotsDone > doneBefore; })) {
        error_ = "no 1133 within 30 s of the press";
        return std::nullopt;
      }
      if (marks.lastCount != 1 || marks.lastResult != S_OK) {
        error_ = "the shot failed: 1133 (" + std::to_string(marks.lastCount) + ", " +
                 std::to_string(static_cast<long>(marks.lastResult)) + ")";
        return std::nullopt;
      }
      if (!marks.pressed || !marks.written) {
        error_ = marks.pressed ? "no 1040 (1,1) before 1133" : "the key-down never reached the camera's window";
        return std::nullopt;
      }
      latency = *marks.written - *marks.pressed;
    }
    if (!waitForPreview()) {
      error_ = "the preview did not come back after the shot";
      return std::nullopt;
    }
    return latency;
  }

 private:
  static ScriptedPhoneOptions options() {
    ScriptedPhoneOptions options;
    options.installImage = true;
    options.model = u"Gannet";
    options.clock = kelo::ClockMode::Real;
    return options;
  }

  // The window belongs to the camera's process, and only a thread of that
  // process may subclass it: a host thread joins the process for the call.
  bool subclass() {
    HWND window = nullptr;
    DWORD processId = 0;
    phone_.onPhoneThread([&] {
      window = FindWindowW(u"ClsKeloCamera", nullptr);
      if (window) GetWindowThreadProcessId(window, &processId);
    });
    if (!window || !processId) {
      error_ = "no camera window";
      return false;
    }
    DWORD failure = 0;
    std::thread joiner([&] {
      auto attachment = phone_.phone().kernel().attachCurrentThread(processId);
      if (!attachment) {
        failure = ERROR_INVALID_PARAMETER;
        return;
      }
      std::lock_guard lock(marks.mutex);
      marks.original = reinterpret_cast<WNDPROC>(
          SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WatchCamera)));
      if (!marks.original) failure = GetLastError();
    });
    joiner.join();
    if (failure) {
      error_ = "cannot subclass the camera's window (error " + std::to_string(failure) + ")";
      return false;
    }
    return true;
  }

  // Frames reach the panel's video layer again: the preview runs.
  bool waitForPreview() {
    kelo::Panel& panel = phone_.phone().display().panel();
    const uint64_t start = panel.videoLayer().version();
    const auto deadline = Clock::now() + kPreviewTimeout;
    while (Clock::now() < deadline) {
      if (panel.videoRect() && panel.videoLayer().version() >= start + 3) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  ScriptedPhone phone_;
  std::string error_;
  bool ready_ = false;
};

double quantile(std::vector<double> values, double q) {
  std::sort(values.begin(), values.end());
  const double at = q * static_cast<double>(values.size() - 1);
  const auto low = static_cast<size_t>(at);
  const size_t high = std::min(low + 1, values.size() - 1);
  return values[low] + (values[high] - values[low]) * (at - static_cast<double>(low));
}

void BM_ShutterLatency(benchmark::State& state) {
  const Size& size = kSizes[state.range(0)];
  state.SetLabel(size.label);
  CameraVisit visit(size.rezolution);
  if (!visit.ready()) return state.SkipWithError(visit.error().c_str());
  std::vector<double> milliseconds;
  for (auto _ : state) {
    const auto latency = visit.shoot();
    if (!latency) return state.SkipWithError(visit.error().c_str());
    const double seconds = std::chrono::duration<double>(*latency).count();
    state.SetIterationTime(seconds);
    milliseconds.push_back(seconds * 1000.0);
  }
  if (milliseconds.empty()) return;
  if (const std::string wrong = visit.checkPictures(milliseconds.size(), size.width, size.height); !wrong.empty())
    return state.SkipWithError(wrong.c_str());
  state.counters["median_ms"] = quantile(milliseconds, 0.5);
  state.counters["p10_ms"] = quantile(milliseconds, 0.1);
  state.counters["p90_ms"] = quantile(milliseconds, 0.9);
  state.counters["min_ms"] = quantile(milliseconds, 0.0);
  state.counters["max_ms"] = quantile(milliseconds, 1.0);
}
BENCHMARK(BM_ShutterLatency)
    ->DenseRange(0, static_cast<int>(std::size(kSizes)) - 1)
    ->Iterations(kShotsPerSize)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
