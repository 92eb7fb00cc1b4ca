// The hive across boots: what is saved when, volatile keys, failed writes, killed
// saves and hives that cannot be read.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "debug/debug_log.h"
#include "strings/unicode.h"

#include "registry_fixture.h"

namespace kelo::test {
namespace {

namespace fs = std::filesystem;

using RegistryPersistenceTest = RegistryPhoneTest;

// Returns 0xFFFFFFFF both for a key that does not open and, because value starts at that number
// and the query's status is ignored, for a value that leaves it unwritten. A test using it must
// therefore store some other number. The type is not checked either.
DWORD queryDword(HKEY root, const char16_t* path, const char16_t* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0xFFFFFFFF;
  DWORD value = 0xFFFFFFFF, size = 4;
  RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  return value;
}

TEST_F(RegistryPersistenceTest, ValuesSurviveAReboot) {
  HKEY closed = create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\KELO\\CAMERA");
  const DWORD rezolution = 3;
  ASSERT_EQ(RegSetValueExW(closed, u"Rezolution", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&rezolution), 4),
            ERROR_SUCCESS);
  const auto prefix = utf16Bytes(u"IMG");
  ASSERT_EQ(RegSetValueExW(closed, u"Prefix Camera", 0, REG_SZ, prefix.data(), static_cast<DWORD>(prefix.size())),
            ERROR_SUCCESS);
  RegCloseKey(closed);
  // A handle still open at shutdown: its changes are saved by the shutdown.
  HKEY open = create(HKEY_CURRENT_USER, u"ControlPanel\\Backlight");
  const DWORD timeout = 30;
  ASSERT_EQ(RegSetValueExW(open, u"ACTimeout", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&timeout), 4),
            ERROR_SUCCESS);

  reboot();

  // Both lookups spell the path differently from the code that created the key: other letter case
  // here, a leading backslash in the next line. They must still reach the same keys.
  EXPECT_EQ(queryDword(HKEY_LOCAL_MACHINE, u"Software\\Kelo\\Camera", u"Rezolution"), 3u);
  EXPECT_EQ(queryDword(HKEY_CURRENT_USER, u"\\ControlPanel\\Backlight", u"ACTimeout"), 30u);
  EXPECT_EQ(registry().getString(RegistryRoot::LocalMachine, u"SOFTWARE\\KELO\\CAMERA", u"Prefix Camera"), u"IMG");
  // getString hands back the text alone, so the stored bytes need a look of their own. "IMG" with
  // its terminator is 8 bytes: 49 00 4D 00 47 00 00 00.
  const auto raw = registry().getValue(RegistryRoot::LocalMachine, u"SOFTWARE\\KELO\\CAMERA", u"Prefix Camera");
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->data, prefix) << "the terminator survives too";
}

