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

}  // namespace
}  // namespace kelo::test
