// The media player as the camera's video review page uses it: started by the
// shell's "Open" verb on a clip, holding the clip while it plays, found by its
// window and closed with WM_CLOSE; what it records of each clip.
#include <shellapi.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "dshow/mux/clip_writer.h"
#include "files/file_system.h"
#include "registry/registry.h"
#include "shell_fixture.h"
#include "standard_programs.h"
#include "strings/unicode.h"

namespace kelo::test {
namespace {

// Makes real clips with ClipWriter, has the media player open them and judges the player by what
// others can see: its window, the record it writes for each clip, and whether the clip can be
// deleted. A test makes a file, opens it, calls waitForPlayer(), reads the record with played(),
// and then closes the window and collects the exit code. The wait has to come before the record is
// read, because the window is the sign that the record is complete. Records are numbered from 1
// across all opens in a test, so loops count along. The last test covers which program the
// registry assigns to a file type.
constexpr const char16_t* kPlayerClass = u"WMP for Mobile Devices";
constexpr const char16_t* kPlayerTitle = u"Windows Media";
constexpr const char16_t* kVideos = u"\\My Documents\\My Videos";

class MediaPlayerTest : public ShellTest {
 protected:
  MediaPlayerTest() {
    programs::registerStandardPrograms(phone());
    // CreateDirectoryW makes only the last folder of a path, so the parent comes first.
    CreateDirectoryW(u"\\My Documents", nullptr);
    CreateDirectoryW(kVideos, nullptr);
  }

  static std::u16string videoPath(const char16_t* name) { return std::u16string(kVideos) + u"\\" + name; }

  // Records a clip of moving grey frames (and a tone) at path, finalised as the
  // camera leaves its clips.
  void makeClip(const std::u16string& path, dshow::Container container, bool sound, int milliseconds) {
    using namespace dshow;
    const bool mp4 = container == Container::Mp4;
    // The sizes and sample rates chosen here return as text in the records the tests expect, such
    // as "h263 176x144" and "amr_nb 8000 Hz"; change both together.
    const int width = mp4 ? 160 : 176, height = mp4 ? 120 : 144;
    const int rate = mp4 ? kAacSampleRate : kAmrNbSampleRate;
    ClipWriterConfig config;
    config.container = container;
    config.video = VideoSettings{width, height, 0, 15, RateControl::Variable};
    // Without sound the audio settings stay unset, and the player's record then says "none".
    if (sound) config.audio = AudioSettings{rate, 0};
    ClipStatus status;
    auto writer = ClipWriter::create(phone().files(), config, status);
    // A failed ASSERT leaves only this helper; the calling test carries on without the clip.
    ASSERT_TRUE(writer) << status.message;
    // Times are in units of 100 ns: 3000 ms becomes 30,000,000.
    const int64_t end = int64_t{milliseconds} * 10'000;
    const int64_t frameTime = kUnitsPerSecond / 15;
    // One byte of brightness per pixel plus two colour planes of a quarter size each: 176 x 144 x
    // 3 / 2 = 38,016 bytes.
    std::vector<uint8_t> frame(static_cast<size_t>(width * height * 3 / 2));
    for (int64_t t = 0, index = 0; t < end; t += frameTime, ++index) {
      // A ramp that wraps at 256 and shifts by 3 with each frame, so that successive pictures
      // differ.
      for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>((i + static_cast<size_t>(index) * 3) & 0xFF);
      if (sound) {
        // One frame's worth of samples, 8000 / 15 = 533 or 22050 / 15 = 1470, all at one level
        // whose sign flips from frame to frame.
        std::vector<int16_t> pcm(static_cast<size_t>(rate / 15), static_cast<int16_t>(index % 2 ? 3000 : -3000));
        ASSERT_TRUE(writer->addAudio(pcm, t));
      }
      ASSERT_TRUE(writer->addVideo(frame, t));
    }
    status = writer->finalise(end, path);
    ASSERT_TRUE(status) << status.message;
  }

