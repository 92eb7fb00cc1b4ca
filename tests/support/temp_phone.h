// A phone booted in a fresh temporary device folder, for tests. The folder is
// removed when the object goes unless the test failed (then it is kept and its
// path printed, to look at).
//
// The thread that constructs a TempPhone is attached to the phone, in a process
// "\Windows\kelotest.exe", until the TempPhone goes (or reboots), so a test can
// call the platform API directly. A thread that already belongs to a phone (an
// earlier TempPhone's) stays with that one; reach the later phone from a thread
// of its own (Kernel::startThread, or attachCurrentThread on a host thread). On
// the virtual clock the attached thread is a platform thread like any other: to
// wait for a phone thread use WaitForSingleObject, not a host join, or time
// stands still while it blocks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "kernel/kernel.h"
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
  int64_t bootTimeUtc = 0;       // as PhoneConfig::bootTimeUtc
  int timeZoneBiasMinutes = 0;   // as PhoneConfig::timeZoneBiasMinutes
};

class TempPhone {
 public:
  explicit TempPhone(TempPhoneOptions options = {});
  ~TempPhone();

  Phone& phone() { return *phone_; }
  Kernel& kernel() { return phone_->kernel(); }
  const std::filesystem::path& root() const { return dir_.path(); }
  // Whether the constructing thread is attached to this phone, and in which process.
  bool attached() const { return static_cast<bool>(attachment_); }
  uint32_t testProcessId() const { return attachment_.processId(); }

  // Detaches, shuts the phone down and boots it again from the same folder,
  // attaching the calling thread to the new phone.
  void reboot();

  static constexpr const char16_t* kTestProcessPath = u"\\Windows\\kelotest.exe";

 private:
  void bootNow();

  TempDir dir_;
  TempPhoneOptions options_;
  std::unique_ptr<Phone> phone_;
  bool attach_ = false;
  Kernel::Attachment attachment_;  // after phone_: detaches before the phone goes
};

}  // namespace kelo::test
