// A file system over a fresh temporary device root, with the picture folder.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "clip_test_support.h"
#include "support/temp_phone.h"

namespace kelo::test {

class ClipTest : public ::testing::Test {
 protected:
  ClipTest() : files_(std::make_unique<FileSystem>(dir_.path())) {
    std::filesystem::create_directories(dir_.path() / "My Documents" / "My Pictures");
  }

  FileSystem& files() { return *files_; }
  const std::filesystem::path& root() const { return dir_.path(); }
  std::filesystem::path pictures() const { return dir_.path() / "My Documents" / "My Pictures"; }
  static constexpr const char16_t* kPictures = u"\\My Documents\\My Pictures";

 private:
  TempDir dir_;
  std::unique_ptr<FileSystem> files_;
};

}  // namespace kelo::test
