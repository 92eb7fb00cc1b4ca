// The programs the camera starts with its files, and their command lines.
#include <gtest/gtest.h>

#include <string>

#include "companions.h"
#include "shell/shell_state.h"
#include "standard_programs.h"
#include "support/temp_phone.h"

namespace {

using kelo::test::TempPhone;

// Each test calls a launch function and then reads the phone's list of started programs to see
// which path and command line arrived. The standard programs are registered in the constructor,
// before anything is launched. The list keeps growing during a test, so the checks count from its
// earlier size or from its end.
class CompanionsTest : public ::testing::Test {
 protected:
  CompanionsTest() { kelo::programs::registerStandardPrograms(phone_.phone()); }
  // The plain auto return type makes this a copy, so a list taken before a launch does not change
  // with it.
  auto starts() { return kelo::ShellState::of(phone_.phone()).programs().starts(); }

  TempPhone phone_;
};

TEST_F(CompanionsTest, MessagingGetsTheServiceAndTheQuotedPath) {
  const struct {
    int service;
    HRESULT result;
    // Null marks a service that must be refused without starting a program.
    const char16_t* commandLine;
  } cases[] = {
      {0, S_OK, u"-service \"ActiveSync\" -attach \"\\My Documents\\My Pictures\\IMG 001.jpg\""},
      {1, S_OK, u"-service \"MMS\" -attach \"\\My Documents\\My Pictures\\IMG 001.jpg\""},
      {2, E_FAIL, nullptr},
  };
  for (const auto& c : cases) {
    const size_t before = starts().size();
    EXPECT_EQ(SendWithMessaging(u"\\My Documents\\My Pictures\\IMG 001.jpg", c.service), c.result) << c.service;
    const auto after = starts();
    if (!c.commandLine) {
      EXPECT_EQ(after.size(), before) << "nothing started";
      continue;
    }
    ASSERT_EQ(after.size(), before + 1);
    EXPECT_EQ(after.back().path, u"\\Windows\\tmail.exe");
    EXPECT_EQ(after.back().commandLine, c.commandLine);
  }
}

TEST_F(CompanionsTest, ReopenPicturesOpensTheFolderOfThePath) {
  const struct {
    std::u16string path;
    std::u16string commandLine;
  } cases[] = {
      {u"\\My Documents\\My Pictures\\IMG001.jpg", u"-directory:\\My Documents\\My Pictures\\"},
      {u"", u"-directory:"},
  };
  for (const auto& c : cases) {
    const size_t before = starts().size();
    WCHAR path[MAX_PATH] = {};
    // copy() writes no terminating zero. The zeroed buffer supplies it, and for the empty path it
    // leaves an empty string.
    c.path.copy(path, c.path.size());
    EXPECT_EQ(ReopenPictures(path), 1);
    const auto after = starts();
    // Two starts are expected: the program with no arguments first, then a second start that names
    // the folder. The folder is the path cut after its last backslash, and an empty path leaves
    // nothing after "-directory:".
    ASSERT_EQ(after.size(), before + 2);
    EXPECT_EQ(after[before].path, u"\\Windows\\pimg.exe");
    EXPECT_EQ(after[before].commandLine, u"");
    EXPECT_EQ(after[before + 1].commandLine, c.commandLine);
  }
}

TEST_F(CompanionsTest, ContactsAndPicturesTakeTheTextAsItIs) {
  WCHAR text[] = u"\\My Documents\\My Pictures\\IMG002.jpg";
  EXPECT_EQ(StartContacts(text), 0);
  EXPECT_EQ(StartPictures(text), 0);
  const auto all = starts();
  ASSERT_GE(all.size(), 2u);
  // Contacts was started first, so it is the last but one entry and Pictures is the last.
  EXPECT_EQ(all[all.size() - 2].path, u"\\Windows\\Contact.exe");
  EXPECT_EQ(all[all.size() - 2].commandLine, text);
  EXPECT_EQ(all.back().path, u"\\Windows\\pimg.exe");
  EXPECT_EQ(OpenWithShell(nullptr), E_INVALIDARG);
  EXPECT_EQ(OpenWithShell(u"\\nothing.3gp"), E_FAIL) << "no such file, no player";
}

}  // namespace
