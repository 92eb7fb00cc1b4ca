#include "modules/module_table.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "debug/debug_log.h"
#include "files/file_system.h"
#include "kernel/thread.h"
#include "kernel/thread_context.h"
#include "libloaderapi.h"
#include "modules/module_path.h"
#include "modules/resource_format.h"
#include "modules/resource_set.h"
#include "phone/phone.h"
#include "strings/unicode.h"
#include "winerror.h"

namespace kelo {

namespace {

// Handle value layout: bit 62 tags a module handle (kernel handles never set it),
// bits 48..61 the phone's serial, bits 32..47 the slot's generation, bits 16..31
// the slot index + 1. The low 16 bits stay clear, as a module's base address on
// the phone is 64 KiB aligned.
constexpr uint64_t kModuleTag = uint64_t{1} << 62;
constexpr uint64_t kSerialMask = (uint64_t{1} << 14) - 1;
constexpr uint64_t kFieldMask = 0xFFFF;

std::atomic<uint32_t> nextSerial{1};

using ResourceExport = const unsigned char* (*)(size_t*);

// A non-null reserved argument tells DllMain that the process is ending rather
// than the module being freed.
int processEndingMarker;

HINSTANCE makeHandle(uint32_t serial, uint32_t generation, uint32_t index) {
  const uint64_t value = kModuleTag | ((serial & kSerialMask) << 48) | ((generation & kFieldMask) << 32) |
                         (((index + 1) & kFieldMask) << 16);
  return reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(value));
}

struct DecodedHandle {
  uint32_t serial, generation, index;
};

std::optional<DecodedHandle> decodeHandle(HINSTANCE handle) {
  const auto value = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle));
  if ((value >> 62) != 1 || (value & kFieldMask) != 0) return std::nullopt;
  const auto slot = static_cast<uint32_t>((value >> 16) & kFieldMask);
  if (slot == 0) return std::nullopt;
  return DecodedHandle{static_cast<uint32_t>((value >> 48) & kSerialMask),
                       static_cast<uint32_t>((value >> 32) & kFieldMask), slot - 1};
}

std::u16string_view baseName(std::u16string_view path) {
  const size_t slash = path.rfind(u'\\');
  return slash == std::u16string_view::npos ? path : path.substr(slash + 1);
}

// A last name without an extension gets ".dll"; a final dot says "no extension"
// and is dropped.
std::u16string withDefaultExtension(std::u16string_view name) {
  std::u16string text(name);
  const auto last = baseName(text);
  if (!last.empty() && last.back() == u'.') {
    text.pop_back();
  } else if (last.find(u'.') == std::u16string_view::npos) {
    text += u".dll";
  }
  return text;
}

// Why the file cannot be handed to the host's loader, or empty. The loader maps
// a module's segments as its headers give them, so a short file (a truncated
// copy) would fault on first touch instead of failing: every header and
// segment must lie within the file.
std::string moduleFault(const std::string& host) {
  const int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::strerror(errno);
  struct stat status{};
  Elf64_Ehdr header{};
  std::string fault;
  const bool read = ::fstat(fd, &status) == 0 && ::pread(fd, &header, sizeof header, 0) == sizeof header;
  const auto size = static_cast<uint64_t>(status.st_size);
  auto within = [&](uint64_t offset, uint64_t length) { return offset <= size && length <= size - offset; };
  if (!S_ISREG(status.st_mode)) {
    fault = "not a regular file";
  } else if (!read || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) {
    fault = "not a module";
  } else if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_phentsize != sizeof(Elf64_Phdr)) {
    fault = "not a module for this host";
  } else if (!within(header.e_phoff, uint64_t{header.e_phnum} * sizeof(Elf64_Phdr)) ||
             (header.e_shoff != 0 && !within(header.e_shoff, uint64_t{header.e_shnum} * header.e_shentsize))) {
    fault = "damaged: its headers end beyond its " + std::to_string(size) + " bytes (a truncated copy?)";
  } else {
    for (uint16_t i = 0; i < header.e_phnum && fault.empty(); ++i) {
      Elf64_Phdr segment{};
      if (::pread(fd, &segment, sizeof segment, static_cast<off_t>(header.e_phoff + i * sizeof segment)) !=
          sizeof segment) {
        fault = std::string("cannot read its headers: ") + std::strerror(errno);
      } else if (segment.p_type != PT_NULL && !within(segment.p_offset, segment.p_filesz)) {
        fault = "damaged: it is " + std::to_string(size) + " bytes, but its contents reach byte " +
                std::to_string(segment.p_offset + segment.p_filesz) + " (a truncated copy?)";
      }
    }
  }
  ::close(fd);
  return fault;
}