  void writeFile(const std::u16string& path, std::string_view bytes) {
    // Share mode 0 keeps everyone else out until the handle is closed, so the player can open the
    // file only after this helper is done.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
  }

  std::string readFile(const std::u16string& path) {
    // Reads the host's file directly instead of going through CreateFileW and its share modes. A
    // missing file and an empty one both give an empty string.
    const auto host = phone().files().hostPathOfExisting(path);
    if (!host) return "";
    std::ifstream in(*host, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Opens the file as the camera does (verb "Open", SEE_MASK_NOCLOSEPROCESS);
  // the started process, or nothing.
  static HANDLE openWithShell(const std::u16string& file) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // Without this flag ShellExecuteExW returns no process handle. The caller owns the handle and
    // passes it to finish().
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = u"Open";
    info.lpFile = file.c_str();
    info.nShow = SW_SHOW;
    if (!ShellExecuteExW(&info)) return nullptr;
    return info.hProcess;
  }

  // The player's window, waited for on the phone's clock (up to 5 s); once it
  // is found the player has done all it does before it waits for messages.
  static HWND waitForPlayer() {
    for (int i = 0; i < 100; ++i) {
      Sleep(50);
      if (HWND window = FindWindowW(kPlayerClass, kPlayerTitle)) return window;
    }
    return nullptr;
  }

  // The numbered record's "name: value" lines.
  std::map<std::string, std::string> played(int number) {
    char name[16];
    // Number 1 gives "\0001.txt", which is appended to the folder of the records.
    std::snprintf(name, sizeof name, "\\%04d.txt", number);
    std::map<std::string, std::string> fields;
    std::istringstream lines(readFile(std::u16string(programs::kMediaPlayerPlays) + toUtf16(name)));
    for (std::string line; std::getline(lines, line);) {
      // Splits at the first ": " only, so a value may contain another. A record that does not
      // exist gives an empty map, and at() on it throws, which fails the test.
      const size_t colon = line.find(": ");
      if (colon != std::string::npos) fields[line.substr(0, colon)] = line.substr(colon + 2);
    }
    return fields;
  }

  // "3000 ms" gives 3000. Text without the unit gives -1, which no expected duration matches.
  static int64_t durationMs(const std::string& text) { return text.ends_with(" ms") ? std::stoll(text) : -1; }

  // Deletes as the camera does; the error, or 0.
  static DWORD deleteError(const std::u16string& path) {
    SetLastError(0);
    return DeleteFileW(path.c_str()) ? 0 : GetLastError();
  }
};

TEST_F(MediaPlayerTest, OpenPlaysTheClipAndHoldsItUntilThePlayerIsClosed) {
  struct Case {
    const char16_t* name;
    dshow::Container container;
    bool sound;
    const char* format;
    const char* video;
    const char* audio;
  };
  const Case cases[] = {
      {u"Clip 001.3gp", dshow::Container::ThreeGp, true, "3gp", "h263 176x144", "amr_nb 8000 Hz"},
      {u"Clip 002.mp4", dshow::Container::Mp4, true, "mp4", "mpeg4 160x120", "aac 22050 Hz"},
      {u"Clip 003.mp4", dshow::Container::Mp4, false, "mp4", "mpeg4 160x120", "none"},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(toUtf8(c.name));
    const std::u16string clip = videoPath(c.name);
    makeClip(clip, c.container, c.sound, 3000);
    // Read before the player starts, to compare its length with the size the player records.
    const std::string bytes = readFile(clip);

    HANDLE process = openWithShell(clip);
    ASSERT_NE(process, nullptr) << GetLastError();
    HWND window = waitForPlayer();
    ASSERT_NE(window, nullptr);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    ASSERT_FALSE(programs().starts().empty());
    EXPECT_EQ(programs().starts().back().path, programs::kMediaPlayerPath);
    // Ties the window to the process just started, so a player left over from the round before
    // would not pass for this one.
    EXPECT_EQ(owner, programs().starts().back().processId);

    const auto record = played(++number);
    EXPECT_EQ(record.at("instance"), "new");
    EXPECT_EQ(record.at("clip"), toUtf8(clip));
    EXPECT_EQ(record.at("result"), "played");
    EXPECT_EQ(record.at("size"), std::to_string(bytes.size()));
    EXPECT_EQ(record.at("container"), c.format);
    EXPECT_EQ(record.at("video"), c.video);
    EXPECT_EQ(record.at("audio"), c.audio);
    // The tolerance is a little over two frames at 15 frames a second.
    EXPECT_NEAR(durationMs(record.at("duration")), 3000, 150) << record.at("duration");

    // Playing: others may read the clip but not delete or change it.
    EXPECT_EQ(deleteError(clip), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    HANDLE reader = CreateFileW(clip.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE);
    CloseHandle(reader);
    // This open itself shares both reading and writing, so the refusal can come only from the
    // player, whose handle does not share writing.
    HANDLE writer = CreateFileW(clip.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);

    // The camera's retry: WM_CLOSE to the window, then the delete works.
    SendMessageW(window, WM_CLOSE, 0, 0);
    // SendMessageW returns once the window has handled WM_CLOSE, so the clip must be free by now
    // without any wait.
    EXPECT_EQ(deleteError(clip), 0u);
    EXPECT_EQ(finish(process), 0u);
    // Any title will do here: no player window may remain, or the next round's open would go to it
    // instead of starting a new instance.
    EXPECT_EQ(FindWindowW(kPlayerClass, nullptr), nullptr);
  }
}

TEST_F(MediaPlayerTest, AfterTheClipHasPlayedThePlayerLetsGoOfItAndStaysOnItsLastFrame) {
  const std::u16string clip = videoPath(u"Clip 001.3gp");
  makeClip(clip, dshow::Container::ThreeGp, false, 2000);
  HANDLE process = openWithShell(clip);
  ASSERT_NE(process, nullptr);
  HWND window = waitForPlayer();
  ASSERT_NE(window, nullptr);
  const int64_t duration = durationMs(played(1).at("duration"));
  // Also guards the subtraction below: a duration of -1 would turn into an enormous unsigned
  // sleep.
  ASSERT_GT(duration, 1500);

  // Checks 200 ms before the end and then 200 ms after it: 1800 and 2200 ms for a clip of 2000.
  // The margins absorb the 50 ms steps in which waitForPlayer() looks for the window.
  Sleep(static_cast<DWORD>(duration - 200));
  EXPECT_EQ(deleteError(clip), static_cast<DWORD>(ERROR_SHARING_VIOLATION)) << "still playing";
  Sleep(400);
  EXPECT_EQ(deleteError(clip), 0u) << "played to its end";
  EXPECT_EQ(FindWindowW(kPlayerClass, kPlayerTitle), window);
  // A zero time-out only asks for the state: the process is still running although its clip has
  // ended.
  EXPECT_EQ(WaitForSingleObject(process, 0), static_cast<DWORD>(WAIT_TIMEOUT));

  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(finish(process), 0u);
}

TEST_F(MediaPlayerTest, AClipThatDoesNotPlayIsRecordedAndNothingIsHeld) {
  const std::u16string good = videoPath(u"good.mp4");
  makeClip(good, dshow::Container::Mp4, true, 2000);
  const std::string clipBytes = readFile(good);
  // The index comes first; the pictures and sound follow in the media data.
  const size_t media = clipBytes.find("mdat");
  ASSERT_NE(media, std::string::npos);
  // The tag "mdat" is four bytes long, so media + 4 is where the media data begins. There must be
  // enough of it for cutting or blanking it to matter.
  ASSERT_GT(clipBytes.size(), media + 1000);
  struct Case {
    const char16_t* name;
    std::string bytes;
  };
  // The broken clips get further and further: no clip, no bytes, part of a header, a full index
  // without data, and a full index with the right length but zeros for data. Neither the index nor
  // the size is enough to call a clip playable.
  const Case cases[] = {
      {u"text.mp4", "this is not a clip at all\n"},
      {u"empty.3gp", ""},
      {u"header.mp4", clipBytes.substr(0, 64)},
      // The index names frames whose bytes never made it to the file.
      {u"cut.mp4", clipBytes.substr(0, media + 4)},
      {u"hollow.mp4", clipBytes.substr(0, media + 4) + std::string(clipBytes.size() - media - 4, '\0')},
      // A playlist is not one of the phone's clips: nothing it names is fetched.
      {u"list.3gp", "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\nhttp://127.0.0.1:9/clip.ts\n#EXT-X-ENDLIST\n"},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(toUtf8(c.name));
    const std::u16string clip = videoPath(c.name);
    writeFile(clip, c.bytes);
    HANDLE process = openWithShell(clip);
    ASSERT_NE(process, nullptr);
    HWND window = waitForPlayer();
    ASSERT_NE(window, nullptr) << "the player shows its window anyway";
    const auto record = played(++number);
    EXPECT_EQ(record.at("clip"), toUtf8(clip));
    EXPECT_EQ(record.at("size"), std::to_string(c.bytes.size()));
    EXPECT_TRUE(record.at("result").starts_with("unplayable (")) << record.at("result");
    EXPECT_EQ(record.count("video"), 0u);
    // Deleted while the window is still open, which shows that a failed clip is not held.
    EXPECT_EQ(deleteError(clip), 0u);
    SendMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(finish(process), 0u);
  }
}

TEST_F(MediaPlayerTest, AMissingClipOrNoClipIsRecordedAsSuch) {
  // The shell refuses a missing document, so these come by the command line.
  struct Case {
    std::u16string commandLine;
    const char* clip;
    const char* result;
  };
  // Error 2 is a missing file in a folder that exists, error 3 a missing folder. The first path is
  // quoted because it contains spaces; the record shows it without the quotes.
  const Case cases[] = {
      {u"\"\\My Documents\\My Videos\\gone.3gp\"", "\\My Documents\\My Videos\\gone.3gp", "missing (error 2)"},
      {u"\\Nowhere\\gone.mp4", "\\Nowhere\\gone.mp4", "missing (error 3)"},
      {u"", "", "no clip"},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(toUtf8(c.commandLine));
    std::u16string commandLine = c.commandLine;
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessW(programs::kMediaPlayerPath, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, nullptr, &info));
    CloseHandle(info.hThread);
    HWND window = waitForPlayer();
    ASSERT_NE(window, nullptr);
    const auto record = played(++number);
    // The "?" tells a record with no clip line from one whose clip is empty; the last case needs
    // the line to be there.
    EXPECT_EQ(record.count("clip") ? record.at("clip") : "?", c.clip);
    EXPECT_EQ(record.at("result"), c.result);
    SendMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(finish(info.hProcess), 0u);
  }
}

TEST_F(MediaPlayerTest, ASecondOpenPlaysInTheRunningPlayerWhichLetsGoOfTheFirstClip) {
  const std::u16string first = videoPath(u"Clip 001.3gp");
  const std::u16string second = videoPath(u"Clip 002.mp4");
  makeClip(first, dshow::Container::ThreeGp, true, 5000);
  makeClip(second, dshow::Container::Mp4, false, 5000);
  HANDLE player = openWithShell(first);
  HWND window = waitForPlayer();
  ASSERT_NE(window, nullptr);

  HANDLE forwarder = openWithShell(second);
  ASSERT_NE(forwarder, nullptr);
  // The player's window was there before the second open, so it cannot signal that record 2 is
  // written; the end of the second process does.
  EXPECT_EQ(finish(forwarder), 0u);
  EXPECT_EQ(FindWindowW(kPlayerClass, kPlayerTitle), window);
  const auto record = played(2);
  EXPECT_EQ(record.at("instance"), "running");
  EXPECT_EQ(record.at("clip"), toUtf8(second));
  EXPECT_EQ(record.at("video"), "mpeg4 160x120");
  // One window holds one clip, so closing it frees whatever the camera plays.
  EXPECT_EQ(deleteError(first), 0u);
  // The hold has moved with the playback: the first clip is free and the second is now the one in
  // use.
  EXPECT_EQ(deleteError(second), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  SendMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(deleteError(second), 0u);
  EXPECT_EQ(finish(player), 0u);
}

// Built on ShellTest and not on MediaPlayerTest, whose constructor registers the standard programs
// before a test could put its own entries in the registry.
class FileAssociationTest : public ShellTest {};

TEST_F(FileAssociationTest, ClipsOpenInThePlayerAndPicturesInPicturesUnlessTheRegistrySaysOtherwise) {
  Registry& registry = phone().registry();
  // A phone whose registry already opens ".3gp" files with another program.
  registry.setString(RegistryRoot::ClassesRoot, u".3gp", u"", u"OtherClip");
  // An association takes two steps: the extension's default value names a type, and that type's
  // Shell\Open\Command holds the command line.
  registry.setString(RegistryRoot::ClassesRoot, u"OtherClip\\Shell\\Open\\Command", u"", u"\\Windows\\other.exe %1");
  // Registered after the entries above, so the .3gp case below shows that existing associations
  // are kept while the missing ones are filled in.
  programs::registerStandardPrograms(phone());

  const struct {
    const char16_t* type;
    const char16_t* command;
  } cases[] = {
      {u".mp4", u"\"\\Windows\\MediaPlayer.exe\" \"%1\""},
      {u".3gp", u"\\Windows\\other.exe %1"},
      {u".jpg", u"\"\\Windows\\pimg.exe\" \"%1\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(toUtf8(c.type));
    const auto progId = registry.getString(RegistryRoot::ClassesRoot, c.type, u"");
    ASSERT_TRUE(progId);
    EXPECT_EQ(registry.getString(RegistryRoot::ClassesRoot, *progId + u"\\Shell\\Open\\Command", u""), c.command);
  }

  // A picture opened with the shell reaches Pictures with its path.
  CreateDirectoryW(u"\\My Documents", nullptr);
  const std::u16string picture = u"\\My Documents\\My Pic 001.jpg";
  HANDLE file = CreateFileW(picture.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  // An empty file will do: the shell needs the document to exist, and the test checks only which
  // program gets its path.
  CloseHandle(file);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.lpVerb = u"Open";
  info.lpFile = picture.c_str();
  ASSERT_TRUE(ShellExecuteExW(&info));
  const auto starts = programs().starts();
  ASSERT_FALSE(starts.empty());
  EXPECT_EQ(starts.back().path, programs::kPicturesPath);
  // The quotes come from the "%1" in the command and keep a path with spaces together as one
  // argument.
  EXPECT_EQ(starts.back().commandLine, u"\"" + picture + u"\"");
  HWND pictures = nullptr;
  for (int i = 0; i < 100 && !pictures; ++i) {
    Sleep(50);
    pictures = FindWindowW(u"PICTURESAPP", nullptr);
  }
  ASSERT_NE(pictures, nullptr);
  PostMessageW(pictures, WM_CLOSE, 0, 0);
  const DWORD processId = starts.back().processId;
  // The open above did not ask for a process handle, so the process is reached through its
  // recorded id. It may already be gone, in which case there is nothing to finish.
  HANDLE process = OpenProcess(0, FALSE, processId);
  if (process) finish(process);
}

}  // namespace
}  // namespace kelo::test
