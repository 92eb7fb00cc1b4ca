// CreateProcessW: registered programs started in processes of their own, the
// names that find them, the start record, and what is refused.
#include <processthreadsapi.h>

#include <stdexcept>

#include "kernel/thread.h"
#include "strings/unicode.h"

#include "shell_fixture.h"

namespace kelo::test {
namespace {

// Registers programs as C++ callbacks, starts them through CreateProcessW and checks each start
// from the outside. The evidence comes from three places: the handles and ids in
// PROCESS_INFORMATION, what the callback noted in seen_, and the record kept by programs(). The
// fixture registers one program, tmail, before each test; tests that need other behaviour add
// their own. A start that fills PROCESS_INFORMATION leaves the caller two handles, so the tests
// close hThread themselves and hand hProcess to finish(), whose result is the exit code.
class CreateProcessTest : public ShellTest {
 protected:
  CreateProcessTest() {
    programs().add(u"\\Windows\\tmail.exe", [this](const std::u16string& commandLine) {
      // A null module means the executable of the calling process, so this path shows which
      // process the callback really runs in.
      WCHAR path[MAX_PATH] = {};
      GetModuleFileNameW(nullptr, path, MAX_PATH);
      seen_.add(path);
      seen_.add(commandLine);
      // Differs from the 0 of the other programs and from the 1 that a throwing program ends with,
      // so a test can tell that this callback returned.
      return 7;
    });
  }
  // Gets two entries per run, the path and then the command line, so its size also tells how often
  // the program ran.
  Seen seen_;
};

TEST_F(CreateProcessTest, ARegisteredProgramRunsInANewProcessUnderItsPath) {
  // CreateProcessW takes a writable command line, hence an array and not a pointer to a literal.
  WCHAR commandLine[] = u"-service \"MMS\" -attach \"\\My Documents\\a b.jpg\"";
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcessW(u"\\Windows\\tmail.exe", commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             nullptr, &info));
  EXPECT_NE(info.hProcess, nullptr);
  EXPECT_NE(info.hThread, nullptr);
  EXPECT_NE(info.dwProcessId, GetCurrentProcessId());
  EXPECT_NE(info.dwThreadId, 0u);
  EXPECT_EQ(WaitForSingleObject(info.hThread, INFINITE), WAIT_OBJECT_0);
  CloseHandle(info.hThread);
  EXPECT_EQ(finish(info.hProcess), 7u);
  // With an application name given, the command line arrives whole, quotes included; no word is
  // taken off it.
  EXPECT_EQ(seen_.values(), (std::vector<std::u16string>{u"\\Windows\\tmail.exe", commandLine}));

  const auto starts = programs().starts();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].path, u"\\Windows\\tmail.exe");
  EXPECT_EQ(starts[0].commandLine, commandLine);
  EXPECT_EQ(starts[0].processId, info.dwProcessId);
}

TEST_F(CreateProcessTest, AnUnknownProgramIsNotFoundAndNotRecorded) {
  // Each name misses in its own way: a file nobody registered, the registered file name in another
  // directory, and the right stem with another extension.
  for (const char16_t* name : {u"\\Windows\\nothere.exe", u"\\Temp\\tmail.exe", u"tmail.dll"}) {
    // Clears the error of the round before, so the code checked below must come from this call.
    SetLastError(0);
    PROCESS_INFORMATION info{};
    EXPECT_FALSE(CreateProcessW(name, nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info));
    EXPECT_EQ(lastError(), DWORD{ERROR_FILE_NOT_FOUND});
    EXPECT_EQ(info.hProcess, nullptr);
  }
  EXPECT_TRUE(programs().starts().empty());
}

TEST_F(CreateProcessTest, ANameFindsTheProgramInWindowsWithItsExtensionAndAnyCase) {
  for (const char16_t* name : {u"tmail", u"tmail.exe", u"TMAIL.EXE", u"\\windows\\Tmail", u"Windows\\tmail.exe"}) {
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessW(name, nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info))
        << toUtf8(name);
    CloseHandle(info.hThread);
    finish(info.hProcess);
  }
  for (const auto& start : programs().starts()) {
    // The record holds the path as it was registered, not as the caller spelled it: TMAIL.EXE is
    // recorded as \Windows\tmail.exe.
    EXPECT_EQ(start.path, u"\\Windows\\tmail.exe");
    EXPECT_EQ(start.commandLine, u"");  // a NULL command line is an empty one
  }
}

