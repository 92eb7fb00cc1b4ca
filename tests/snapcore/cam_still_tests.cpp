// Still capture: the shot thread (self timer, single pictures, bursts, aborts),
// one picture's trigger sequence and free-space test, and the file names.
#include <gtest/gtest.h>

#include <chrono>

#include "cam_test_support.h"
#include "gps.h"

namespace kelo::test::cam {
namespace {

// Ends in a backslash, so file names are appended directly.
const std::u16string kPictures = u"\\My Documents\\My Pictures\\";

class StillTest : public CamTest {
 protected:
  // The still graph running, with room for pictures as the user interface
  // reckons it before a shot.
  CCam& ready() {
    // The log is cleared last, after the graph has been built and started, so that tests can
    // compare the whole log with the steps of the shot alone.
    CCam& cam = running(0);
    cam.remaining = 10;
    world_.clearLog();
    return cam;
  }
  // Starts a shot and waits for its end.
  void shoot() {
    // A failed ASSERT leaves only this helper; the calling test carries on with its own checks.
    ASSERT_EQ(cam_->TakePicture(), S_OK);
    waitForShot();
  }
};

// The exact sequence of one shot: the filter gets sound, name, position and quality before the
// trigger. The 1040 messages bracket the picture, 0 before and 1 after, and 1133 ends the shot
// with the number of pictures and the result.
TEST_F(StillTest, OnePicture) {
  CCam& cam = ready();
  bool powerButtonHeld = false;
  // Sampled inside the trigger, the one moment when the shot is surely under way; by the time
  // shoot() returns the event has been reset again.
  world_.onTrigger = [&](int) { powerButtonHeld = WaitForSingleObject(cam.powerButtonEvent, 0) == WAIT_OBJECT_0; };
  shoot();
  const std::u16string name = kPictures + u"IMG001.jpg";
  EXPECT_EQ(posted(), (std::vector<Posted>{{1040, 0, 0}, {1040, 1, 1}, {1133, 1, S_OK}}));
  EXPECT_EQ(world_.log(),
            (std::vector<std::string>{"Still.SetSoundFile(\\Windows\\shutter.wav)",
                                      "Still.SetFileName(\\My Documents\\My Pictures\\IMG001.jpg)",
                                      "Still.SetGpsInfo(record)", "Still.SetQuality(2)", "FindPin(capture,still,video)",
                                      "Trigger(pin,8)"}));
  EXPECT_TRUE(exists(name.c_str()));
  EXPECT_EQ(std::u16string(cam.burstFiles[0]), name);
  EXPECT_EQ(cam.NumberCamera, 2);
  EXPECT_EQ(world_.freedEvents, 2) << "the unrelated event is freed too";
  EXPECT_TRUE(powerButtonHeld);
  EXPECT_EQ(WaitForSingleObject(cam.powerButtonEvent, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_TRUE(cam.stillBusy) << "the application clears it when it handles 1133";
  // S_OK does not mean that a shot was started: while stillBusy is set the call returns it and
  // does nothing, and the trigger count stays at 1.
  EXPECT_EQ(cam.TakePicture(), S_OK);
  EXPECT_EQ(world_.count("Trigger"), 1u) << "no second shot while the first is not acknowledged";
}

TEST_F(StillTest, NoShotWithoutPreview) {
  CCam& cam = init();
  ASSERT_EQ(cam.BuildGraph(0, window_), S_OK);
  EXPECT_EQ(cam.TakePicture(), S_OK);
  EXPECT_EQ(cam.stillThread, nullptr);
  EXPECT_FALSE(cam.stillBusy);
}

TEST_F(StillTest, WithoutShutterSoundTheFilterGetsNoSound) {
  CCam& cam = ready();
  cam.ShutterSound = 0;
  shoot();
  EXPECT_EQ(world_.count("Still.SetSoundFile"), 0u);
}

TEST_F(StillTest, TenSecondSelfTimer) {
  CCam& cam = ready();
  // A missing sound file is skipped without an error, so the cues could not be counted unless this
  // file exists.
  writeWave(u"\\Windows\\timer.wav");
  cam.SelfTimer = 2;
  DWORD triggeredAt = 0;
  world_.onTrigger = [&](int) { triggeredAt = GetTickCount(); };
  const DWORD start = GetTickCount();
  shoot();
  EXPECT_GE(triggeredAt - start, 10000u);
  EXPECT_LT(triggeredAt - start, 10500u);
  const std::vector<SoundPlay> cues = plays(u"\\Windows\\timer.wav");
  // The cues come after seconds 1 to 9; at second 10 the picture is taken instead of a cue.
  ASSERT_EQ(cues.size(), 9u) << "a timer cue after each of the first nine seconds";
  for (size_t i = 1; i < cues.size(); ++i)
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(cues[i].at - cues[i - 1].at).count(), 1000);
  EXPECT_EQ(posted().back(), (Posted{1133, 1, S_OK}));
}

// The abort comes 2.5 seconds into the countdown. CancelPicture returns after the thread has
// ended, so a wait of 0 already succeeds. The end is still announced, with count 0 and S_OK,
// because a cancelled shot is not an error.
TEST_F(StillTest, AnAbortDuringTheCountdownTakesNoPicture) {
  CCam& cam = ready();
  cam.SelfTimer = 1;
  ASSERT_EQ(cam.TakePicture(), S_OK);
  Sleep(2500);
  EXPECT_EQ(cam.CancelPicture(), S_OK);
  EXPECT_EQ(WaitForSingleObject(cam.stillThread, 0), WAIT_OBJECT_0);
  EXPECT_EQ(world_.triggers, 0);
  EXPECT_EQ(posted(), (std::vector<Posted>{{1133, 0, S_OK}}));
}

TEST_F(StillTest, ABurstOfNineAbortedAfterTheThirdPicture) {
  CCam& cam = ready();
  cam.Burst = 2;
  world_.onTrigger = [&](int picture) {
    // The abort arrives while the third picture is being taken. That picture is still finished and
    // counted; the flag is looked at before the next one. The result is 3 pairs of 1040 plus one
    // 1133, 7 messages in all.
    if (picture == 3) cam.abortStill = TRUE;
  };
  shoot();
  EXPECT_EQ(world_.triggers, 3);
  const std::vector<Posted> messages = posted();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), (Posted{1133, 3, S_OK}));
  EXPECT_EQ(messages.size(), 7u);
  for (int picture = 0; picture < 3; ++picture) {
    const std::u16string name = kPictures + u"IMG00" + std::u16string(1, u'1' + picture) + u".jpg";
    EXPECT_EQ(std::u16string(cam.burstFiles[picture]), name);
    EXPECT_TRUE(exists(name.c_str()));
  }
}

// The pause keeps at least 200 ms between two triggers. The counter moves once per picture, from 1
// to 5 after four of them.
TEST_F(StillTest, ABurstOfFourPausesBetweenPictures) {
  CCam& cam = ready();
  cam.Burst = 1;
  std::vector<DWORD> ticks;
  world_.onTrigger = [&](int) { ticks.push_back(GetTickCount()); };
  shoot();
  ASSERT_EQ(ticks.size(), 4u);
  for (size_t i = 1; i < ticks.size(); ++i) EXPECT_GE(ticks[i] - ticks[i - 1], 200u);
  EXPECT_EQ(posted().back(), (Posted{1133, 4, S_OK}));
  EXPECT_EQ(cam.NumberCamera, 5);
}

// A picture that failed still gets its closing 1040, and 1133 counts it: one was tried, so the
// count is 1 along with E_ABORT. The count alone therefore does not tell how many files were
// saved.
TEST_F(StillTest, AFailedPictureEndsTheBurst) {
  CCam& cam = ready();
  cam.Burst = 1;
  world_.stillAnswer = World::StillAnswer::Fail;
  shoot();
  EXPECT_EQ(world_.triggers, 1);
  EXPECT_EQ(posted(), (std::vector<Posted>{{1040, 0, 0}, {1040, 1, 1}, {1133, 1, E_ABORT}}));
}

TEST_F(StillTest, TriggerAndEventFailures) {
  const struct {
    const char* name;
    const char* failure;
    int eventFailures;
    World::StillAnswer answer;
    HRESULT expected;
  } rows[] = {
      {"trigger refused", "Trigger(pin,8)", 0, World::StillAnswer::Save, E_FAIL},
      {"file name refused", "Still.SetFileName(\\My Documents\\My Pictures\\IMG001.jpg)", 0,
       World::StillAnswer::Save, E_FAIL},
      {"event wait fails", "", 1, World::StillAnswer::Save, E_FAIL},
      {"no event at all", "", 0, World::StillAnswer::Silent, E_ABORT},
  };
  CCam& cam = ready();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    world_.failures = {row.failure};
    world_.eventFailures = row.eventFailures;
    world_.stillAnswer = row.answer;
    // The counter and the file are put back for each row, because one row's failure is tied to the
    // literal name IMG001.jpg and a taken name would be skipped.
    cam.NumberCamera = 1;
    DeleteFileW((kPictures + u"IMG001.jpg").c_str());
    // Called directly on the test's thread, so the 1133 that ends a full shot is absent. The 1040
    // pair is complete in every row, which means that CaptureStill closes it on the failing paths
    // too.
    EXPECT_EQ(cam.CaptureStill(), row.expected);
    EXPECT_EQ(posted(), (std::vector<Posted>{{1040, 0, 0}, {1040, 1, 1}}));
  }
}