// dlsym also searches the libraries a module links against; the phone's
// GetProcAddress sees the module's own exports only.
void* ownSymbol(void* library, void* linkMap, const char* name) {
  if (!library || !name) return nullptr;
  void* address = dlsym(library, name);
  Dl_info info{};
  void* owner = nullptr;
  if (!address || dladdr1(address, &info, &owner, RTLD_DL_LINKMAP) == 0 || owner != linkMap) return nullptr;
  return address;
}

// Makes the calling thread act for the phone while a module's code runs, so
// that what DllMain calls reaches the right phone even at shutdown.
class ActingFor {
 public:
  explicit ActingFor(Phone& phone) : previous_(threadContext().phone) { threadContext().phone = &phone; }
  ~ActingFor() { threadContext().phone = previous_; }
  ActingFor(const ActingFor&) = delete;
  ActingFor& operator=(const ActingFor&) = delete;

 private:
  Phone* previous_;
};

}  // namespace

struct ModuleTable::Module {
  HINSTANCE handle = nullptr;
  uint32_t index = 0;
  std::u16string phonePath;
  std::string hostPath;  // empty for a registered executable
  void* library = nullptr;
  void* linkMap = nullptr;  // the host loader's record of the library
  DllEntry entry = nullptr;
  bool attached = false;  // DLL_PROCESS_ATTACH returned TRUE
  int references = 1;     // changed under the loader lock only
  uint32_t process = 0;   // the process whose instance this is; 0: shared by all
  std::string privateCopy;  // the host copy loaded for this process, removed at unload
  std::shared_ptr<const ResourceSet> resources;
};

namespace {

// Private copies of modules for the processes that load a module a second time.
// The name keeps them hidden from the phone; a copy left by a killed run is
// removed at the next boot.
std::filesystem::path privateCopyFolder(Phone& phone) { return phone.config().root / ".kelo-modules"; }

}  // namespace

ModuleTable::ModuleTable(Phone& phone) : phone_(phone), serial_(nextSerial.fetch_add(1) & kSerialMask) {
  std::error_code ec;
  std::filesystem::remove_all(privateCopyFolder(phone_), ec);
}

uint32_t ModuleTable::callingProcess() {
  const ThreadObject* thread = threadContext().thread;
  return thread ? thread->process().id() : 0;
}

ModuleTable::~ModuleTable() { unloadAll(); }

std::shared_ptr<ModuleTable::Module> ModuleTable::lookup(HINSTANCE module) const {
  const auto decoded = decodeHandle(module);
  if (!decoded || decoded->serial != serial_) return nullptr;
  std::lock_guard lock(mutex_);
  if (decoded->index >= slots_.size()) return nullptr;
  const Slot& slot = slots_[decoded->index];
  if ((slot.generation & kFieldMask) != decoded->generation) return nullptr;
  return slot.module;
}

std::shared_ptr<ModuleTable::Module> ModuleTable::findLoaded(std::u16string_view name) const {
  const bool bare = name.find(u'\\') == std::u16string_view::npos;
  // A path to a file matches however it is spelled; an executable without a
  // file matches by its path's text.
  std::string host;
  std::u16string path;
  if (!bare) {
    if (const auto resolved = resolveModulePath(phone_.files(), name)) host = resolved->host.string();
    path = name.front() == u'\\' ? std::u16string(name) : u"\\" + std::u16string(name);
  }
  const uint32_t process = callingProcess();
  std::lock_guard lock(mutex_);
  for (const auto& module : loadOrder_) {
    if (module->process != 0 && module->process != process) continue;
    if (bare ? equalsIgnoreCase(baseName(module->phonePath), name)
             : (module->hostPath.empty() ? equalsIgnoreCase(module->phonePath, path) : module->hostPath == host))
      return module;
  }
  return nullptr;
}

void ModuleTable::insert(const std::shared_ptr<Module>& module) {
  std::lock_guard lock(mutex_);
  uint32_t index;
  if (!freeSlots_.empty()) {
    index = freeSlots_.back();
    freeSlots_.pop_back();
  } else {
    index = static_cast<uint32_t>(slots_.size());
    slots_.emplace_back();
  }
  Slot& slot = slots_[index];
  slot.module = module;
  module->index = index;
  module->handle = makeHandle(serial_, slot.generation, index);
  loadOrder_.push_back(module);
}

void ModuleTable::remove(const std::shared_ptr<Module>& module) {
  std::lock_guard lock(mutex_);
  Slot& slot = slots_[module->index];
  slot.module.reset();
  ++slot.generation;
  freeSlots_.push_back(module->index);
  loadOrder_.erase(std::remove(loadOrder_.begin(), loadOrder_.end(), module), loadOrder_.end());
}

