// The fixture of the capture engine's tests: a phone with the resource library,
// the fake capture components, a window that collects what the engine posts, and
// helpers to read the phone's files and debug output.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "cam.h"
#include "audio/audio_service.h"
#include "cam_fakes.h"
#include "debug/debug_log.h"
#include "dshow/device_list.h"
#include "files/file_system.h"
#include "globals.h"
#include "helpers.h"
#include "support/temp_phone.h"

namespace kelo::test::cam {

inline LRESULT CALLBACK QuietWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

struct Posted {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  bool operator==(const Posted&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Posted& posted) {
  return out << "{" << posted.message << ", " << posted.wParam << ", " << static_cast<long long>(posted.lParam)
             << "}";
}

class CamTest : public ::testing::Test {
 protected:
  explicit CamTest(bool fakes = true) {
    if (fakes) RegisterFakes(phone_.phone(), world_);
    // The camera driver the capture filter is given; the real camera area may
    // have listed it at boot already.
    dshow::registerDevice(phone_.phone(), {DEVCLASS_CAMERA_GUID, u"CAM1:", u"$device\\CAM1", u"", u""});
    CoInitializeEx(nullptr, 0);
    resources_ = LoadLibraryW(u"KeloCameraRs.dll");
    deviceVariant = 1;
    launchMode = 0;
    launchText[0] = 0;
    launchRecord = {};
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = QuietWindowProc;
    windowClass.lpszClassName = u"CamTestWindow";
    RegisterClassW(&windowClass);
    window_ = CreateWindowExW(0, u"CamTestWindow", u"", WS_POPUP, 0, 0, 240, 320, nullptr, nullptr, nullptr, nullptr);
  }
  ~CamTest() override {
    cam_.reset();
    DestroyWindow(window_);
    FreeLibrary(resources_);
    CoUninitialize();
  }

  // A fresh engine, initialised; fails the test when Init fails.
  CCam& init() {
    cam_ = std::make_unique<CCam>();
    EXPECT_EQ(cam_->Init(resources_, resources_, window_), S_OK);
    return *cam_;
  }
  // An engine with graph `mode` built and running.
  CCam& running(UINT mode) {
    CCam& cam = init();
    EXPECT_EQ(cam.BuildGraph(mode, window_), S_OK);
    EXPECT_EQ(cam.RunGraph(), S_OK);
    return cam;
  }

  // The messages posted to the window since the last call (WM_PAINT and timers
  // left out).
  std::vector<Posted> posted() {
    std::vector<Posted> out;
    MSG message;
    while (PeekMessageW(&message, window_, 0, 0, PM_REMOVE)) {
      if (message.message == WM_PAINT || message.message == WM_TIMER) continue;
      out.push_back({message.message, message.wParam, message.lParam});
    }
    return out;
  }

  // Creates a file on the phone holding `bytes` bytes.
  void writeFile(const WCHAR* path, size_t bytes) {
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    std::vector<char> data(bytes, 'x');
    DWORD written = 0;
    if (bytes) WriteFile(file, data.data(), static_cast<DWORD>(bytes), &written, nullptr);
    CloseHandle(file);
  }
  // A short silent PCM sound (mono, 16 bits, 8000 Hz, 0.1 s).
  void writeWave(const WCHAR* path) {
    const uint32_t dataBytes = 1600;
    std::vector<uint8_t> wave;
    auto put32 = [&](uint32_t value) {
      for (int i = 0; i < 4; ++i) wave.push_back(static_cast<uint8_t>(value >> (8 * i)));
    };
    auto put16 = [&](uint16_t value) {
      wave.push_back(static_cast<uint8_t>(value));
      wave.push_back(static_cast<uint8_t>(value >> 8));
    };
    auto tag = [&](const char* text) {
      for (int i = 0; i < 4; ++i) wave.push_back(static_cast<uint8_t>(text[i]));
    };
    tag("RIFF");
    put32(36 + dataBytes);
    tag("WAVE");
    tag("fmt ");
    put32(16);
    put16(1);
    put16(1);
    put32(8000);
    put32(16000);
    put16(2);
    put16(16);
    tag("data");
    put32(dataBytes);
    wave.resize(wave.size() + dataBytes, 0);
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, wave.data(), static_cast<DWORD>(wave.size()), &written, nullptr);
    CloseHandle(file);
  }
  // The sounds played with this path, in order.
  std::vector<SoundPlay> plays(const std::u16string& path) {
    std::vector<SoundPlay> out;
    for (const SoundPlay& play : AudioService::of(phone_.phone()).plays())
      if (play.path == path) out.push_back(play);
    return out;
  }
  bool exists(const WCHAR* path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

  // Waits (on the phone's clock) for the shot thread to end.
  void waitForShot() {
    ASSERT_NE(cam_->stillThread, nullptr);
    ASSERT_EQ(WaitForSingleObject(cam_->stillThread, INFINITE), WAIT_OBJECT_0);
  }

  size_t debugLines(const std::string& text) {
    size_t count = 0;
    for (const std::string& line : phone_.phone().debug().snapshot())
      if (line.find(text) != std::string::npos) ++count;
    return count;
  }

  FileSystem& files() { return phone_.phone().files(); }

  TempPhone phone_{{.installImage = true}};
  World world_;
  HINSTANCE resources_ = nullptr;
  HWND window_ = nullptr;
  std::unique_ptr<CCam> cam_;
};

}  // namespace kelo::test::cam