TEST_F(StillTest, AnAnswerLeftFromAnEarlierPictureIsNotThisPicturesAnswer) {
  CCam& cam = ready();
  // This event is already queued before the shot. CaptureStill must discard old events before it
  // triggers, or it would take this one as its own answer and return S_OK although the filter
  // stays silent.
  world_.notify(EC_STILL_SAVED, 0, 0);
  world_.stillAnswer = World::StillAnswer::Silent;
  EXPECT_EQ(cam.CaptureStill(), E_ABORT);
}

TEST_F(StillTest, OnlyTheStillGraphTakesPictures) {
  CCam& cam = running(1);
  cam.remaining = 10;
  EXPECT_EQ(cam.CaptureStill(), E_FAIL);
  EXPECT_TRUE(posted().empty());
}

// Free space must be greater than the reserve: an amount equal to it is refused and one byte more
// is accepted. The new count is the whole free space divided by the size of a picture, without
// taking the reserve off first; one byte less than a picture gives 0.
TEST_F(StillTest, FreeSpace) {
  CCam& cam = ready();
  const ULONGLONG perPicture = cam.pictureSizes[1][2];
  const struct {
    ULONGLONG freeBytes;
    HRESULT expected;
    ULONGLONG remaining;
  } rows[] = {
      {cam.memoryReserve, E_OUTOFMEMORY, cam.memoryReserve / perPicture},
      {cam.memoryReserve + 1, S_OK, (cam.memoryReserve + 1) / perPicture},
      {perPicture - 1, E_OUTOFMEMORY, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.freeBytes);
    files().setFreeBytes(VolumeId::Main, row.freeBytes);
    // Each call overwrites the count, and a count of 0 is refused at once, so it is raised again
    // before each row.
    cam.remaining = 10;
    EXPECT_EQ(cam.CaptureStill(), row.expected);
    EXPECT_EQ(cam.remaining, row.remaining);
  }
  cam.remaining = 0;
  EXPECT_EQ(cam.CaptureStill(), E_OUTOFMEMORY) << "nothing fits by the last count";
}