bool ModuleTable::callEntry(const Module& module, DWORD reason, LPVOID reserved) {
  if (!module.entry) return true;
  ActingFor acting(phone_);
  return module.entry(static_cast<HANDLE>(module.handle), reason, reserved) != FALSE;
}

std::optional<std::u16string> ModuleTable::callingExecutablePath() const {
  const ThreadContext& context = threadContext();
  if (context.phone != &phone_ || !context.thread) return std::nullopt;
  return context.thread->process().exePath();
}

std::vector<std::u16string> ModuleTable::searchFolders() const {
  std::vector<std::u16string> folders;
  if (const auto executable = callingExecutablePath()) {
    const size_t slash = executable->rfind(u'\\');
    if (slash != std::u16string::npos) folders.push_back(executable->substr(0, slash));
  }
  if (folders.empty() || !equalsIgnoreCase(folders.front(), u"\\Windows")) folders.push_back(u"\\Windows");
  return folders;
}

HINSTANCE ModuleTable::callingExecutable() {
  const auto path = callingExecutablePath();
  if (!path) return nullptr;
  std::lock_guard loader(loaderMutex_);
  {
    std::lock_guard lock(mutex_);
    for (const auto& module : loadOrder_)
      if (module->hostPath.empty() && module->phonePath == *path) return module->handle;
  }
  return registerExecutable(*path);
}

ModuleTable::LoadResult ModuleTable::load(std::u16string_view name) { return loadFor(name, callingProcess()); }

ModuleTable::LoadResult ModuleTable::loadShared(std::u16string_view name) { return loadFor(name, 0); }

ModuleTable::LoadResult ModuleTable::loadFor(std::u16string_view name, uint32_t process) {
  if (name.empty()) return {nullptr, ERROR_MOD_NOT_FOUND};
  const std::u16string wanted = withDefaultExtension(name);
  std::lock_guard loader(loaderMutex_);

  // As on the phone, a bare name takes a module of that name that is already
  // loaded, wherever it was loaded from.
  const bool bare = wanted.find(u'\\') == std::u16string::npos;
  if (bare) {
    if (auto loaded = findLoaded(wanted)) {
      ++loaded->references;
      return {loaded->handle, 0};
    }
  }

  std::optional<ResolvedModulePath> resolved;
  if (bare) {
    for (const auto& folder : searchFolders()) {
      if ((resolved = resolveModulePath(phone_.files(), folder + u"\\" + wanted))) break;
    }
  } else {
    // The phone has no current folder: a relative path starts at the root.
    resolved = resolveModulePath(phone_.files(), wanted.front() == u'\\' ? wanted : u"\\" + wanted);
  }
  if (!resolved) return {nullptr, ERROR_MOD_NOT_FOUND};

  bool heldElsewhere = false;
  {
    std::lock_guard lock(mutex_);
    for (const auto& module : loadOrder_) {
      if (module->hostPath != resolved->host.string()) continue;
      if (module->process == 0 || module->process == process) {
        ++module->references;
        return {module->handle, 0};
      }
      heldElsewhere = true;
    }
  }
  if (!heldElsewhere) return openAndAttach(resolved->phone, resolved->host.string(), process);

  // The host loader keeps one instance per file, so another process's instance
  // comes from a copy of its own.
  std::error_code ec;
  const std::filesystem::path folder = privateCopyFolder(phone_) / std::to_string(process);
  std::filesystem::create_directories(folder, ec);
  const std::filesystem::path copy = folder / resolved->host.filename();
  std::filesystem::copy_file(resolved->host, copy, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) {
    phone_.debug().write("LoadLibraryW: cannot copy " + resolved->host.string() + " for process " +
                         std::to_string(process) + ": " + ec.message());
    return {nullptr, ERROR_NOT_ENOUGH_MEMORY};
  }
  LoadResult result = openAndAttach(resolved->phone, copy.string(), process);
  if (result.module) {
    if (auto module = lookup(result.module)) {
      module->privateCopy = copy.string();
      module->hostPath = resolved->host.string();
    }
  } else {
    std::filesystem::remove(copy, ec);
  }
  return result;
}

