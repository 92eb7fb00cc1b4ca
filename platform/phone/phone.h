// One simulated phone: its kernel (clock, handles, threads, processes), registry,
// file system, debug output and modules. Everything a phone holds lives in this
// object, so two phones can run side by side in one host process.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kernel/clock.h"

namespace kelo {

class Kernel;
class Display;
class Registry;
class FileSystem;
class DebugLog;
class ModuleTable;

struct PhoneConfig {
  std::filesystem::path root;  // the device root: "\" on the phone
  ClockMode clock = ClockMode::Virtual;
  // UTC time of boot as a FILETIME value (100 ns since 1601); 0 takes the host's
  // time in real mode and kDefaultVirtualStart in virtual mode.
  int64_t bootTimeUtc = 0;
  std::u16string model = u"Gannet";  // the OEM information string
  // Local time = UTC - bias, in minutes (the platform's sign convention).
  int timeZoneBiasMinutes = 0;
  bool debugToStderr = false;
  // A hive that cannot be parsed stops the boot; with this set it is moved aside
  // (to registry.reg.broken) and the phone starts with an empty registry.
  bool resetRegistry = false;
  // Phone folder into which the phone image is installed (empty: none).
  std::filesystem::path imageDir;
};

class Phone {
 public:
  struct BootResult {
    std::unique_ptr<Phone> phone;
    std::string error;  // set when phone is null
    // What a booted phone's user should hear of: a hive moved aside, a device
    // folder that cannot be written.
    std::vector<std::string> notes;
  };
  static BootResult boot(const PhoneConfig& config);

  ~Phone();
  Phone(const Phone&) = delete;
  Phone& operator=(const Phone&) = delete;

  const PhoneConfig& config() const { return config_; }
  Kernel& kernel() { return *kernel_; }
  Registry& registry() { return *registry_; }
  FileSystem& files() { return *files_; }
  DebugLog& debug() { return *debug_; }
  ModuleTable& modules() { return *modules_; }
  Display& display() { return *display_; }

  // Stops the phone's threads, unloads its modules and then saves what must
  // survive (the registry), so nothing written during the shutdown is lost. Called
  // by the destructor too; calling it twice does nothing more.
  void shutdown();
  // Why the shutdown could not keep what must survive (the registry), or empty.
  const std::string& shutdownError() const { return shutdownError_; }

  static constexpr const char* kHiveName = "registry.reg";

 private:
  explicit Phone(PhoneConfig config);

  PhoneConfig config_;
  std::unique_ptr<DebugLog> debug_;
  // The display goes after the kernel, whose threads and DCs draw into it.
  std::unique_ptr<Display> display_;
  std::unique_ptr<Kernel> kernel_;
  std::unique_ptr<Registry> registry_;
  std::unique_ptr<FileSystem> files_;
  std::unique_ptr<ModuleTable> modules_;
  bool shutDown_ = false;
  std::string shutdownError_;
};

}  // namespace kelo
