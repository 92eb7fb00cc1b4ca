// Feeds arbitrary bytes to the camera's GPS receiver: to CGps::ParseRmc as one
// sentence, and to GpsSentenceBuffer as a stream cut into reads of fuzzer-chosen
// sizes, the way the reader thread drives it, with every complete sentence parsed.
// Nothing may crash, overflow or hang, and what the buffer hands out must be a
// sentence it could have found.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "gps.h"
#include "kernel/kernel.h"
#include "phone/phone.h"

namespace {

namespace fs = std::filesystem;

// One phone for the whole run: ParseRmc stores the fix through a critical
// section and UtcToLocalTime, which need a booted phone and an attached thread.
class FuzzPhone {
 public:
  FuzzPhone() {
    std::string pattern = (fs::temp_directory_path() / "kelo-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) fail("mkdtemp failed");
    root_ = pattern;
    kelo::PhoneConfig config;
    config.root = root_;
    config.timeZoneBiasMinutes = -60;  // a local time that differs from UTC
    auto booted = kelo::Phone::boot(config);
    if (!booted.phone) fail("boot failed: " + booted.error);
    phone_ = std::move(booted.phone);
    const auto process = phone_->kernel().createProcess(u"\\Windows\\kelofuzz.exe", u"");
    phone_->kernel().handles().close(process.handle);
    attachment_ = phone_->kernel().attachCurrentThread(process.id);
    gps_ = std::make_unique<CGps>();
  }
  ~FuzzPhone() {
    gps_.reset();
    attachment_.detach();
    phone_.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  CGps& gps() { return *gps_; }

 private:
  [[noreturn]] static void fail(const std::string& why) {
    std::fprintf(stderr, "gps_fuzzer: %s\n", why.c_str());
    std::abort();
  }

  fs::path root_;
  std::unique_ptr<kelo::Phone> phone_;
  kelo::Kernel::Attachment attachment_;
  std::unique_ptr<CGps> gps_;
};

FuzzPhone* phone = nullptr;

void check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "gps_fuzzer: %s\n", what);
  std::abort();
}

void parse(CGps& gps, const char* sentence, size_t length) {
  int status = 0;
  const HRESULT result = gps.ParseRmc(sentence, length, &status);
  check(status == 1 || status == 2, "ParseRmc left a status other than 1 or 2");
  check(result == S_OK || result == E_FAIL || result == E_POINTER, "ParseRmc returned an unknown result");
  check(result != E_POINTER || length <= 1, "ParseRmc refused a sentence of more than one byte");
  check(status == 1 || result == S_OK, "ParseRmc reported a fix and failed");
  // A malformed checksum field fails before anything is stored, so only a parsed
  // sentence says what the record holds.
  check(result != S_OK || (status == 2) == (gps.Fix().valid == 1), "the stored fix disagrees with the status");
}

void stream(CGps& gps, FuzzedDataProvider& input) {
  GpsSentenceBuffer sentences;
  // Each take() consumes at least one byte of input, so this ends.
  while (input.remaining_bytes() > 0) {
    auto read = [&](char* into, size_t room) {
      const size_t wanted = input.ConsumeIntegralInRange<size_t>(0, room);
      const std::string bytes = input.ConsumeBytesAsString(wanted);
      std::memcpy(into, bytes.data(), bytes.size());
      return bytes.size();
    };
    auto waitForMore = [&] { return input.ConsumeBool(); };
    const size_t before = input.remaining_bytes();
    const auto found = sentences.take(read, waitForMore);
    check(sentences.carried() < GpsSentenceBuffer::kCarryBuffer, "the carry outgrew its buffer");
    if (found.outcome == GpsSentenceBuffer::Outcome::kNoSentence) {
      check(sentences.carried() == 0, "a read without a sentence was carried");
    } else {
      check(found.length >= 6 && std::memcmp(found.sentence, "$GPRMC", 6) == 0, "not a $GPRMC sentence");
      check(found.length <= GpsSentenceBuffer::kReadBuffer, "a sentence longer than a read");
      const bool hasLineEnd = std::memchr(found.sentence, '\r', found.length) != nullptr ||
                              std::memchr(found.sentence, '\n', found.length) != nullptr;
      check(!hasLineEnd, "a line end inside the sentence");
    }
    if (found.outcome == GpsSentenceBuffer::Outcome::kComplete) parse(gps, found.sentence, found.length);
    if (input.remaining_bytes() == before) break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static FuzzPhone instance;
  phone = &instance;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The whole input as one sentence, in a buffer of its own size so that any
  // read past its end is caught.
  const auto copy = std::make_unique<char[]>(size);
  if (size) std::memcpy(copy.get(), data, size);
  parse(phone->gps(), copy.get(), size);

  FuzzedDataProvider input(data, size);
  stream(phone->gps(), input);
  return 0;
}