ModuleTable::LoadResult ModuleTable::openAndAttach(const std::u16string& phone, const std::string& host,
                                                   uint32_t process) {
  if (const std::string fault = moduleFault(host); !fault.empty()) {
    phone_.debug().write("LoadLibraryW: " + toUtf8(phone) + " is " +
                         (fault.starts_with("not") || fault.starts_with("damaged") ? fault : "unreadable: " + fault) +
                         " (" + host + ")");
    return {nullptr, ERROR_BAD_EXE_FORMAT};
  }
  void* library = dlopen(host.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const std::string reason = dlerror();
    phone_.debug().write("LoadLibraryW: cannot load " + toUtf8(phone) + ": " + reason);
    if (reason.find("undefined symbol") != std::string::npos) return {nullptr, ERROR_PROC_NOT_FOUND};
    if (reason.find("cannot open shared object") != std::string::npos) return {nullptr, ERROR_MOD_NOT_FOUND};
    return {nullptr, ERROR_BAD_EXE_FORMAT};
  }

  auto module = std::make_shared<Module>();
  module->phonePath = phone;
  module->hostPath = host;
  module->process = process;
  module->library = library;
  if (dlinfo(library, RTLD_DI_LINKMAP, &module->linkMap) != 0) module->linkMap = nullptr;
  if (void* entry = ownSymbol(library, module->linkMap, "DllMain")) module->entry = reinterpret_cast<DllEntry>(entry);

  // The resources are read before the module is published, so that a look-up
  // from another thread never sees them half set.
  module->resources = ResourceSet::empty();
  if (void* address = ownSymbol(library, module->linkMap, resource_format::kExportName)) {
    size_t size = 0;
    const unsigned char* data = reinterpret_cast<ResourceExport>(address)(&size);
    std::string error;
    module->resources = data ? ResourceSet::parse({data, size}, error) : nullptr;
    if (!module->resources) {
      phone_.debug().write("LoadLibraryW: the resources of " + toUtf8(phone) + " are broken: " + error);
      dlclose(library);
      return {nullptr, ERROR_BAD_EXE_FORMAT};
    }
  }
  insert(module);

  if (!callEntry(*module, DLL_PROCESS_ATTACH, nullptr)) {
    // As on the phone, a module that refuses to attach is told to detach, so
    // that it can undo what it did, and is unloaded.
    callEntry(*module, DLL_PROCESS_DETACH, nullptr);
    remove(module);
    dlclose(library);
    return {nullptr, ERROR_DLL_INIT_FAILED};
  }
  module->attached = true;
  return {module->handle, 0};
}

void ModuleTable::unload(const std::shared_ptr<Module>& module, LPVOID reserved) {
  if (module->attached) callEntry(*module, DLL_PROCESS_DETACH, reserved);
  remove(module);
  if (module->library) dlclose(module->library);
  module->library = nullptr;
  if (!module->privateCopy.empty()) {
    std::error_code ec;
    std::filesystem::remove(module->privateCopy, ec);
  }
}

DWORD ModuleTable::free(HINSTANCE handle) {
  std::lock_guard loader(loaderMutex_);
  auto module = lookup(handle);
  if (!module) return ERROR_INVALID_HANDLE;
  if (--module->references == 0) unload(module, nullptr);
  return 0;
}

HINSTANCE ModuleTable::find(std::u16string_view name) const {
  if (name.empty()) return nullptr;
  const auto module = findLoaded(withDefaultExtension(name));
  return module ? module->handle : nullptr;
}

void* ModuleTable::symbol(HINSTANCE handle, const char* name, DWORD& error) const {
  const auto module = lookup(handle);
  if (!module) {
    error = ERROR_INVALID_HANDLE;
    return nullptr;
  }
  void* address = ownSymbol(module->library, module->linkMap, name);
  if (!address) error = ERROR_PROC_NOT_FOUND;
  return address;
}

std::optional<std::u16string> ModuleTable::phonePath(HINSTANCE handle) const {
  const auto module = lookup(handle);
  if (!module) return std::nullopt;
  return module->phonePath;
}

std::shared_ptr<const ResourceSet> ModuleTable::resources(HINSTANCE handle) const {
  const auto module = lookup(handle);
  return module ? module->resources : nullptr;
}

HINSTANCE ModuleTable::registerExecutable(std::u16string phonePath) {
  std::lock_guard loader(loaderMutex_);
  auto module = std::make_shared<Module>();
  module->phonePath = std::move(phonePath);
  module->resources = ResourceSet::empty();
  insert(module);
  return module->handle;
}

void ModuleTable::unloadAll() {
  std::lock_guard loader(loaderMutex_);
  for (;;) {
    std::shared_ptr<Module> last;
    {
      std::lock_guard lock(mutex_);
      if (loadOrder_.empty()) return;
      last = loadOrder_.back();
    }
    unload(last, &processEndingMarker);
  }
}

size_t ModuleTable::loadedCount() const {
  std::lock_guard lock(mutex_);
  return loadOrder_.size();
}

}  // namespace kelo