// With a null application name the first word, or the first quoted stretch, names the program and
// is cut off along with the blanks around it. In the second case the three spaces go too, while
// the quotes around "a b" stay.
TEST_F(CreateProcessTest, WithoutAnApplicationNameTheFirstWordNamesIt) {
  struct Case {
    const char16_t* line;
    const char16_t* arguments;
  };
  const Case cases[] = {
      {u"tmail -service x", u"-service x"},
      {u"\"\\Windows\\tmail.exe\"   \"a b\"", u"\"a b\""},
      {u"  tmail", u""},
  };
  for (const Case& c : cases) {
    std::u16string line = c.line;
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info));
    CloseHandle(info.hThread);
    finish(info.hProcess);
    EXPECT_EQ(programs().starts().back().commandLine, c.arguments) << toUtf8(c.line);
  }
  // Blanks alone hold no word to look up, so the error is an invalid parameter and not a missing
  // file.
  std::u16string blank = u"   ";
  EXPECT_FALSE(CreateProcessW(nullptr, blank.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(lastError(), DWORD{ERROR_INVALID_PARAMETER});
}

TEST_F(CreateProcessTest, ASuspendedProgramRunsOnlyOnceResumed) {
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcessW(u"tmail", nullptr, nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, nullptr,
                             &info));
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 1000), WAIT_TIMEOUT);
  EXPECT_TRUE(seen_.values().empty());
  // ResumeThread returns the suspend count from before the call: 1 means this one call sets the
  // thread running.
  EXPECT_EQ(ResumeThread(info.hThread), 1u);
  CloseHandle(info.hThread);
  EXPECT_EQ(finish(info.hProcess), 7u);
  EXPECT_EQ(seen_.values().size(), 2u);

  // A creation flag the call does not accept fails the start instead of being ignored.
  EXPECT_FALSE(CreateProcessW(u"tmail", nullptr, nullptr, nullptr, FALSE, 0x10, nullptr, nullptr, nullptr, &info));
  EXPECT_EQ(lastError(), DWORD{ERROR_INVALID_PARAMETER});
}

TEST_F(CreateProcessTest, WithoutProcessInformationNoHandleIsLeft) {
  // Counted before the event exists, so every handle opened from here on must be closed again
  // before the comparison at the end.
  const size_t open = phone().kernel().handles().openCount();
  // The test gets no process handle, so the program reports through this named event. It is
  // manual-reset and stays signalled even if the program sets it before the test waits.
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, u"TmailDone");
  programs().add(u"\\Windows\\quick.exe", [](const std::u16string&) {
    HANDLE event = OpenEventW(EVENT_ALL_ACCESS, FALSE, u"TmailDone");
    SetEvent(event);
    CloseHandle(event);
    return 0;
  });
  ASSERT_TRUE(CreateProcessW(u"quick", nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, nullptr));
  // The program sets the event before it returns, so its process may still be running after this
  // wait.
  EXPECT_EQ(WaitForSingleObject(done, INFINITE), WAIT_OBJECT_0);
  CloseHandle(done);
  // Waits for the program's end through a handle of the test's own.
  if (auto process = phone().kernel().findProcess(programs().starts().back().processId)) {
    // This handle counts as open too, so it is closed before the final count. If the process can
    // no longer be found, there is nothing to wait for.
    HANDLE handle = phone().kernel().handles().insert(process);
    WaitForSingleObject(handle, INFINITE);
    CloseHandle(handle);
  }
  EXPECT_EQ(phone().kernel().handles().openCount(), open);
}

TEST_F(CreateProcessTest, StartsAreRecordedInTheOrderTheyHappen) {
  // "first" starts the same program with "second" and waits for it, so the inner run ends before
  // the outer one. A record made at a program's end would list them the other way round. "second"
  // starts nothing, which ends the recursion.
  programs().add(u"\\Windows\\pimg.exe", [](const std::u16string& commandLine) {
    if (commandLine == u"first") {
      std::u16string next = u"second";
      PROCESS_INFORMATION info{};
      if (CreateProcessW(u"\\Windows\\pimg.exe", next.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                         nullptr, &info)) {
        WaitForSingleObject(info.hProcess, INFINITE);
        CloseHandle(info.hProcess);
        CloseHandle(info.hThread);
      }
    }
    return 0;
  });
  std::u16string first = u"first";
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcessW(u"pimg", first.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info));
  CloseHandle(info.hThread);
  finish(info.hProcess);
  const auto starts = programs().starts();
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[0].commandLine, u"first");
  EXPECT_EQ(starts[1].commandLine, u"second");
}

TEST_F(CreateProcessTest, AProgramThatThrowsEndsItsProcessAndIsLogged) {
  // The return type is spelled out because a body that only throws would be deduced as void.
  programs().add(u"\\Windows\\broken.exe", [](const std::u16string&) -> int { throw std::runtime_error("no disk"); });
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcessW(u"broken", nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info));
  CloseHandle(info.hThread);
  EXPECT_EQ(finish(info.hProcess), 1u);
  EXPECT_TRUE(logged("program \\Windows\\broken.exe ended with an exception: no disk"));
}

TEST_F(CreateProcessTest, ProgramPathsMustBeRootedFileNames) {
  const auto entry = [](const std::u16string&) { return 0; };
  EXPECT_FALSE(programs().add(u"tmail.exe", entry));
  EXPECT_FALSE(programs().add(u"\\Windows\\", entry));
  EXPECT_FALSE(programs().add(u"\\Windows\\x.exe", nullptr));
  EXPECT_TRUE(programs().add(u"\\Windows\\TMAIL.exe", entry));  // replaces the fixture's
  // The lookup ignores case but the new spelling has taken the place of the old one.
  EXPECT_EQ(programs().resolve(u"tmail"), u"\\Windows\\TMAIL.exe");
  EXPECT_TRUE(programs().remove(u"\\windows\\tmail.exe"));
  // Nothing is left after one removal, so the second add replaced the entry and did not put
  // another beside it.
  EXPECT_FALSE(programs().resolve(u"tmail"));
}

}  // namespace
}  // namespace kelo::test
