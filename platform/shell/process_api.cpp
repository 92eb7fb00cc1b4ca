// CreateProcessW over the phone's program table.
#include "kernel/api_support.h"
#include "processthreadsapi.h"
#include "shell/shell_state.h"
#include "strings/unicode.h"

using namespace kelo;

namespace {

BOOL fail(DWORD error) {
  api::setLastError(error);
  return FALSE;
}

}  // namespace

// Only the two names, the creation flags and the result structure are used; the unnamed parameters
// have no effect. CREATE_SUSPENDED is the one flag accepted, and any other fails the call.
KELO_API BOOL WINAPI CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine, LPSECURITY_ATTRIBUTES,
                                    LPSECURITY_ATTRIBUTES, BOOL, DWORD dwCreationFlags, LPVOID, LPCWSTR,
                                    LPSTARTUPINFOW, LPPROCESS_INFORMATION lpProcessInformation) {
  Phone* phone = currentPhone();
  if (!phone) return fail(ERROR_INVALID_HANDLE);
  if (dwCreationFlags & ~DWORD{CREATE_SUSPENDED}) return fail(ERROR_INVALID_PARAMETER);
  std::u16string program;
  std::u16string commandLine = lpCommandLine ? std::u16string(lpCommandLine) : std::u16string();
  // With an application name the command line reaches the program whole. Without one its first
  // word is cut off and names the program: "calc 1 2" starts calc with the command line "1 2".
  if (lpApplicationName) {
    program = lpApplicationName;
  } else {
    CommandWords words = splitCommandLine(commandLine);
    program = std::move(words.first);
    commandLine = std::move(words.rest);
  }
  // Reached when both arguments are null, or when the command line holds nothing but spaces.
  if (program.empty()) return fail(ERROR_INVALID_PARAMETER);

  const auto mode = (dwCreationFlags & CREATE_SUSPENDED) ? ProgramTable::StartMode::Suspended
                                                         : ProgramTable::StartMode::Running;
  const auto result = ShellState::of(*phone).programs().start(program, std::move(commandLine), mode);
  if (result.error) return fail(result.error);
  Kernel& kernel = phone->kernel();
  if (lpProcessInformation) {
    lpProcessInformation->hProcess = result.started.process;
    lpProcessInformation->hThread = result.started.thread;
    lpProcessInformation->dwProcessId = result.started.processId;
    lpProcessInformation->dwThreadId = result.started.threadId;
  } else {
    // Nobody receives the handles, so they are closed here; otherwise they would stay in the
    // phone's handle table.
    kernel.handles().close(result.started.process);
    kernel.handles().close(result.started.thread);
  }
  return TRUE;
}