// The search starts at the counter: 7 and 8 exist, so 9 is used and the counter moves to 10, one
// past the name given out.
TEST_F(StillTest, NumberingSkipsTakenNames) {
  CCam& cam = init();
  CreateDirectoryW(u"\\My Documents", nullptr);
  CreateDirectoryW(kPictures.c_str(), nullptr);
  writeFile((kPictures + u"IMG007.jpg").c_str(), 1);
  writeFile((kPictures + u"IMG008.jpg").c_str(), 1);
  cam.NumberCamera = 7;
  ASSERT_EQ(cam.MakeFileName(0), S_OK);
  EXPECT_EQ(std::u16string(cam.fileName), kPictures + u"IMG009.jpg");
  EXPECT_EQ(cam.NumberCamera, 10);
}

// The numbering does not wrap round to free lower numbers. With 999 taken, MakeFileName fails and
// CaptureStill reports that as STG_E_FILENOTFOUND. Once the name is free it is used again, but the
// counter stays at 999, since a higher number would need a fourth digit.
TEST_F(StillTest, NumberNineHundredNinetyNineTakenRefusesThePicture) {
  CCam& cam = ready();
  CreateDirectoryW(u"\\My Documents", nullptr);
  CreateDirectoryW(kPictures.c_str(), nullptr);
  writeFile((kPictures + u"IMG999.jpg").c_str(), 1);
  cam.NumberCamera = 999;
  EXPECT_EQ(cam.MakeFileName(0), E_FAIL);
  EXPECT_EQ(cam.CaptureStill(), STG_E_FILENOTFOUND);
  EXPECT_TRUE(posted().empty()) << "refused before the shot begins";
  DeleteFileW((kPictures + u"IMG999.jpg").c_str());
  ASSERT_EQ(cam.MakeFileName(0), S_OK);
  EXPECT_EQ(std::u16string(cam.fileName), kPictures + u"IMG999.jpg");
  EXPECT_EQ(cam.NumberCamera, 999) << "the counter stops at the last number";
}

