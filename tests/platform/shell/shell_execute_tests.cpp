// ShellExecuteExW: documents opened through the file associations of
// HKEY_CLASSES_ROOT, programs started by their path, and what fails.
#include <shellapi.h>

#include "files/file_system.h"
#include "registry/registry.h"
#include "shell_fixture.h"
#include "strings/unicode.h"

namespace kelo::test {
namespace {

// Opens files through ShellExecuteEx and checks which program started and with what command line,
// or which error came back. The constructor registers one program and the two registry steps that
// lead to it: the extension .3gp names the type 3gpfile, whose Open key holds the command. open()
// fills a record that a test then alters, and programs().starts() tells what was started. A
// process handle asked for with SEE_MASK_NOCLOSEPROCESS belongs to the test, and finish() closes
// it.
class ShellExecuteTest : public ShellTest {
 protected:
  ShellExecuteTest() {
    // The function plays the program, and its return value 3 is the exit code that finish()
    // reports.
    programs().add(u"\\Windows\\Media Player.exe", [](const std::u16string&) { return 3; });
    Registry& registry = phone().registry();
    registry.setString(RegistryRoot::ClassesRoot, u".3gp", u"", u"3gpfile");
    registry.setString(RegistryRoot::ClassesRoot, u"3gpfile\\Shell\\Open\\Command", u"",
                       u"\"\\Windows\\Media Player.exe\" -play \"%1\" %*");
    createFile(u"\\My Documents\\clip 1.3gp");
    createFile(u"\\My Documents\\notes.xyz");
  }

  // Returns void because ASSERT_NE leaves the function with a plain return.
  void createFile(const char16_t* path) {
    phone().files().createDirectory(u"\\My Documents");
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
  }

  static SHELLEXECUTEINFO open(const char16_t* file, ULONG mask = SEE_MASK_NOCLOSEPROCESS) {
    SHELLEXECUTEINFO info{};
    info.cbSize = sizeof info;
    info.fMask = mask;
    info.lpVerb = u"Open";
    info.lpFile = file;
    info.nShow = 5;
    return info;
  }
};

TEST_F(ShellExecuteTest, ADocumentOpensWithTheProgramOfItsType) {
  SHELLEXECUTEINFO info = open(u"\\My Documents\\clip 1.3gp");
  info.lpParameters = u"-loop";
  ASSERT_TRUE(ShellExecuteEx(&info));
  // ShellExecute keeps values up to 32 for errors, so a larger one means success.
  EXPECT_GT(reinterpret_cast<uintptr_t>(info.hInstApp), 32u);
  ASSERT_NE(info.hProcess, nullptr);
  EXPECT_EQ(finish(info.hProcess), 3u);
  const auto starts = programs().starts();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].path, u"\\Windows\\Media Player.exe");
  // The quoted program is taken off the command, %1 becomes the document inside its quotes, and %*
  // becomes lpParameters, here -loop.
  EXPECT_EQ(starts[0].commandLine, u"-play \"\\My Documents\\clip 1.3gp\" -loop");
}

TEST_F(ShellExecuteTest, WithoutTheMaskNoProcessHandleIsReturned) {
  // This local hides the method of the same name, which is why the next line spells out the class.
  const size_t open = phone().kernel().handles().openCount();
  SHELLEXECUTEINFO info = ShellExecuteTest::open(u"\\My Documents\\clip 1.3gp", 0);
  info.lpVerb = nullptr;  // the default verb is open
  ASSERT_TRUE(ShellExecuteEx(&info));
  EXPECT_EQ(info.hProcess, nullptr);
  EXPECT_EQ(programs().starts().size(), 1u);
  EXPECT_EQ(phone().kernel().handles().openCount(), open);
}

