/*
 * Boots a phone on a private temporary folder and ties the calling thread to it. Construction and
 * reboot share one boot path, and the folder outlives both phones, so a rebooted phone finds what
 * the earlier one stored.
 */
#include "support/temp_phone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string>

namespace kelo::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "kelo-test-XXXXXX").string();
  // mkdtemp overwrites the X characters in place, so pattern holds the real name afterwards.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  if (info && info->result() && info->result()->Failed()) {
    std::cerr << "kept the device folder of the failed test: " << path_ << "\n";
    return;
  }
  std::error_code ec;
  fs::remove_all(path_, ec);
}

// Decided once, before the first boot: a thread that belonged to another phone then is not
// attached by reboot() either.
TempPhone::TempPhone(TempPhoneOptions options) : options_(std::move(options)), attach_(currentPhone() == nullptr) {
  bootNow();
}

void TempPhone::bootNow() {
  PhoneConfig config;
  config.root = dir_.path();
  config.clock = options_.clock;
  config.model = options_.model;
  config.bootTimeUtc = options_.bootTimeUtc;
  config.timeZoneBiasMinutes = options_.timeZoneBiasMinutes;
  if (options_.installImage) config.imageDir = KELO_PHONE_IMAGE_DIR;
  auto booted = Phone::boot(config);
  if (!booted.phone) throw std::runtime_error("boot failed: " + booted.error);
  phone_ = std::move(booted.phone);
  const auto process = phone_->kernel().createProcess(kTestProcessPath, u"");
  phone_->kernel().handles().close(process.handle);
  if (!attach_) return;
  attachment_ = phone_->kernel().attachCurrentThread(process.id);
  if (!attachment_) throw std::runtime_error("cannot attach the test thread to the phone");
}

TempPhone::~TempPhone() { attachment_.detach(); }

void TempPhone::reboot() {
  // The old phone must be detached and gone before bootNow opens the same folder again.
  attachment_.detach();
  phone_.reset();
  bootNow();
}

}  // namespace kelo::test