TEST_F(StillTest, DatePrefixAndVideoNames) {
  CCam& cam = init();
  SYSTEMTIME date = {};
  date.wYear = 2008;
  date.wMonth = 3;
  date.wDay = 5;
  date.wHour = 12;
  ASSERT_TRUE(SetLocalTime(&date));
  cam.PrefixExtensionCamera = 1;
  ASSERT_EQ(cam.MakeFileName(0), S_OK);
  EXPECT_EQ(std::u16string(cam.fileName), kPictures + u"2008-03-05-001.jpg");

  // Clips have a counter apart from the pictures, so they begin at 001 although a picture has just
  // used that number. The three rows share it across both extensions and both name styles. No file
  // is written here: MakeFileName moves the counter on by itself.
  const struct {
    int extension, dated;
    const char16_t* name;
  } rows[] = {{1, 0, u"MOV001.3gp"}, {0, 0, u"MOV002.mp4"}, {0, 1, u"2008-03-05-003.mp4"}};
  for (const auto& row : rows) {
    cam.VideoExtension = row.extension;
    cam.PrefixFormatVideo = row.dated;
    ASSERT_EQ(cam.MakeFileName(1), S_OK);
    EXPECT_EQ(std::u16string(cam.fileName), kPictures + row.name);
  }
}

