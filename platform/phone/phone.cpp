#include "phone/phone.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "debug/debug_log.h"
#include "display/display.h"
#include "dshow/components.h"
#include "dshow/mux/clip_sweep.h"
#include "files/file_system.h"
#include "files/host_replace.h"
#include "imaging/imaging_factory.h"
#include "kernel/kernel.h"
#include "modules/module_table.h"
#include "power/device_services.h"
#include "registry/registry.h"

namespace kelo {

namespace fs = std::filesystem;

namespace {

// Copies one file of the image over its target, whole, with its permissions
// and modification time. 0 or the errno.
int installFile(const fs::path& source, const fs::path& target) {
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errno;
  struct stat status{};
  if (::fstat(in, &status) != 0) {
    const int failure = errno;
    ::close(in);
    return failure;
  }
  HostReplacement replacement;
  int failure = replacement.create(target, target.string() + ".install", status.st_mode & 0777);
  char buffer[1 << 16];
  while (failure == 0) {
    const ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) failure = errno;
    if (got <= 0) break;
    failure = replacement.write(std::string_view(buffer, static_cast<size_t>(got)));
  }
  ::close(in);
  const timespec times[2] = {status.st_atim, status.st_mtim};
  if (failure == 0 && ::futimens(replacement.fd(), times) != 0) failure = errno;
  if (failure == 0) failure = replacement.install(Durability::Whole);
  return failure;
}

// Copies the phone image into the device root. A file is replaced when its size or
// modification time differs from the image's, so a rebuilt deliverable reaches
// the phone at its next boot.
bool installImage(const fs::path& image, const fs::path& root, std::string& error) {
  std::error_code ec;
  if (image.empty() || !fs::is_directory(image, ec)) return true;
  for (auto it = fs::recursive_directory_iterator(image, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::path target = root / fs::relative(it->path(), image, ec);
    if (it->is_directory(ec)) {
      fs::create_directories(target, ec);
      continue;
    }
    std::error_code statError;
    const bool same = fs::exists(target, statError) && fs::file_size(target, statError) == it->file_size(ec) &&
                      fs::last_write_time(target, statError) == it->last_write_time(ec);
    if (same) continue;
    // Replace by rename, so a module that is mapped by a running phone keeps its
    // old inode instead of being overwritten in place, and a boot cut short
    // (or a power loss) never leaves a short module behind.
    if (const int failure = installFile(it->path(), target)) {
      error = "cannot install " + target.string() + ": " + std::generic_category().message(failure);
      return false;
    }
  }
  if (ec) error = "cannot read the phone image " + image.string() + ": " + ec.message();
  return !ec;
}

// Empty when a file can be made in the folder, else why not.
std::string probeWritable(const fs::path& folder) {
  std::string name = (folder / ".kelo-probe-XXXXXX").string();
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  ::unlink(name.c_str());
  return {};
}

}  // namespace

Phone::Phone(PhoneConfig config) : config_(std::move(config)) {}

Phone::BootResult Phone::boot(const PhoneConfig& config) {
  BootResult result;
  std::error_code ec;
  if (config.root.empty()) {
    result.error = "no device folder given";
    return result;
  }
  fs::create_directories(config.root, ec);
  if (ec || !fs::is_directory(config.root)) {
    result.error = "cannot create the device folder " + config.root.string() + ": " + ec.message();
    return result;
  }
  std::unique_ptr<Phone> phone(new Phone(config));
  phone->config_.root = fs::absolute(config.root);
  const fs::path root = phone->config_.root;

  if (!installImage(config.imageDir, root, result.error)) return result;

  const fs::path hive = root / kHiveName;
  phone->registry_ = std::make_unique<Registry>(hive);
  if (auto failure = phone->registry_->load()) {
    if (!config.resetRegistry) {
      result.error = hive.string() + ":" + std::to_string(failure->line) + ": " + failure->message +
                     " (the file is left as it is; boot with the registry reset to keep it aside and start over)";
      return result;
    }
    // Never replace an older copy kept aside: the first free name wins.
    fs::path aside = hive.string() + ".broken";
    for (int n = 1; fs::exists(aside, ec); ++n) aside = hive.string() + ".broken-" + std::to_string(n);
    fs::rename(hive, aside, ec);
    if (ec) {
      result.error = "cannot move the unreadable hive aside: " + ec.message();
      return result;
    }
    result.notes.push_back("the unreadable registry " + hive.string() + " (" + failure->message + " on line " +
                           std::to_string(failure->line) + ") was moved to " + aside.string() +
                           "; the phone starts with an empty registry");
    phone->registry_ = std::make_unique<Registry>(hive);
  }
  if (std::string why = probeWritable(root); !why.empty())
    result.notes.push_back("the device folder " + root.string() + " cannot be written (" + why +
                           "): no picture, clip or setting will be kept");

  phone->debug_ = std::make_unique<DebugLog>(root / "debuglog.txt", config.debugToStderr);
  phone->kernel_ = std::make_unique<Kernel>(*phone, config.clock, config.bootTimeUtc);
  phone->display_ = std::make_unique<Display>(*phone);
  phone->files_ = std::make_unique<FileSystem>(root);
  dshow::sweepClipTemporaries(*phone->files_);  // what a process killed while writing a clip or picture left
  phone->modules_ = std::make_unique<ModuleTable>(*phone);
  // The devices (backlight driver, card slot) and their registry values are there
  // before any program looks.
  DeviceServices::of(*phone);
  // The capture components' classes and devices, before any program creates one.
  dshow::registerComponents(*phone);
  imaging::registerImagingFactory(*phone);
  result.phone = std::move(phone);
  return result;
}

void Phone::shutdown() {
  if (shutDown_) return;
  shutDown_ = true;
  if (kernel_) kernel_->shutdown();
  if (modules_) modules_->unloadAll();
  if (registry_ && !registry_->save()) {
    shutdownError_ = "the registry could not be saved: " + registry_->lastSaveError();
    if (debug_) debug_->write("registry: the hive could not be saved at shutdown: " + registry_->lastSaveError());
  }
}

Phone::~Phone() { shutdown(); }

}  // namespace kelo
