// ShellExecuteExW: a program by its path, or a document through the file
// associations in HKEY_CLASSES_ROOT.
#include <string>

#include "debug/debug_log.h"
#include "files/file_system.h"
#include "kernel/api_support.h"
#include "registry/registry.h"
#include "shell/shell_state.h"
#include "shellapi.h"
#include "strings/unicode.h"

using namespace kelo;

namespace {

constexpr ULONG kSupportedMasks =
    SEE_MASK_CLASSNAME | SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_DDEWAIT | SEE_MASK_FLAG_NO_UI;
// hInstApp of a successful start: any value above 32.
constexpr uintptr_t kStarted = 42;

INT_PTR shellError(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      return SE_ERR_FNF;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return SE_ERR_PNF;
    case ERROR_ACCESS_DENIED:
      return SE_ERR_ACCESSDENIED;
    case ERROR_NOT_ENOUGH_MEMORY:
      return SE_ERR_OOM;
    case ERROR_NO_ASSOCIATION:
      return SE_ERR_NOASSOC;
    default:
      return SE_ERR_FNF;
  }
}

BOOL fail(SHELLEXECUTEINFOW& info, DWORD error) {
  info.hInstApp = reinterpret_cast<HINSTANCE>(shellError(error));
  api::setLastError(error);
  return FALSE;
}

// The type of a document: its extension with the dot, or nothing.
std::u16string extensionOf(std::u16string_view file) {
  const size_t slash = file.rfind(u'\\');
  const size_t dot = file.rfind(u'.');
  if (dot == std::u16string_view::npos || (slash != std::u16string_view::npos && dot < slash)) return {};
  return std::u16string(file.substr(dot));
}

// One pass over the arguments, so that what is put in is never read again.
std::u16string substitute(std::u16string_view arguments, std::u16string_view file, std::u16string_view parameters) {
  std::u16string result;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == u'%' && i + 1 < arguments.size() && (arguments[i + 1] == u'1' || arguments[i + 1] == u'*')) {
      result += arguments[i + 1] == u'1' ? file : parameters;
      ++i;
    } else {
      result += arguments[i];
    }
  }
  return result;
}

}  // namespace

KELO_API BOOL WINAPI ShellExecuteExW(LPSHELLEXECUTEINFOW lpExecInfo) {
  Phone* phone = currentPhone();
  if (!phone) {
    api::setLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!lpExecInfo || lpExecInfo->cbSize != sizeof(SHELLEXECUTEINFOW)) {
    api::setLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  SHELLEXECUTEINFOW& info = *lpExecInfo;
  info.hProcess = nullptr;
  if (info.fMask & ~kSupportedMasks) {
    phone->debug().write("ShellExecuteExW: the masks " + std::to_string(info.fMask & ~kSupportedMasks) +
                         " are not supported");
    return fail(info, ERROR_NOT_SUPPORTED);
  }
  if (!info.lpFile || !info.lpFile[0]) return fail(info, ERROR_INVALID_PARAMETER);
  const std::u16string verb = info.lpVerb && info.lpVerb[0] ? info.lpVerb : u"open";
  // The verb becomes a key name: it may not reach another key.
  if (verb.find(u'\\') != std::u16string::npos) return fail(info, ERROR_INVALID_PARAMETER);
  const std::u16string file = info.lpFile;
  const std::u16string parameters = info.lpParameters ? info.lpParameters : u"";

  ProgramTable& programs = ShellState::of(*phone).programs();
  std::u16string program;
  std::u16string commandLine;
  const bool useClass = (info.fMask & SEE_MASK_CLASSNAME) && info.lpClass && info.lpClass[0];
  if (!useClass && equalsIgnoreCase(verb, u"open") && programs.resolve(file)) {
    program = file;
    commandLine = parameters;
  } else {
    // A document: it must exist. A name the file system refuses (a quote, a
    // path out of the phone) never reaches a command line.
    const auto attributes = phone->files().attributes(file);
    if (!attributes) return fail(info, attributes.error());
    const std::u16string type = useClass ? std::u16string(info.lpClass) : extensionOf(file);
    if (type.empty() || type.find(u'\\') != std::u16string::npos) return fail(info, ERROR_NO_ASSOCIATION);
    Registry& registry = phone->registry();
    // A class given as a ProgID names its key directly.
    std::u16string progId = type;
    if (type.front() == u'.') {
      const auto named = registry.getString(RegistryRoot::ClassesRoot, type, u"");
      if (!named || named->empty()) return fail(info, ERROR_NO_ASSOCIATION);
      progId = *named;
    }
    const auto text = registry.getString(RegistryRoot::ClassesRoot, progId + u"\\Shell\\" + verb + u"\\Command", u"");
    if (!text) return fail(info, ERROR_NO_ASSOCIATION);
    // The command: the program, then its arguments with "%1" and "%*" put in.
    CommandWords command = splitCommandLine(*text);
    if (command.first.empty()) return fail(info, ERROR_NO_ASSOCIATION);
    program = std::move(command.first);
    commandLine = substitute(command.rest, file, parameters);
  }

  const auto result = programs.start(program, std::move(commandLine));
  if (result.error) return fail(info, result.error);
  Kernel& kernel = phone->kernel();
  kernel.handles().close(result.started.thread);
  if (info.fMask & SEE_MASK_NOCLOSEPROCESS) info.hProcess = result.started.process;
  else kernel.handles().close(result.started.process);
  info.hInstApp = reinterpret_cast<HINSTANCE>(kStarted);
  return TRUE;
}
