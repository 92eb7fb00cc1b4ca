// PlaySoundW: which sounds play, what is recorded per play, the default sound,
// synchronous plays on the phone's clock, and the output a front end plugs in.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "audio/audio_service.h"
#include "debug/debug_log.h"
#include "kernel/thread_context.h"
#include "strings/unicode.h"
#include "support/temp_phone.h"
#include "wave_builder.h"
#include "windows.h"

namespace kelo::test {
namespace {

namespace fs = std::filesystem;

// Remembers what reached it.
class RecordingOutput final : public AudioOutput {
 public:
  void play(const SoundClip& clip, bool loop) override {
    clips.push_back(clip);
    loops.push_back(loop);
  }
  void stop() override { ++stops; }
  std::vector<SoundClip> clips;
  std::vector<bool> loops;
  int stops = 0;
};

// The thread's last error is cleared before each test, so a code left by an earlier test on the
// same thread cannot satisfy a later check.
class SoundPlays : public ::testing::Test {
 protected:
  SoundPlays() { threadContext().lastError = 0; }
  void writeFile(const char* name, const std::vector<uint8_t>& bytes) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // bytes are on disk before a test plays the file.
    std::ofstream(device_.root() / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  AudioService& audio() { return AudioService::of(device_.phone()); }
  static DWORD lastError() { return threadContext().lastError; }
  // SND_NODEFAULT lets a failed load show up as FALSE instead of being covered by the default
  // sound.
  static constexpr DWORD kCue = SND_FILENAME | SND_ASYNC | SND_NODEFAULT;

  TempPhone device_;
};

TEST_F(SoundPlays, RecordsEachPlayWithPathFlagsAndPhoneTime) {
  writeFile("shutter.wav", wave());
  Sleep(1500);
  ASSERT_TRUE(PlaySoundW(u"\\shutter.wav", nullptr, kCue));
  Sleep(250);
  // No SND_NOSTOP here, so the play succeeds although the first sound, 500 ms long, is only 250 ms
  // in. The path differs in case only: it finds the same file but is recorded as the caller
  // spelled it.
  ASSERT_TRUE(PlaySoundW(u"\\SHUTTER.WAV", nullptr, kCue | SND_NOWAIT));
  const auto plays = audio().plays();
  ASSERT_EQ(plays.size(), 2u);
  EXPECT_EQ(plays[0].path, u"\\shutter.wav");
  EXPECT_EQ(plays[0].flags, kCue);
  // Durations count units of 100 ns: the 1500 ms slept give 15,000,000.
  EXPECT_EQ(plays[0].at, Duration(15'000'000));
  EXPECT_FALSE(plays[0].defaultSound);
  // In order: format tag, channels, rate, bytes per second (8000 * 2), block align and bits.
  EXPECT_EQ(plays[0].format, (WaveFormat{1, 1, 8000, 16000, 2, 16}));
  // 8000 data bytes at 16000 bytes per second last half a second.
  EXPECT_EQ(plays[0].length, Duration(5'000'000));
  EXPECT_EQ(plays[1].path, u"\\SHUTTER.WAV");
  EXPECT_EQ(plays[1].flags, kCue | SND_NOWAIT);
  // 1500 ms + 250 ms = 1750 ms, so the first play added nothing to the clock.
  EXPECT_EQ(plays[1].at, Duration(17'500'000));
  // An asynchronous play does not hold the caller.
  EXPECT_EQ(GetTickCount(), 1750u);
}

TEST_F(SoundPlays, MissingOrUnreadableSoundsWithNoDefault) {
  std::vector<uint8_t> broken = wave();
  // Byte 8 is the first letter of the "WAVE" tag, after "RIFF" and the four-byte size.
  broken[8] = 'X';
  writeFile("broken.wav", broken);
  writeFile("text.wav", {'h', 'e', 'l', 'l', 'o'});
  fs::create_directory(device_.root() / "folder.wav");
  const struct {
    const char16_t* path;
    DWORD error;
  } cases[] = {
      {u"\\missing.wav", ERROR_FILE_NOT_FOUND},
      {u"\\nowhere\\a.wav", ERROR_PATH_NOT_FOUND},
      {u"\\broken.wav", ERROR_BAD_FORMAT},
      {u"\\text.wav", ERROR_BAD_FORMAT},
      {u"\\folder.wav", ERROR_ACCESS_DENIED},
      {u"\\..\\outside.wav", ERROR_ACCESS_DENIED},
  };
  for (const auto& c : cases) {
    // Neighbouring cases can expect the same code, so without this reset a call that set no error
    // could pass on the previous case's value.
    threadContext().lastError = 0;
    EXPECT_FALSE(PlaySoundW(c.path, nullptr, kCue)) << toUtf8(c.path);
    EXPECT_EQ(lastError(), c.error) << toUtf8(c.path);
  }
  EXPECT_TRUE(audio().plays().empty());
}

TEST_F(SoundPlays, WithoutNoDefaultTheDefaultSoundPlays) {
  auto output = std::make_shared<RecordingOutput>();
  audio().setOutput(output);
  // kCue cannot be used here because it contains SND_NODEFAULT.
  EXPECT_TRUE(PlaySoundW(u"\\missing.wav", nullptr, SND_FILENAME | SND_ASYNC));
  const auto plays = audio().plays();
  ASSERT_EQ(plays.size(), 1u);
  EXPECT_TRUE(plays[0].defaultSound);
  // The record keeps the path that was asked for, although another sound was played in its place.
  EXPECT_EQ(plays[0].path, u"\\missing.wav");
  ASSERT_EQ(output->clips.size(), 1u);
  EXPECT_GT(output->clips[0].samples->size(), 0u);
  EXPECT_EQ(output->clips[0].format, AudioService::defaultClip().format);
}

TEST_F(SoundPlays, SynchronousPlayHoldsTheCallerForTheSoundsLength) {
  writeFile("timer.wav", wave());  // half a second
  const DWORD before = GetTickCount();
  ASSERT_TRUE(PlaySoundW(u"\\timer.wav", nullptr, SND_FILENAME | SND_SYNC | SND_NODEFAULT));
  EXPECT_EQ(GetTickCount() - before, 500u);
}

TEST_F(SoundPlays, SoundInMemory) {
  const std::vector<uint8_t> image = wave();
  // With SND_MEMORY the string pointer carries the address of the image. No length goes with it,
  // so the extent can only come from the size fields inside the image.
  ASSERT_TRUE(PlaySoundW(reinterpret_cast<LPCWSTR>(image.data()), nullptr, SND_MEMORY | SND_ASYNC | SND_NODEFAULT));
  const auto plays = audio().plays();
  ASSERT_EQ(plays.size(), 1u);
  EXPECT_TRUE(plays[0].path.empty());
  EXPECT_EQ(plays[0].length, Duration(5'000'000));
  // Zeros carry no "RIFF" tag, so the block is refused as a bad format.
  std::vector<uint8_t> junk(64, 0);
  EXPECT_FALSE(PlaySoundW(reinterpret_cast<LPCWSTR>(junk.data()), nullptr, SND_MEMORY | SND_ASYNC | SND_NODEFAULT));
  EXPECT_EQ(lastError(), DWORD{ERROR_BAD_FORMAT});
}

TEST_F(SoundPlays, OutputGetsTheSamplesLoopsAndStops) {
  auto output = std::make_shared<RecordingOutput>();
  audio().setOutput(output);
  writeFile("shutter.wav", wave());
  ASSERT_TRUE(PlaySoundW(u"\\shutter.wav", nullptr, kCue));
  // Starting over a sound that is still playing reaches the output as another play() and not as a
  // stop(), which is why only one stop is counted below.
  ASSERT_TRUE(PlaySoundW(u"\\shutter.wav", nullptr, kCue | SND_LOOP));
  // A looping sound is never over: SND_NOSTOP gives way to it.
  EXPECT_FALSE(PlaySoundW(u"\\shutter.wav", nullptr, kCue | SND_NOSTOP));
  EXPECT_EQ(lastError(), DWORD{ERROR_BUSY});
  // A null sound ends the loop. It sends the one stop() to the output, adds no play record, and
  // lets the next SND_NOSTOP request through without any time passing.
  ASSERT_TRUE(PlaySoundW(nullptr, nullptr, 0));
  EXPECT_TRUE(PlaySoundW(u"\\shutter.wav", nullptr, kCue | SND_NOSTOP));

  ASSERT_EQ(output->clips.size(), 3u);
  // The clip holds the data chunk without its headers. The builder writes i * 7 at byte i, so byte
  // 1 is 7.
  EXPECT_EQ(output->clips[0].samples->size(), 8000u);
  EXPECT_EQ((*output->clips[0].samples)[1], 7);
  // These are the first, second and last file plays; the refused one never reached the output.
  EXPECT_EQ(output->loops, (std::vector<bool>{false, true, false}));
  EXPECT_EQ(output->stops, 1);
  EXPECT_EQ(audio().plays().size(), 3u);
}

TEST_F(SoundPlays, NoStopWaitsOnlyWhileASoundPlays) {
  writeFile("shutter.wav", wave());
  ASSERT_TRUE(PlaySoundW(u"\\shutter.wav", nullptr, kCue));
  EXPECT_FALSE(PlaySoundW(u"\\shutter.wav", nullptr, kCue | SND_NOSTOP));
  // The sound lasts exactly 500 ms, so this also fixes the boundary: at its end time a sound no
  // longer counts as playing. No output is attached, so the phone's clock alone decides.
  Sleep(500);  // the half second is over
  EXPECT_TRUE(PlaySoundW(u"\\shutter.wav", nullptr, kCue | SND_NOSTOP));
}

TEST_F(SoundPlays, RefusedRequests) {
  writeFile("shutter.wav", wave());
  EXPECT_FALSE(PlaySoundW(u"\\shutter.wav", nullptr, SND_FILENAME | SND_LOOP | SND_NODEFAULT));  // loop needs async
  EXPECT_EQ(lastError(), DWORD{ERROR_INVALID_PARAMETER});
  // SND_NODEFAULT is absent here and in the resource request below, yet both fail: the default
  // sound does not stand in for an unsupported kind of request.
  EXPECT_FALSE(PlaySoundW(u"SystemStart", nullptr, SND_ALIAS | SND_ASYNC));
  EXPECT_EQ(lastError(), DWORD{ERROR_CALL_NOT_IMPLEMENTED});
  EXPECT_FALSE(PlaySoundW(u"#101", nullptr, SND_RESOURCE | SND_ASYNC));
  EXPECT_EQ(lastError(), DWORD{ERROR_CALL_NOT_IMPLEMENTED});
  EXPECT_TRUE(device_.phone().debug().contains("PlaySoundW"));
  EXPECT_TRUE(audio().plays().empty());
}

// A host thread that belongs to no phone has nothing to play on.
TEST(SoundPlaysWithoutPhone, FailsOnAThreadOfNoPhone) {
  std::thread([] {
    EXPECT_FALSE(PlaySoundW(u"\\a.wav", nullptr, SND_FILENAME | SND_ASYNC));
    // The last error belongs to the calling thread, so it has to be read in here and not after the
    // join.
    EXPECT_EQ(threadContext().lastError, DWORD{ERROR_INVALID_HANDLE});
  }).join();
}

}  // namespace
}  // namespace kelo::test
