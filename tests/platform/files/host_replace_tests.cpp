// Replacing a host file whole through a temporary beside it.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "files/host_replace.h"
#include "support/temp_phone.h"

namespace kelo::test {
namespace {

namespace fs = std::filesystem;

// Exercises replacing a host file through a temporary in the same folder, by the one-call helper
// and by the create, write, install steps. Contents show which bytes won, and an entry count of 1
// shows that only the target is left.
std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

size_t entries(const fs::path& folder) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(HostReplace, TheTargetGetsTheNewBytesWholeAndNoTemporaryStays) {
  TempDir dir;
  const fs::path target = dir.path() / "hive.reg";
  for (const Durability durability : {Durability::Whole, Durability::Lasting}) {
    // Only the first of the four passes finds no target. The text changes with each pass, so a
    // replacement that did nothing would leave the previous text and fail.
    for (const std::string temporary : {"hive.reg.new", ".hive-XXXXXX"}) {
      SCOPED_TRACE(temporary);
      const std::string text = "content through " + temporary;
      ASSERT_EQ(replaceHostFile(target, dir.path() / temporary, text, durability), 0);
      EXPECT_EQ(contents(target), text);
      EXPECT_EQ(entries(dir.path()), 1u);
    }
  }
}

TEST(HostReplace, AFailureLeavesTheTargetAsItWasAndRemovesTheTemporary) {
  TempDir dir;
  const fs::path target = dir.path() / "kept.txt";
  ASSERT_EQ(replaceHostFile(target, dir.path() / "kept.txt.new", "old", Durability::Lasting), 0);

  HostReplacement refused;
  ASSERT_EQ(refused.create(target, dir.path() / ".kept-XXXXXX"), 0);
  ASSERT_EQ(refused.write("new"), 0);
  // The count below runs while refused is still alive, so the failed install itself must remove
  // the temporary, not the destructor.
  EXPECT_EQ(refused.install(Durability::Whole, IfTargetExists::Fail), EEXIST);
  EXPECT_EQ(contents(target), "old");
  EXPECT_EQ(entries(dir.path()), 1u);

  {
    // Never installed: leaving this scope destroys it before the checks.
    HostReplacement abandoned;
    ASSERT_EQ(abandoned.create(target, dir.path() / ".kept-XXXXXX"), 0);
    ASSERT_EQ(abandoned.write("half"), 0);
  }
  EXPECT_EQ(contents(target), "old");
  EXPECT_EQ(entries(dir.path()), 1u) << "an abandoned temporary is removed";

  // The missing parent folder is reported as an errno value, not created.
  EXPECT_EQ(replaceHostFile(dir.path() / "missing" / "x", dir.path() / "missing" / "x.new", "x", Durability::Whole),
            ENOENT);
}

}  // namespace
}  // namespace kelo::test