// Values of a key read in any order, a name twice in two cases, a key in two
// sections and a value deleted between them: the later setting wins, a name
// keeps the case it was first given, and every value can be found.
TEST_F(RegistryPersistenceTest, ImportedValuesInAnyOrderAreAllFoundAndTheLaterWins) {
  ASSERT_FALSE(registry().importText("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Many]\n\"Kept\"=dword:00000009\n"));
  const std::string text =
      "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Many]\n\"zeta\"=dword:00000001\n\"Alpha\"=dword:00000002\n"
      "\"mid\"=dword:00000003\n\"ALPHA\"=dword:00000004\n\"kept\"=dword:00000005\n"
      "[HKEY_LOCAL_MACHINE\\Many\\Sub]\n\"x\"=dword:00000006\n"
      "[HKEY_LOCAL_MACHINE\\Many]\n\"mid\"=-\n\"beta\"=dword:00000007\n\"zeta\"=dword:00000008\n";
  ASSERT_FALSE(registry().importText(text));
  const struct {
    const char16_t* name;
    DWORD value;
  } expected[] = {{u"alpha", 4}, {u"beta", 7}, {u"kept", 5}, {u"zeta", 8}, {u"mid", 0xFFFFFFFF}};
  for (const auto& e : expected)
    EXPECT_EQ(queryDword(HKEY_LOCAL_MACHINE, u"Many", e.name), e.value) << toUtf8(e.name);
  EXPECT_EQ(queryDword(HKEY_LOCAL_MACHINE, u"Many\\Sub", u"x"), 6u);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Many", 0, KEY_READ, &key), ERROR_SUCCESS);
  std::vector<std::u16string> names;
  for (DWORD i = 0;; ++i) {
    WCHAR name[64];
    DWORD length = 64;
    if (RegEnumValueW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(name, length);
  }
  RegCloseKey(key);
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Alpha", u"beta", u"Kept", u"zeta"}));
}

TEST_F(RegistryPersistenceTest, ClosingAChangedKeyWritesTheHive) {
  HKEY key = create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\KELO\\CAMERA");
  const DWORD gps = 1;
  ASSERT_EQ(RegSetValueExW(key, u"GPS", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&gps), 4), ERROR_SUCCESS);
  // Setting a value only changes memory and marks the registry as changed. This check before the
  // close proves that it is the close that saves.
  EXPECT_TRUE(registry().hasUnsavedChanges());
  ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  EXPECT_FALSE(registry().hasUnsavedChanges());

  // What is on disk now, before any shutdown, is read back by another registry.
  Registry onDisk(hive());
  // load() returns an optional error, so false means that it succeeded.
  ASSERT_FALSE(onDisk.load());
  EXPECT_EQ(onDisk.getDword(RegistryRoot::LocalMachine, u"SOFTWARE\\KELO\\CAMERA", u"GPS"), 1u);
}

