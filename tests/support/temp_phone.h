// A phone booted in a fresh temporary device folder, for tests. The folder is
// removed when the object goes unless the test failed (then it is kept and its
// path printed, to look at).
#pragma once

#include <filesystem>
#include <memory>

#include "phone/phone.h"

namespace kelo::test {

// A fresh, empty temporary folder removed at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct TempPhoneOptions {
  ClockMode clock = ClockMode::Virtual;
  bool installImage = false;  // copy the built deliverables into \Windows
  std::u16string model = u"Gannet";
};

class TempPhone {
 public:
  explicit TempPhone(TempPhoneOptions options = {});
  ~TempPhone();

  Phone& phone() { return *phone_; }
  const std::filesystem::path& root() const { return dir_.path(); }

  // Shuts the phone down and boots it again from the same folder.
  void reboot();

 private:
  void bootNow();

  TempDir dir_;
  TempPhoneOptions options_;
  std::unique_ptr<Phone> phone_;
};

}  // namespace kelo::test
