// kelo-demo: what `make run` shows until the phone simulator exists. It boots a
// phone from a device folder, loads the camera's libraries the way the phone does,
// runs the camera's settings store against the phone's registry and prints what
// it finds.
#include <windows.h>

#include <cstdio>
#include <string>

#include "cam.h"
#include "globals.h"
#include "helpers.h"
#include "kernel/kernel.h"
#include "phone/phone.h"
#include "registry/registry.h"
#include "strings/unicode.h"

namespace {

std::string narrow(const std::u16string& text) {
  return kelo::toUtf8(text);
}

// Runs on a thread already attached to a phone process, since the library, registry and clock
// calls here act on that phone. Returns the program's exit code, 1 as soon as a library or the
// settings fail to load.
int demo() {
  WCHAR path[MAX_PATH];
  HINSTANCE snapcore = LoadLibraryW(u"Snapcore.dll");
  if (!snapcore) {
    std::printf("Snapcore.dll did not load (error %u)\n", GetLastError());
    return 1;
  }
  GetModuleFileNameW(snapcore, path, MAX_PATH);
  std::printf("loaded %s\n", narrow(path).c_str());

  HINSTANCE resources = LoadLibraryW(u"KeloCameraRs.dll");
  if (!resources) {
    std::printf("KeloCameraRs.dll did not load (error %u)\n", GetLastError());
    return 1;
  }
  std::printf("window title (text 2211): \"%s\"\n", narrow(LoadText(resources, 2211, nullptr)).c_str());

  deviceVariant = 1;
  CCam cam;
  cam.resources = resources;
  if (FAILED(cam.LoadSettings())) {
    std::printf("the settings could not be loaded\n");
    return 1;
  }
  std::printf("settings: picture size %d, quality %d, next picture %s%03d.jpg, card folder \"%s\"\n", cam.Rezolution,
              cam.Quality, narrow(cam.PrefixCamera).c_str(), cam.NumberCamera, narrow(cam.cardFolder).c_str());
  // Keeps the number within the three digits of the file name: 5 becomes 6, 998 becomes 999, and
  // 999 wraps to 1, so 0 is not produced.
  cam.NumberCamera = cam.NumberCamera % 999 + 1;
  cam.SaveSettings();

  const DWORD before = GetTickCount();
  Sleep(300000);
  std::printf("virtual clock: Sleep(300000) took the phone from %u ms to %u ms at once\n", before, GetTickCount());

  FreeLibrary(resources);
  FreeLibrary(snapcore);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kelo-demo DEVICE-FOLDER\n");
    return 2;
  }
  kelo::PhoneConfig config;
  config.root = argv[1];
  config.imageDir = KELO_PHONE_IMAGE_DIR;
  auto booted = kelo::Phone::boot(config);
  if (!booted.phone) {
    std::fprintf(stderr, "kelo-demo: %s\n", booted.error.c_str());
    return 1;
  }
  kelo::Phone& phone = *booted.phone;
  // The inner block ends the attachment before phone.shutdown(), which must find no thread of the
  // phone still attached. The result is declared outside so that it survives the block.
  int result;
  {
    auto process = phone.kernel().createProcess(u"\\Windows\\kelodemo.exe", u"");
    auto attachment = phone.kernel().attachCurrentThread(process.id);
    CloseHandle(process.handle);
    result = demo();
  }
  phone.shutdown();
  // Read after the shutdown, so the text includes the picture number that demo() advanced and
  // saved. The phone object still exists here, which keeps its registry readable. This part also
  // runs when demo() failed, and the exit code still reports that failure.
  const auto text =
      phone.registry().exportText(kelo::Registry::parseKeyName("HKEY_LOCAL_MACHINE\\SOFTWARE\\KELO\\CAMERA"));
  std::printf("the camera's settings as saved in %s:\n\n%s\n", (phone.config().root / kelo::Phone::kHiveName).c_str(),
              text ? text->c_str() : "(none)");
  return result;
}