TEST_F(RegistryPersistenceTest, VolatileKeysAreNeverPersisted) {
  HKEY kept = create(HKEY_LOCAL_MACHINE, u"Kept");
  // The missing parent "Session" is made by the same call and has to be volatile as well, or it
  // would turn up in the hive and after the reboot.
  HKEY vol = create(HKEY_LOCAL_MACHINE, u"Session\\State", REG_OPTION_VOLATILE);
  const DWORD one = 1;
  ASSERT_EQ(RegSetValueExW(kept, u"v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4), ERROR_SUCCESS);
  // The flush clears the mark left by creating and changing "Kept". Without it the check after the
  // volatile change would see those changes instead.
  ASSERT_EQ(RegFlushKey(kept), ERROR_SUCCESS);

  ASSERT_EQ(RegSetValueExW(vol, u"v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4), ERROR_SUCCESS);
  EXPECT_FALSE(registry().hasUnsavedChanges()) << "a volatile change leaves nothing to save";
  HKEY child = nullptr;
  EXPECT_EQ(RegCreateKeyExW(vol, u"Child", 0, nullptr, REG_OPTION_NON_VOLATILE, 0, nullptr, &child, nullptr),
            ERROR_CHILD_MUST_BE_VOLATILE);
  // Two levels are missing here. The refusal has to come before "A" is made, not only once "B" is
  // reached.
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Session\\State\\A\\B", 0, nullptr, REG_OPTION_NON_VOLATILE, 0,
                            nullptr, &child, nullptr),
            ERROR_CHILD_MUST_BE_VOLATILE);
  EXPECT_FALSE(registry().keyExists(RegistryRoot::LocalMachine, u"Session\\State\\A")) << "nothing half made";
  ASSERT_EQ(RegCreateKeyExW(vol, u"Child", 0, nullptr, REG_OPTION_VOLATILE, 0, nullptr, &child, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(child);
  RegCloseKey(vol);
  RegCloseKey(kept);

  const std::string text = readFile(hive());
  EXPECT_EQ(text.find("Session"), std::string::npos) << text;
  reboot();
  EXPECT_TRUE(registry().keyExists(RegistryRoot::LocalMachine, u"Kept"));
  EXPECT_FALSE(registry().keyExists(RegistryRoot::LocalMachine, u"Session"));
}

TEST_F(RegistryPersistenceTest, FailedSaveIsReportedAndLosesNothing) {
  HKEY key = create(HKEY_LOCAL_MACHINE, u"Saved");
  DWORD value = 1;
  ASSERT_EQ(RegSetValueExW(key, u"A", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4), ERROR_SUCCESS);
  ASSERT_EQ(RegFlushKey(key), ERROR_SUCCESS);
  // The bytes of the good hive, with A = 1, are kept to compare after the failed saves.
  const std::string saved = readFile(hive());

  // A folder in the temporary file's place makes the write fail.
  const fs::path blocker = hive().string() + ".tmp";
  // The inner folder keeps the blocker from being empty, so a plain remove of the temporary path
  // cannot clear the way for the write.
  fs::create_directories(blocker / "inside");
  value = 2;
  ASSERT_EQ(RegSetValueExW(key, u"A", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4), ERROR_SUCCESS);
  EXPECT_EQ(RegFlushKey(key), ERROR_REGISTRY_IO_FAILED);
  EXPECT_TRUE(phone_.phone().debug().contains(std::string_view("RegFlushKey: the registry could not be saved")));
  // Saving directly, without a handle, fails for the same reason, and the error text has to name
  // the temporary path.
  EXPECT_FALSE(registry().save());
  EXPECT_NE(registry().lastSaveError().find(".tmp"), std::string::npos) << registry().lastSaveError();
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS) << "the handle is closed although the save failed";

  EXPECT_EQ(readFile(hive()), saved) << "the old hive stays whole";
  EXPECT_TRUE(registry().hasUnsavedChanges());
  EXPECT_EQ(registry().getDword(RegistryRoot::LocalMachine, u"Saved", u"A"), 2u) << "memory keeps the change";

  // With the blocker gone the same change can be saved without being set again, because the failed
  // attempts left it marked as unsaved. The reboot then proves that the 2 reached the disk.
  fs::remove_all(blocker);
  EXPECT_TRUE(registry().save());
  reboot();
  EXPECT_EQ(registry().getDword(RegistryRoot::LocalMachine, u"Saved", u"A"), 2u);
}

TEST_F(RegistryPersistenceTest, StaleTemporaryIsRemovedAtBoot) {
  ASSERT_TRUE(registry().setDword(RegistryRoot::LocalMachine, u"Kept", u"v", 5));
  ASSERT_TRUE(registry().save());
  const fs::path stale = hive().string() + ".tmp";
  // The text breaks off inside a section line, as a killed save might leave it. It must be neither
  // loaded nor allowed to replace the good hive.
  writeFile(stale, "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Half");
  reboot();
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_EQ(registry().getDword(RegistryRoot::LocalMachine, u"Kept", u"v"), 5u);
}

TEST(RegistryBootTest, UnreadableHiveStopsTheBootAndStaysAsItIs) {
  TempDir dir;
  const fs::path hive = dir.path() / Phone::kHiveName;
  const std::string broken =
      "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"x\"=dword:zz\r\n";
  writeFile(hive, broken);
  PhoneConfig config;
  config.root = dir.path();
  auto booted = Phone::boot(config);
  EXPECT_EQ(booted.phone, nullptr);
  EXPECT_NE(booted.error.find(":4:"), std::string::npos) << booted.error;
  EXPECT_EQ(readFile(hive), broken) << "the phone that failed to boot must not save over it";
}

// The child saves new content in a loop and is killed at moments that drift from
// round to round; whatever is on disk must load, whole, as one of the saves.
// This needs real time: the kills must land in the middle of real writes.
TEST(RegistryCrashTest, KillDuringSaveLeavesAWholeHive) {
  TempDir dir;
  const fs::path hive = dir.path() / "registry.reg";
  // As hex text each byte takes two digits and a comma, so the blob alone comes to about 49,000
  // characters. That gives a kill time to land inside a write.
  constexpr size_t kBlobSize = size_t{16} * 1024;
  // Byte i is (counter * 131 + i) modulo 256, which ties the blob to its counter: counter 1 starts
  // at 131, counter 2 at 262 - 256 = 6. A blob from the neighbouring save therefore differs from
  // its first byte on.
  auto fill = [](Registry& registry, uint32_t counter) {
    std::vector<uint8_t> blob(kBlobSize);
    for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<uint8_t>(size_t{counter} * 131 + i);
    return registry.setDword(RegistryRoot::LocalMachine, u"Crash", u"Counter", counter) &&
           registry.setValue(RegistryRoot::LocalMachine, u"Crash\\Blob", u"Data", {REG_BINARY, std::move(blob)});
  };
  // The counter on disk, after checking that the blob belongs to it.
  auto consistentCounter = [](const Registry& registry) -> std::optional<uint32_t> {
    const auto counter = registry.getDword(RegistryRoot::LocalMachine, u"Crash", u"Counter");
    const auto blob = registry.getValue(RegistryRoot::LocalMachine, u"Crash\\Blob", u"Data");
    if (!counter || !blob || blob->data.size() != kBlobSize) return std::nullopt;
    for (size_t i = 0; i < kBlobSize; ++i) {
      if (blob->data[i] != static_cast<uint8_t>(size_t{*counter} * 131 + i)) return std::nullopt;
    }
    return counter;
  };
  {
    // Save number 0 is made before any child runs, so the first round already has a whole hive to
    // load and matches onDisk = 0.
    Registry first(hive);
    ASSERT_FALSE(first.load());
    ASSERT_TRUE(fill(first, 0));
    ASSERT_TRUE(first.save());
  }

  uint32_t onDisk = 0;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // The child sends one byte through the pipe for each finished save, which lets the parent
    // count saves even after the kill.
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child leaves only through _exit or the kill, so neither the test framework's exit
    // handlers nor the destructors of the parent's objects run in it. The codes 2, 3 and 4 tell
    // which step failed.
    if (child == 0) {
      close(pipeFds[0]);
      Registry registry(hive);
      if (registry.load()) _exit(2);
      // Starting at onDisk + 1 makes the nth finished save of this round hold onDisk + n, which
      // the bounds at the end of the round rely on.
      for (uint32_t counter = onDisk + 1;; ++counter) {
        if (!fill(registry, counter) || !registry.save()) _exit(3);
        const char done = 1;
        if (write(pipeFds[1], &done, 1) != 1) _exit(4);
      }
    }
    // The parent must drop its own copy of the write end, or the counting loop after the kill
    // would wait forever instead of seeing the end of the pipe.
    close(pipeFds[1]);
    char done;
    // Blocks until one, two or three saves are done, depending on the round.
    for (int i = 0; i <= round % 3; ++i) ASSERT_EQ(read(pipeFds[0], &done, 1), 1);
    // While the child saves, what is on disk at any moment is what a kill at that
    // moment would leave: look at it a few times before the real kill.
    // (Read without load(), which would remove the child's temporary file.)
    for (int look = 0; look < 8; ++look) {
      Registry seen(dir.path() / "unused.reg");
      const auto error = seen.importText(readFile(hive));
      ASSERT_FALSE(error) << "a hive read during a save: " << error->line << ": " << error->message;
      ASSERT_TRUE(consistentCounter(seen)) << "a hive read during a save is a mix of two saves";
    }
    // The extra delay runs from 0 to under 2000 microseconds: 0 in round 0, 1985 in round 5, 2382
    // - 2000 = 382 in round 6. The loop spins because a sleep could overshoot such short times.
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds((round * 397) % 2000);
    while (std::chrono::steady_clock::now() < until) {
    }
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped on its own with " << WEXITSTATUS(status);
    // The bytes read before the kill count as well. Those still in the pipe outlive the child, so
    // the loop below adds them: in round 4, two already read and five left make 7.
    uint32_t completed = static_cast<uint32_t>(round % 3) + 1;
    while (read(pipeFds[0], &done, 1) == 1) ++completed;
    close(pipeFds[0]);

    // load() also clears a temporary file left by the kill, so the check for ".tmp" has to come
    // after it.
    Registry after(hive);
    const auto error = after.load();
    ASSERT_FALSE(error) << error->line << ": " << error->message;
    const auto counter = consistentCounter(after);
    ASSERT_TRUE(counter) << "the hive on disk is a mix of two saves";
    // The last save reported done, or the one after it that the kill interrupted
    // just after its rename.
    EXPECT_GE(*counter, onDisk + completed);
    EXPECT_LE(*counter, onDisk + completed + 1);
    EXPECT_FALSE(fs::exists(hive.string() + ".tmp"));
    // The next round builds on what the disk holds, not on the count of reported saves, which may
    // be one behind.
    onDisk = *counter;
  }
}

}  // namespace
}  // namespace kelo::test