// In launch mode 2 the caller's folder and name each replace their default separately; a null one
// falls back to the picture folder or to the numbered name. MakeFileName creates the folder, and a
// name given by the caller leaves the counter alone.
TEST_F(StillTest, ACallersRequestedFolderAndName) {
  CCam& cam = init();
  launchMode = 2;
  launchRecord.pszInitialDir = u"\\Temp";
  launchRecord.pszDefaultFileName = u"a.jpg";
  ASSERT_EQ(cam.MakeFileName(0), S_OK);
  EXPECT_EQ(std::u16string(cam.fileName), u"\\Temp\\a.jpg");
  EXPECT_EQ(GetFileAttributesW(u"\\Temp") & FILE_ATTRIBUTE_DIRECTORY, static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_EQ(cam.NumberCamera, 1);

  // A folder that already ends in a backslash must not get a second one.
  launchRecord.pszInitialDir = u"\\Temp\\";
  ASSERT_EQ(cam.MakeFileName(0), S_OK);
  EXPECT_EQ(std::u16string(cam.fileName), u"\\Temp\\a.jpg");

  launchRecord.pszInitialDir = nullptr;
  ASSERT_EQ(cam.MakeFileName(0), S_OK);
  EXPECT_EQ(std::u16string(cam.fileName), kPictures + u"a.jpg");

  launchRecord.pszDefaultFileName = nullptr;
  launchRecord.pszInitialDir = u"\\Temp";
  ASSERT_EQ(cam.MakeFileName(0), S_OK);
  EXPECT_EQ(std::u16string(cam.fileName), u"\\Temp\\IMG001.jpg");
}

// A requested name must be a plain file name. Separators, a colon and ".." are refused with
// E_INVALIDARG instead of being trimmed, and CaptureStill turns this into the same
// STG_E_FILENOTFOUND as other naming failures.
TEST_F(StillTest, ARequestedNameCannotLeaveItsFolder) {
  CCam& cam = ready();
  launchMode = 2;
  launchRecord.pszInitialDir = u"\\Temp";
  for (const char16_t* name : {u"..\\Windows\\x.jpg", u"sub\\x.jpg", u"..", u"a:b.jpg"}) {
    launchRecord.pszDefaultFileName = name;
    EXPECT_EQ(cam.MakeFileName(0), E_INVALIDARG);
    EXPECT_EQ(cam.CaptureStill(), STG_E_FILENOTFOUND);
  }
}

TEST_F(StillTest, AMissingCardMovesBothLocationsToMainMemory) {
  CCam& cam = ready();
  // 0 selects the card and 1 main memory; no card is mounted in this test. The failing call
  // changes both settings, including the one for video, which a still picture does not use. It
  // does not save the picture elsewhere itself, so the caller has to try again.
  cam.SaveToCamera = 0;
  cam.SaveToVideo = 0;
  EXPECT_EQ(cam.CaptureStill(), STG_E_PATHNOTFOUND);
  EXPECT_EQ(cam.SaveToCamera, 1);
  EXPECT_EQ(cam.SaveToVideo, 1);
  EXPECT_EQ(cam.CaptureStill(), S_OK) << "the next picture goes to main memory";
}

TEST_F(StillTest, PicturesOnTheCard) {
  TempDir card;
  // Mounted before init(), as the card's folder name is expected to be filled in once the engine
  // is up.
  ASSERT_EQ(files().mountCard(card.path()), 0u);
  CCam& cam = init();
  ASSERT_NE(cam.cardFolder[0], 0);
  cam.SaveToCamera = 0;
  WCHAR folder[kTextBufferLength];
  // The folder on the card is named by a text resource, so the expected path is built from the
  // same resource and not from a fixed word.
  LoadText(resources_, 2104, folder);
  ASSERT_EQ(cam.MakeFileName(0), S_OK);
  EXPECT_EQ(std::u16string(cam.fileName),
            u"\\" + std::u16string(cam.cardFolder) + u"\\" + std::u16string(folder) + u"\\IMG001.jpg");
  files().unmountCard();
}

// The stamp setting is sent to the filter ahead of the frame on each call, even when null pointers
// take the frame away. Before BuildGraph there is no filter to receive either, and a failure of
// the filter itself is passed on to the caller.
TEST_F(StillTest, PhotoFrameAndStamp) {
  CCam& cam = init();
  const WORD pixels[1] = {};
  const BYTE mask[1] = {};
  EXPECT_EQ(cam.SetPhotoFrame(pixels, mask), E_POINTER) << "no still filter yet";
  ASSERT_EQ(cam.BuildGraph(0, window_), S_OK);
  cam.DataAndTimerStamp = 1;
  world_.clearLog();
  EXPECT_EQ(cam.SetPhotoFrame(pixels, mask), S_OK);
  EXPECT_EQ(cam.SetPhotoFrame(nullptr, nullptr), S_OK);
  EXPECT_EQ(world_.log(), (std::vector<std::string>{"Still.SetStamp(1,0)", "Still.SetPhotoFrame(pixels,mask)",
                                                    "Still.SetStamp(1,0)", "Still.SetPhotoFrame(null,null)"}));
  world_.failures = {"Still.SetPhotoFrame(null,null)"};
  EXPECT_EQ(cam.SetPhotoFrame(nullptr, nullptr), E_FAIL);
}

TEST_F(StillTest, SoundCues) {
  CCam& cam = init();
  // The position in this array is the cue number. Cues -1 and 3 lie outside it and still return
  // S_OK. SND_ASYNC lets the call return while the sound plays, and SND_NODEFAULT prevents a
  // default system sound in its place.
  const char16_t* files[] = {u"\\Windows\\disable.wav", u"\\Windows\\timer.wav", u"\\Windows\\RecEnd.wav"};
  for (const char16_t* file : files) writeWave(file);
  for (int cue = -1; cue <= 3; ++cue) EXPECT_EQ(cam.PlayCue(cue), S_OK);
  const std::vector<SoundPlay> all = AudioService::of(phone_.phone()).plays();
  ASSERT_EQ(all.size(), 3u) << "cues outside 0..2 play nothing";
  for (int cue = 0; cue < 3; ++cue) {
    EXPECT_EQ(all[static_cast<size_t>(cue)].path, files[cue]);
    EXPECT_EQ(all[static_cast<size_t>(cue)].flags, static_cast<DWORD>(SND_FILENAME | SND_NODEFAULT | SND_ASYNC));
  }
  DeleteFileW(files[0]);
  EXPECT_EQ(cam.PlayCue(0), S_OK) << "a missing sound is skipped";
}

TEST_F(StillTest, ReleasingTheGraphDuringABurstEndsTheShotFirst) {
  CCam& cam = ready();
  cam.Burst = 2;
  ASSERT_EQ(cam.TakePicture(), S_OK);
  Sleep(150);  // between the first pictures
  // What the user interface does on deactivation: no more messages, no shot.
  cam.notifyDone = FALSE;
  // The flag is cleared while the shot thread is still running, so the teardown cannot rely on
  // stillBusy to learn that a shot is under way. It has to end and wait for the thread first,
  // because the thread uses the graph's objects.
  cam.stillBusy = FALSE;
  cam.StopGraph();
  cam.ReleaseGraph();
  EXPECT_EQ(cam.stillThread, nullptr) << "the thread ended before its objects went";
  EXPECT_LT(world_.triggers, 9);
  EXPECT_EQ(world_.alive, 0);
}

// Unlike the test above, nothing is prepared here: notifications are on and stillBusy is set, and
// the destructor alone must end the thread before it releases the objects.
TEST_F(StillTest, DestroyingTheEngineDuringABurstCancelsIt) {
  CCam& cam = ready();
  cam.Burst = 2;
  ASSERT_EQ(cam.TakePicture(), S_OK);
  Sleep(150);
  cam_.reset();
  EXPECT_LT(world_.triggers, 9);
  EXPECT_EQ(world_.alive, 0);
}

TEST_F(StillTest, InLaunchModeTwoTheReceiverIsNotStarted) {
  // Set before init(), because the decision about the receiver is made there. The gps object is
  // still created, but without a window to notify.
  launchMode = 2;
  CCam& cam = init();
  ASSERT_NE(cam.gps, nullptr);
  EXPECT_EQ(cam.gps->notifyWindow, nullptr);
}

TEST_F(StillTest, CancelWithoutAShotDoesNothing) {
  CCam& cam = init();
  EXPECT_EQ(cam.CancelPicture(), S_OK);
  // With no shot to end, the abort flag must stay clear, as nothing would be there to take it
  // back.
  EXPECT_FALSE(cam.abortStill);
}

TEST_F(StillTest, AnUnnotifiedShotClearsItsAbort) {
  CCam& cam = ready();
  cam.Burst = 2;
  world_.onTrigger = [&](int picture) {
    if (picture == 2) {
      // Both flags change during the second picture, so the shot ends after two pairs of 1040 and
      // without 1133. No message is left for the application to answer, and the shot therefore has
      // to clear abortStill itself.
      cam.notifyDone = FALSE;
      cam.abortStill = TRUE;
    }
  };
  shoot();
  EXPECT_TRUE(posted().size() == 4u) << "1040 pairs only, no 1133";
  EXPECT_FALSE(cam.abortStill);
}

}  // namespace
}  // namespace kelo::test::cam
