// The standard programs as the camera starts them: what messaging and contacts
// record, and the record files they leave.
#include <processthreadsapi.h>

#include <fstream>
#include <sstream>

#include "files/file_system.h"
#include "shell_fixture.h"
#include "standard_programs.h"
#include "strings/unicode.h"

namespace kelo::test {
namespace {

class StandardProgramsTest : public ShellTest {
 protected:
  StandardProgramsTest() {
    programs::registerStandardPrograms(phone());
    CreateDirectoryW(u"\\My Documents", nullptr);
    CreateDirectoryW(u"\\My Documents\\My Pictures", nullptr);
    HANDLE file = CreateFileW(kPicture, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, "jpeg!", 5, &written, nullptr);
    CloseHandle(file);
  }

  // Starts a program the way the camera does and waits for it; its exit code.
  DWORD run(const char16_t* program, std::u16string commandLine) {
    PROCESS_INFORMATION info{};
    EXPECT_TRUE(CreateProcessW(program, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr,
                               &info));
    if (!info.hProcess) return 0xFFFFFFFF;
    CloseHandle(info.hThread);
    return finish(info.hProcess);
  }

  // A record file's text, or "" when there is none.
  std::string record(std::u16string_view folder, const char* name) {
    const auto host = phone().files().hostPathOfExisting(std::u16string(folder) + u"\\" + toUtf16(name));
    if (!host) return "";
    std::ifstream in(*host, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Starts a program and leaves it running; its process handle.
  HANDLE launch(const char16_t* program, std::u16string commandLine = u"") {
    PROCESS_INFORMATION info{};
    EXPECT_TRUE(CreateProcessW(program, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr,
                               &info));
    CloseHandle(info.hThread);
    return info.hProcess;
  }

  // The window of the class, waited for on the phone's clock (up to 5 s). The
  // phone's time moves only when every thread waits, so after a Sleep the
  // program has done all it does before it waits for messages.
  static HWND waitForWindow(const char16_t* className) {
    for (int i = 0; i < 100; ++i) {
      Sleep(50);
      if (HWND window = FindWindowW(className, nullptr)) return window;
    }
    return nullptr;
  }

  // The executable of the process that owns a window, as the camera asks for it.
  static std::u16string ownerOf(HWND window) {
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    HANDLE process = OpenProcess(0, FALSE, processId);
    WCHAR path[MAX_PATH] = {};
    GetModuleFileNameW(reinterpret_cast<HMODULE>(process), path, MAX_PATH);
    CloseHandle(process);
    return path;
  }

  static constexpr const char16_t* kPicture = u"\\My Documents\\My Pictures\\My Pic 001.jpg";
};

TEST_F(StandardProgramsTest, MessagingRecordsEachMessageWithItsServiceAndAttachment) {
  EXPECT_EQ(run(programs::kMessagingPath, u"-service \"MMS\" -attach \"\\My Documents\\My Pictures\\My Pic 001.jpg\""),
            0u);
  EXPECT_EQ(run(programs::kMessagingPath, u"-service \"ActiveSync\" -attach \"\\My Documents\\gone.jpg\""), 0u);
  EXPECT_EQ(record(programs::kMessagingOutbox, "0001.txt"),
            "service: MMS\n"
            "attachment: \\My Documents\\My Pictures\\My Pic 001.jpg\n"
            "attachment size: 5\n"
            "command line: -service \"MMS\" -attach \"\\My Documents\\My Pictures\\My Pic 001.jpg\"\n");
  EXPECT_EQ(record(programs::kMessagingOutbox, "0002.txt"),
            "service: ActiveSync\n"
            "attachment: \\My Documents\\gone.jpg\n"
            "attachment size: missing\n"
            "command line: -service \"ActiveSync\" -attach \"\\My Documents\\gone.jpg\"\n");
}

TEST_F(StandardProgramsTest, MessagingWithoutAMessageRecordsNothing) {
  EXPECT_EQ(run(programs::kMessagingPath, u""), 0u);
  EXPECT_EQ(run(programs::kMessagingPath, u"-service"), 0u);  // an option without its value
  EXPECT_EQ(GetFileAttributesW(u"\\Windows\\Messaging\\Outbox\\0001.txt"), INVALID_FILE_ATTRIBUTES);
}

TEST_F(StandardProgramsTest, ContactsRecordsThePictureItWasGiven) {
  EXPECT_EQ(run(programs::kContactsPath, kPicture), 0u);
  EXPECT_EQ(run(programs::kContactsPath, u""), 0u);
  EXPECT_EQ(record(programs::kContactsInbox, "0001.txt"), "picture: \\My Documents\\My Pictures\\My Pic 001.jpg\n");
  EXPECT_EQ(record(programs::kContactsInbox, "0002.txt"), "");
}

TEST_F(StandardProgramsTest, ARecordNeverReplacesOneThatIsThere) {
  CreateDirectoryW(u"\\Windows", nullptr);
  CreateDirectoryW(u"\\Windows\\Contacts", nullptr);
  CreateDirectoryW(u"\\Windows\\Contacts\\Pictures", nullptr);
  HANDLE kept = CreateFileW(u"\\Windows\\Contacts\\Pictures\\0001.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0,
                            nullptr);
  ASSERT_NE(kept, INVALID_HANDLE_VALUE);
  CloseHandle(kept);
  EXPECT_EQ(run(programs::kContactsPath, kPicture), 0u);
  EXPECT_EQ(record(programs::kContactsInbox, "0001.txt"), "");
  EXPECT_EQ(record(programs::kContactsInbox, "0002.txt"), "picture: \\My Documents\\My Pictures\\My Pic 001.jpg\n");
  // No temporary is left beside the records.
  WIN32_FIND_DATAW found{};
  HANDLE find = FindFirstFileW(u"\\Windows\\Contacts\\Pictures\\*.tmp", &found);
  EXPECT_EQ(find, INVALID_HANDLE_VALUE);
  if (find != INVALID_HANDLE_VALUE) FindClose(find);
}

TEST_F(StandardProgramsTest, PicturesStaysUntilClosedAndTakesLaterStartsInItsWindow) {
  HANDLE first = launch(programs::kPicturesPath);
  HWND window = waitForWindow(u"PICTURESAPP");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(ownerOf(window), programs::kPicturesPath);
  EXPECT_EQ(GetForegroundWindow(), window);
  // The camera's second start: to the running instance, which the new process leaves.
  EXPECT_EQ(run(programs::kPicturesPath, u"-directory:\\My Documents\\My Pictures\\"), 0u);
  EXPECT_EQ(WaitForSingleObject(first, 1000), WAIT_TIMEOUT);
  EXPECT_EQ(FindWindowW(u"PICTURESAPP", nullptr), window);
  EXPECT_EQ(record(programs::kPicturesRequests, "0001.txt"), "instance: new\ncommand line: \n");
  EXPECT_EQ(record(programs::kPicturesRequests, "0002.txt"),
            "instance: running\ncommand line: -directory:\\My Documents\\My Pictures\\\n");

  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(finish(first), 0u);
  EXPECT_EQ(FindWindowW(u"PICTURESAPP", nullptr), nullptr);
  // Closed, it starts afresh.
  HANDLE again = launch(programs::kPicturesPath, kPicture);
  HWND second = waitForWindow(u"PICTURESAPP");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(record(programs::kPicturesRequests, "0003.txt"),
            "instance: new\ncommand line: \\My Documents\\My Pictures\\My Pic 001.jpg\n");
  PostMessageW(second, WM_CLOSE, 0, 0);
  finish(again);
}

// A later start gives up waiting (its thread is ended) before the busy running
// instance takes its command line: the running one still opens what it asked.
TEST_F(StandardProgramsTest, ALaterStartThatEndsBeforeTheRunningInstanceAnswersStillHandsOverItsCommandLine) {
  PROCESS_INFORMATION running{};
  std::u16string none;
  ASSERT_TRUE(CreateProcessW(programs::kPicturesPath, none.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             nullptr, &running));
  HWND window = waitForWindow(u"PICTURESAPP");
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(SuspendThread(running.hThread), 0u);

  PROCESS_INFORMATION later{};
  std::u16string commandLine = u"-directory:\\My Documents\\Trip Photos";
  ASSERT_TRUE(CreateProcessW(programs::kPicturesPath, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             nullptr, &later));
  Sleep(200);  // it is waiting for the running instance's answer
  EXPECT_EQ(WaitForSingleObject(later.hProcess, 0), WAIT_TIMEOUT);
  ASSERT_TRUE(TerminateThread(later.hThread, 7));
  CloseHandle(later.hThread);
  EXPECT_EQ(finish(later.hProcess), 7u);

  ResumeThread(running.hThread);
  Sleep(200);
  EXPECT_EQ(record(programs::kPicturesRequests, "0002.txt"),
            "instance: running\ncommand line: -directory:\\My Documents\\Trip Photos\n");
  WCHAR title[MAX_PATH] = {};
  GetWindowTextW(window, title, MAX_PATH);
  EXPECT_EQ(std::u16string(title), u"\\My Documents\\Trip Photos");
  PostMessageW(window, WM_CLOSE, 0, 0);
  CloseHandle(running.hThread);
  EXPECT_EQ(finish(running.hProcess), 0u);
}

TEST_F(StandardProgramsTest, TheWelcomeWizardAndTheStartScreenShowTheirWindowsInFront) {
  struct Case {
    const char16_t* program;
    const char16_t* className;
  };
  const Case cases[] = {
      {programs::kWelcomePath, u"WELCOME"},
      {programs::kStartScreenPath, u"static"},
  };
  for (const Case& c : cases) {
    HANDLE process = launch(c.program);
    HWND window = waitForWindow(c.className);
    ASSERT_NE(window, nullptr) << toUtf8(c.program);
    EXPECT_EQ(GetForegroundWindow(), window);
    EXPECT_EQ(ownerOf(window), c.program);
    RECT rect{};
    GetWindowRect(window, &rect);
    EXPECT_EQ(rect.right - rect.left, 240);
    EXPECT_EQ(rect.bottom - rect.top, 320);
    EXPECT_EQ(WaitForSingleObject(process, 1000), WAIT_TIMEOUT);  // it stays
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(finish(process), 0u);
    EXPECT_EQ(FindWindowW(c.className, nullptr), nullptr);
  }
}

}  // namespace
}  // namespace kelo::test
