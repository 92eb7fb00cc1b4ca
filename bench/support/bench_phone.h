// A phone for benchmarks: booted on the virtual clock in a fresh temporary device
// folder, the constructing thread attached in a process "\Windows\kelobench.exe".
// A benchmark fixture holds one as its first member and releases what it made
// on the phone in its own destructor, before the phone goes.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "kernel/kernel.h"
#include "phone/phone.h"

namespace kelo::bench {

class BenchPhone {
 public:
  BenchPhone() {
    kelo::PhoneConfig config;
    config.root = folder_.path;
    auto booted = kelo::Phone::boot(config);
    if (!booted.phone) throw std::runtime_error("boot failed: " + booted.error);
    phone_ = std::move(booted.phone);
    const auto process = phone_->kernel().createProcess(u"\\Windows\\kelobench.exe", u"");
    phone_->kernel().handles().close(process.handle);
    attachment_ = phone_->kernel().attachCurrentThread(process.id);
  }
  BenchPhone(const BenchPhone&) = delete;
  BenchPhone& operator=(const BenchPhone&) = delete;

  kelo::Phone& phone() { return *phone_; }
  const std::filesystem::path& root() const { return folder_.path; }
  // Phone time since boot, in 100 ns ticks.
  int64_t now() const { return phone_->kernel().clock().sinceBoot().count(); }

 private:
  // Made first and removed last, so the folder outlives the phone booted in it.
  struct Folder {
    Folder() {
      std::string pattern = (std::filesystem::temp_directory_path() / "kelo-bench-XXXXXX").string();
      if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
      path = pattern;
    }
    ~Folder() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    std::filesystem::path path;
  };

  Folder folder_;
  std::unique_ptr<kelo::Phone> phone_;
  kelo::Kernel::Attachment attachment_;  // after phone_: detaches before the phone goes
};

}  // namespace kelo::bench
