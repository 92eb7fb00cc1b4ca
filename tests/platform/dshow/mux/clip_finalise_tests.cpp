// Finalising a working file into the clip: free space taken as the clip grows,
// a full volume, a name already taken, and what a writer that got nothing does.
#include "clip_fixture.h"
#include "dshow/mux/clip_finaliser.h"
#include "dshow/mux/iso_boxes.h"

namespace kelo::test {
namespace {

namespace fs = std::filesystem;
using dshow::finaliseClip;
using dshow::kWorkingClipPath;

constexpr const char16_t* kClip = u"\\My Documents\\My Pictures\\Video001.mp4";

uint64_t freeBytes(FileSystem& files) { return files.freeSpace(u"\\")->free; }

uint64_t moovSize(const fs::path& clip) {
  for (const Box& box : topLevelBoxSizes(clip))
    if (box.type == "moov") return box.size;
  return 0;
}

// On the working file's own volume the clip is the working file renamed: it
// needs no free space, takes none, and keeps its index at the front.
TEST_F(ClipTest, FinalisingOnTheSameVolumeNeedsNoFreeSpace) {
  const Recording recording{.sound = true, .bitRate = 1'500'000, .seconds = 6};
  ASSERT_TRUE(recordWorkingFile(files(), recording));
  const uint64_t working = fs::file_size(root() / "tem0001.tmp");
  EXPECT_TRUE(indexBeforeMedia(root() / "tem0001.tmp"));
  files().setFreeBytes(VolumeId::Main, 0);
  ASSERT_TRUE(finaliseClip(files(), kWorkingClipPath, kClip));
  const fs::path clip = pictures() / "Video001.mp4";
  EXPECT_EQ(fs::file_size(clip), working);
  EXPECT_EQ(freeBytes(files()), 0u);
  EXPECT_TRUE(indexBeforeMedia(clip));
  EXPECT_TRUE(decodesCleanly(clip));
  EXPECT_FALSE(fs::exists(root() / "tem0001.tmp"));
}

// Where the index ends up: in its room when it fits, after the media data when
// it outgrew the room (still a whole clip), and a short clip that would be
// mostly unused room is copied without it.
TEST_F(ClipTest, TheIndexRoomDecidesTheClipsLayout) {
  struct Case {
    uint32_t room;
    double seconds;
    int width, height;
    std::vector<std::string> working, clip;
  };
  const std::vector<std::string> atEnd{"ftyp", "free", "free", "mdat", "moov"}, atFront{"ftyp", "moov", "free", "free", "mdat"};
  for (const Case& c : {Case{1024, 4, 320, 240, atEnd, atEnd}, Case{64 * 1024, 4, 320, 240, atFront, atFront},
                        Case{512 * 1024, 0.5, 320, 240, atFront, {"ftyp", "moov", "mdat"}},
                        // An index larger than the library's write buffer, written in pieces.
                        Case{512 * 1024, 200, 80, 60, atFront, atFront}}) {
    SCOPED_TRACE(c.room);
    Recording recording;
    recording.width = c.width;
    recording.height = c.height;
    recording.sound = true;
    recording.seconds = c.seconds;
    recording.indexRoom = c.room;
    ASSERT_TRUE(recordWorkingFile(files(), recording));
    EXPECT_EQ(topLevelBoxes(root() / "tem0001.tmp"), c.working);
    ASSERT_TRUE(finaliseClip(files(), kWorkingClipPath, kClip));
    const fs::path clip = pictures() / "Video001.mp4";
    EXPECT_EQ(topLevelBoxes(clip), c.clip);
    EXPECT_TRUE(decodesCleanly(clip));
    EXPECT_NEAR(std::atof(probe(clip)["format.duration"].c_str()), c.seconds, 0.15);
    if (c.seconds > 100) {
      EXPECT_GT(moovSize(clip), 64u * 1024);
    }
    fs::remove(clip);
  }
}

// To the card the clip is copied, charged as it grows, without the room the
// working file kept for its index.
TEST_F(ClipTest, FreeBytesOfTheCardFallAsTheClipIsWritten) {
  TempDir card;
  ASSERT_EQ(files().mountCard(card.path()), DWORD{0});
  const Recording recording{.sound = true, .bitRate = 1'500'000, .seconds = 6};
  ASSERT_TRUE(recordWorkingFile(files(), recording));
  const uint64_t working = fs::file_size(root() / "tem0001.tmp");
  ASSERT_GT(working, 2 * 512 * 1024u) << "the clip must span several chunks";

  files().setFreeBytes(VolumeId::Card, 100'000'000);
  std::vector<uint64_t> seen;
  dshow::FinaliseOptions options;
  options.progress = [&](uint64_t written, uint64_t) {
    seen.push_back(files().freeSpace(u"\\Storage Card")->free);
    EXPECT_EQ(seen.back(), 100'000'000 - written);
  };
  ASSERT_TRUE(finaliseClip(files(), kWorkingClipPath, u"\\Storage Card\\Video001.mp4", options));
  ASSERT_GE(seen.size(), 3u);
  EXPECT_TRUE(std::is_sorted(seen.rbegin(), seen.rend()));
  const fs::path clip = card.path() / "Video001.mp4";
  EXPECT_EQ(files().freeSpace(u"\\Storage Card")->free, 100'000'000 - fs::file_size(clip));
  EXPECT_LT(fs::file_size(clip), working) << "the index's room stays behind";
  EXPECT_EQ(topLevelBoxes(clip), (std::vector<std::string>{"ftyp", "moov", "mdat"}));
  EXPECT_TRUE(decodesCleanly(clip));
  EXPECT_FALSE(fs::exists(root() / "tem0001.tmp"));
}

// A card that cannot take the clip (filled by another writer, its writes
// failing) is left as it was, and the clip is kept in the phone's picture
// folder under its name.
TEST_F(ClipTest, AClipTheCardCannotTakeIsKeptInThePhone) {
  struct Case {
    const char* name;
    bool full;  // else the card's writes fail
    HRESULT code;
  };
  for (const Case& c : {Case{"card full", true, HRESULT_FROM_WIN32(ERROR_DISK_FULL)},
                        Case{"card failing", false, HRESULT_FROM_WIN32(ERROR_GEN_FAILURE)}}) {
    SCOPED_TRACE(c.name);
    TempDir card;
    ASSERT_EQ(files().mountCard(card.path()), DWORD{0});
    Recording recording;
    recording.seconds = 3;
    ASSERT_TRUE(recordWorkingFile(files(), recording));
    // Room for part of the clip only.
    constexpr uint64_t kLeft = 20'000;
    files().setFreeBytes(VolumeId::Card, c.full ? kLeft : 100'000'000);
    if (!c.full) files().failWrites(VolumeId::Card, kLeft);
    const auto status = finaliseClip(files(), kWorkingClipPath, u"\\Storage Card\\Video001.mp4");
    EXPECT_EQ(status.code, c.code);
    EXPECT_NE(status.message.find("kept as \\My Documents\\My Pictures\\Video001.mp4"), std::string::npos)
        << status.message;
    EXPECT_FALSE(fs::exists(card.path() / "Video001.mp4"));
    EXPECT_TRUE(filesStartingWith(card.path(), ".kelo-part-").empty());
    EXPECT_TRUE(filesStartingWith(card.path(), "~kelo-part-").empty());
    // Everything taken is given back.
    if (c.full) {
      EXPECT_EQ(files().freeSpace(u"\\Storage Card")->free, kLeft);
    }
    EXPECT_TRUE(decodesCleanly(pictures() / "Video001.mp4"));
    EXPECT_TRUE(indexBeforeMedia(pictures() / "Video001.mp4"));
    EXPECT_FALSE(fs::exists(root() / "tem0001.tmp"));
    files().mendWrites(VolumeId::Card);
    files().clearFreeBytes(VolumeId::Card);
    ASSERT_EQ(files().unmountCard(), DWORD{0});
    fs::remove(pictures() / "Video001.mp4");
  }
}

// The card pulled out while the clip is written to it: what stays on the card
// (put back into a reader) is either nothing or the complete clip, never a
// part, and the clip is kept in the phone's picture folder.
TEST_F(ClipTest, ACardRemovedWhileTheClipIsWrittenKeepsItInThePhone) {
  TempDir card;
  ASSERT_EQ(files().mountCard(card.path()), DWORD{0});
  const Recording recording{.bitRate = 1'500'000, .seconds = 6};
  ASSERT_TRUE(recordWorkingFile(files(), recording));
  dshow::FinaliseOptions options;
  bool pulled = false;
  options.progress = [&](uint64_t, uint64_t) {
    if (!pulled) pulled = files().unmountCard() == 0;
  };
  const auto status = finaliseClip(files(), kWorkingClipPath, u"\\Storage Card\\Video001.mp4", options);
  ASSERT_TRUE(pulled);
  EXPECT_FALSE(status) << "the clip cannot be finished on a card that is gone";
  EXPECT_TRUE(filesStartingWith(card.path(), ".kelo-part-").empty());
  EXPECT_TRUE(filesStartingWith(card.path(), "~kelo-part-").empty());
  if (fs::exists(card.path() / "Video001.mp4")) {
    EXPECT_TRUE(decodesCleanly(card.path() / "Video001.mp4"));
  }
  EXPECT_TRUE(decodesCleanly(pictures() / "Video001.mp4")) << status.message;
  EXPECT_TRUE(indexBeforeMedia(pictures() / "Video001.mp4"));
  EXPECT_FALSE(fs::exists(root() / "tem0001.tmp"));
}

TEST_F(ClipTest, ExistingClipIsNeverReplaced) {
  Recording recording;
  ASSERT_TRUE(recordWorkingFile(files(), recording));
  { std::ofstream(pictures() / "VIDEO001.MP4") << "an earlier clip"; }
  const auto status = finaliseClip(files(), kWorkingClipPath, kClip);
  EXPECT_EQ(status.code, HRESULT_FROM_WIN32(ERROR_FILE_EXISTS));
  EXPECT_EQ(fs::file_size(pictures() / "VIDEO001.MP4"), 15u);
  EXPECT_TRUE(filesStartingWith(root(), ".kelo-part-").empty());
}

TEST_F(ClipTest, UnusableTargetsFailWithTheirError) {
  Recording recording;
  struct Case {
    const char16_t* target;
    HRESULT expected;
  };
  for (const Case& c : {Case{u"\\No Such Folder\\Video001.mp4", HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)},
                        Case{u"\\My Documents\\..\\..\\escape.mp4", HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)}}) {
    ASSERT_TRUE(recordWorkingFile(files(), recording));
    EXPECT_EQ(finaliseClip(files(), kWorkingClipPath, c.target).code, c.expected);
    EXPECT_FALSE(fs::exists(root() / "tem0001.tmp"));
  }
  EXPECT_EQ(finaliseClip(files(), kWorkingClipPath, kClip).code, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

TEST_F(ClipTest, TornWorkingFileIsRefused) {
  Recording recording;
  ASSERT_TRUE(recordWorkingFile(files(), recording));
  // A recording cut off before its index was written.
  const auto working = root() / "tem0001.tmp";
  fs::resize_file(working, fs::file_size(working) - 100);
  EXPECT_EQ(finaliseClip(files(), kWorkingClipPath, kClip).code, E_FAIL);
  EXPECT_FALSE(fs::exists(pictures() / "Video001.mp4"));
  EXPECT_FALSE(fs::exists(working));
}

TEST_F(ClipTest, WriterWithoutSamplesWritesNothing) {
  dshow::ClipWriterConfig config;
  config.video = dshow::VideoSettings{176, 144, 0, 20, dshow::RateControl::Constant};
  config.container = dshow::Container::ThreeGp;
  config.audio = dshow::AudioSettings{8000, 0};
  dshow::ClipStatus status;
  auto writer = dshow::ClipWriter::create(files(), config, status);
  ASSERT_TRUE(writer);
  EXPECT_EQ(writer->finalise(5 * dshow::kUnitsPerSecond, kClip).code, S_FALSE);
  EXPECT_FALSE(fs::exists(root() / "tem0001.tmp"));
  EXPECT_FALSE(fs::exists(pictures() / "Video001.mp4"));
}

TEST_F(ClipTest, RecordingIntoAFullVolumeFails) {
  files().setFreeBytes(VolumeId::Main, 20'000);
  Recording recording;
  recording.seconds = 4;
  const auto status = recordWorkingFile(files(), recording);
  EXPECT_EQ(status.code, HRESULT_FROM_WIN32(ERROR_DISK_FULL)) << status.message;
}

// The working file's medium failing while the clip records: the clip ends
// where the writes failed; a medium that recovers by the end gets the clip of
// everything taken, one that stays failed none (the caller says so).
TEST_F(ClipTest, AWriteErrorWhileRecordingEndsTheClip) {
  for (const bool recovers : {true, false}) {
    SCOPED_TRACE(recovers ? "recovers" : "stays failed");
    Recording recording;
    recording.sound = true;
    recording.seconds = 6;
    recording.indexRoom = 64 * 1024;
    // The header and the room, then about two seconds of the clip.
    files().failWrites(VolumeId::Main, 64 * 1024 + 100'000);
    const auto status = recordWorkingFile(files(), recording, [&] {
      if (recovers) files().mendWrites(VolumeId::Main);
    });
    files().mendWrites(VolumeId::Main);
    if (!recovers) {
      EXPECT_EQ(status.code, HRESULT_FROM_WIN32(ERROR_GEN_FAILURE)) << status.message;
      continue;
    }
    ASSERT_TRUE(status) << status.message;
    ASSERT_TRUE(finaliseClip(files(), kWorkingClipPath, kClip));
    const fs::path clip = pictures() / "Video001.mp4";
    EXPECT_TRUE(decodesCleanly(clip));
    EXPECT_TRUE(indexBeforeMedia(clip));
    const auto info = probe(clip);
    ASSERT_TRUE(info.count("format.duration"));
    const double seconds = std::stod(info.at("format.duration"));
    EXPECT_GT(seconds, 1.0);
    EXPECT_LT(seconds, 5.0) << "the clip ends where the writes failed";
    EXPECT_EQ(info.count("streams.stream.1.codec_name"), 1u) << "the sound is kept";
  }
}

// A moov whose chunk offsets are moved past 4 GiB: the 32-bit table becomes a
// 64-bit one and every box around it grows by the difference.
TEST(IsoBoxes, ChunkOffsetsPastFourGigabytesWiden) {
  auto box = [](const char* type, std::vector<uint8_t> body) {
    std::vector<uint8_t> out(4);
    const auto size = static_cast<uint32_t>(body.size() + 8);
    out = {static_cast<uint8_t>(size >> 24), static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 8),
           static_cast<uint8_t>(size)};
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(type[i]));
    out.insert(out.end(), body.begin(), body.end());
    return out;
  };
  // stco with two entries, 0x100 and 0x200, beside an unrelated box.
  const auto stco = box("stco", {0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 1, 0, 0, 0, 2, 0});
  auto stblBody = box("stsz", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  stblBody.insert(stblBody.end(), stco.begin(), stco.end());
  const auto moov = box("moov", box("trak", box("mdia", box("minf", box("stbl", stblBody)))));

  std::vector<uint64_t> sizesSeen;
  const dshow::OffsetMap map = [&](uint64_t offset, uint64_t newSize) -> std::optional<uint64_t> {
    sizesSeen.push_back(newSize);
    return offset + 0xFFFFFF00u + newSize;
  };
  std::vector<uint8_t> out;
  ASSERT_TRUE(dshow::rebuildMoov(moov, map, out));
  ASSERT_EQ(out.size(), moov.size() + 8);  // two entries, four bytes wider each
  EXPECT_EQ(std::string(out.begin() + 4, out.begin() + 8), "moov");
  const size_t tableAt = out.size() - 32;  // co64: header, version, count, two entries
  EXPECT_EQ(std::string(out.begin() + static_cast<ptrdiff_t>(tableAt) + 4, out.begin() + static_cast<ptrdiff_t>(tableAt) + 8), "co64");
  uint64_t first = 0;
  for (int i = 0; i < 8; ++i) first = (first << 8) | out[tableAt + 16 + static_cast<size_t>(i)];
  EXPECT_EQ(first, uint64_t{0x100} + 0xFFFFFF00u + out.size());
  // Each container's size covers its new contents.
  EXPECT_EQ(out[0] << 24 | out[1] << 16 | out[2] << 8 | out[3], static_cast<int>(out.size()));

  std::vector<uint8_t> refused;
  EXPECT_FALSE(dshow::rebuildMoov(moov, [](uint64_t, uint64_t) { return std::optional<uint64_t>(); }, refused));
  EXPECT_FALSE(dshow::rebuildMoov(std::vector<uint8_t>(moov.begin(), moov.end() - 3), map, refused));
}

}  // namespace
}  // namespace kelo::test