TEST_F(ShellExecuteTest, WhatCannotBeOpenedFailsWithTheReason) {
  phone().registry().setString(RegistryRoot::ClassesRoot, u".xyz", u"", u"xyzfile");  // a type without a command
  struct Case {
    const char16_t* file;
    const char16_t* verb;
    DWORD error;
    INT_PTR instance;
  };
  // The type of missing.3gp has a command, so its error comes from the file, and a missing folder
  // gives the path error instead. The file clip 1.3gp exists, but its type has a command for Open
  // alone, so Print finds no association. A verb with backslashes is refused as a parameter.
  const Case cases[] = {
      {u"\\My Documents\\notes.xyz", u"Open", ERROR_NO_ASSOCIATION, SE_ERR_NOASSOC},
      {u"\\My Documents\\clip 1.3gp", u"Print", ERROR_NO_ASSOCIATION, SE_ERR_NOASSOC},
      {u"\\My Documents\\missing.3gp", u"Open", ERROR_FILE_NOT_FOUND, SE_ERR_FNF},
      {u"\\Nowhere\\clip.3gp", u"Open", ERROR_PATH_NOT_FOUND, SE_ERR_PNF},
      {u"\\My Documents\\unknown.exe", u"Open", ERROR_FILE_NOT_FOUND, SE_ERR_FNF},
      {u"\\My Documents\\clip 1.3gp", u"Open\\..\\Edit", ERROR_INVALID_PARAMETER, SE_ERR_FNF},
  };
  for (const Case& c : cases) {
    SHELLEXECUTEINFO info = open(c.file);
    info.lpVerb = c.verb;
    SetLastError(0);
    EXPECT_FALSE(ShellExecuteEx(&info)) << toUtf8(c.file);
    EXPECT_EQ(lastError(), c.error) << toUtf8(c.file);
    // A failure is told twice, in the last error and as a small code in hInstApp.
    EXPECT_EQ(reinterpret_cast<INT_PTR>(info.hInstApp), c.instance) << toUtf8(c.file);
    EXPECT_EQ(info.hProcess, nullptr);
  }
  EXPECT_EQ(ERROR_NO_ASSOCIATION, 1155);
  EXPECT_TRUE(programs().starts().empty());
}

TEST_F(ShellExecuteTest, ANameThatCannotBeAFileNeverReachesACommandLine) {
  // Put into the command, the quotes in this name would end the quoted %1 and make -delete an
  // argument of its own, so the call has to fail before a program starts.
  SHELLEXECUTEINFO info = open(u"\\My Documents\\x\" -delete \"y.3gp");
  EXPECT_FALSE(ShellExecuteEx(&info));
  EXPECT_NE(lastError(), DWORD{ERROR_SUCCESS});
  EXPECT_TRUE(programs().starts().empty());
}

TEST_F(ShellExecuteTest, AProgramStartsWithTheParameters) {
  // The case differs from the registered name, and the program is still found.
  SHELLEXECUTEINFO info = open(u"\\Windows\\media player.exe");
  info.lpParameters = u"-x";
  ASSERT_TRUE(ShellExecuteEx(&info));
  finish(info.hProcess);
  // The command line holds the parameters without the program's path.
  EXPECT_EQ(programs().starts().back().commandLine, u"-x");
}

TEST_F(ShellExecuteTest, AClassNameStandsForTheExtension) {
  // In this test .xyz has no registry entry, so the program can be found through lpClass alone.
  SHELLEXECUTEINFO info = open(u"\\My Documents\\notes.xyz", SEE_MASK_CLASSNAME | SEE_MASK_NOCLOSEPROCESS);
  info.lpClass = u".3gp";
  ASSERT_TRUE(ShellExecuteEx(&info));
  finish(info.hProcess);
  // Without SEE_MASK_NOCLOSEPROCESS there is no handle to close afterwards.
  info = open(u"\\My Documents\\notes.xyz", SEE_MASK_CLASSNAME);
  info.lpClass = u"3gpfile";  // or the ProgID itself
  ASSERT_TRUE(ShellExecuteEx(&info));
  EXPECT_EQ(programs().starts().size(), 2u);
}

TEST_F(ShellExecuteTest, BadRecordsAndMasksAreRefused) {
  SHELLEXECUTEINFO info = open(u"\\My Documents\\clip 1.3gp");
  info.cbSize = 60;
  EXPECT_FALSE(ShellExecuteEx(&info));
  EXPECT_EQ(lastError(), DWORD{ERROR_INVALID_PARAMETER});
  EXPECT_FALSE(ShellExecuteEx(nullptr));
  info = open(nullptr);
  EXPECT_FALSE(ShellExecuteEx(&info));
  EXPECT_EQ(lastError(), DWORD{ERROR_INVALID_PARAMETER});
  // An unsupported mask gets an error of its own, apart from the ERROR_INVALID_PARAMETER of a
  // malformed record, and the log names it.
  info = open(u"\\My Documents\\clip 1.3gp", 0x4 /* an item id list */);
  EXPECT_FALSE(ShellExecuteEx(&info));
  EXPECT_EQ(lastError(), DWORD{ERROR_NOT_SUPPORTED});
  EXPECT_TRUE(logged("ShellExecuteExW: the masks 4 are not supported"));
}

}  // namespace
}  // namespace kelo::test
