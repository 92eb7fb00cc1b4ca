// Video recording: starting a clip, the short and the long stop, their waits for
// the stream stops, and their failure paths.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "cam_test_support.h"

namespace kelo::test::cam {
namespace {

const std::u16string kPictures = u"\\My Documents\\My Pictures\\";

// Helpers that build on each other: recording() starts from preview(), which starts from init().
// The others read the engine's own log file on the phone, where an entry names a function and a
// number; the tests use it to see which branch was taken.
class VideoTest : public CamTest {
 protected:
  // The video graph running: preview shown, capture held back.
  CCam& preview(int sound = 0, int extension = 0) {
    // These settings have to be in place before BuildGraph, which chooses the size, the encoders
    // and the file type by them.
    CCam& cam = init();
    cam.VideoSound = sound;
    cam.VideoExtension = extension;
    cam.VideoMmsMode = 0;
    EXPECT_EQ(cam.BuildGraph(1, window_), S_OK);
    EXPECT_EQ(cam.RunGraph(), S_OK);
    return cam;
  }
  CCam& recording(int sound = 0) {
    CCam& cam = preview(sound);
    EXPECT_EQ(cam.StartCapture(), S_OK);
    // What starting the clip logged and posted is thrown away, so a test can compare the complete
    // log and message list of the stop alone.
    world_.clearLog();
    posted();
    return cam;
  }
  // Reads the file afresh on each call. If it does not exist yet the list is empty, and the counts
  // below are 0.
  std::vector<std::string> cameraLog() {
    std::ifstream in(phone_.root() / "cameralog.txt", std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  static std::string logLine(const char* function, int line) {
    return std::string("####process: 42 , file:.\\cam, func:") + function + ", line: " + std::to_string(line);
  }
  // rfind with position 0 tests only the beginning of the entry, so whatever follows the number is
  // ignored. A shorter number would match as well: 263 would count an entry with 2637.
  size_t cameraLogLines(const char* function, int line) {
    size_t count = 0;
    for (const std::string& entry : cameraLog())
      if (entry.rfind(logLine(function, line), 0) == 0) ++count;
    return count;
  }
};

// The clock is set to 2:05 first so that its reset can be seen. The sink gets its name before
// ControlStream lets the capture stream through, because the first frames need a file to go to.
// The clip takes number 1 (MOV001) and NumberVideo moves on to 2.
TEST_F(VideoTest, StartingAClip) {
  CCam& cam = preview();
  cam.recSeconds = 5;
  cam.recMinutes = 2;
  world_.clearLog();
  ASSERT_EQ(cam.StartCapture(), S_OK);
  EXPECT_EQ(world_.log(), (std::vector<std::string>{"Sink.SetFileName(\\My Documents\\My Pictures\\MOV001.mp4)",
                                                    "Camera.Set(16,17584132,2)",
                                                    "ControlStream(capture,any,null,null,max,0,0)",
                                                    "Renderer.SaveFrame(\\temp.bmp)"}));
  EXPECT_TRUE(cam.recording);
  EXPECT_TRUE(cam.notifyDone);
  EXPECT_EQ(cam.recHours + cam.recMinutes + cam.recSeconds, 0) << "the clock reads 00:00:00";
  EXPECT_EQ(cam.NumberVideo, 2);
  EXPECT_EQ(cameraLogLines("CCam::StartCapture", 2637), 0u);
  EXPECT_EQ(cameraLogLines("CCam::StartCapture", 2639), 1u);
  EXPECT_EQ(cameraLogLines("CCam::StartCapture", 2689), 1u);

  world_.clearLog();
  EXPECT_EQ(cam.StartCapture(), S_OK);
  EXPECT_TRUE(world_.log().empty()) << "a second start while recording does nothing";
}

// The value sent to the camera at the start of a clip differs by variant: variant 3 gets 16846852,
// where variant 1 gets 17584132 above.
TEST_F(VideoTest, TheRecordingStateDependsOnTheVariant) {
  deviceVariant = 3;
  CCam& cam = preview();
  ASSERT_EQ(cam.StartCapture(), S_OK);
  EXPECT_TRUE(world_.logged("Camera.Set(16,16846852,2)"));
}

// The entry with 2637 is written only when there was an old working file to delete; in the plain
// start above its count is 0.
TEST_F(VideoTest, AStaleWorkingFileIsDeletedFirst) {
  CCam& cam = preview();
  writeFile(u"\\tem0001.tmp", 10);
  ASSERT_EQ(cam.StartCapture(), S_OK);
  EXPECT_FALSE(exists(u"\\tem0001.tmp"));
  EXPECT_EQ(cameraLogLines("CCam::StartCapture", 2637), 1u);
}

// S_OK does not prove that a clip has started. A running still graph gives E_FAIL, but a stopped
// graph gives S_OK and does nothing, so callers have to look at `recording`.
TEST_F(VideoTest, OnlyTheRunningVideoGraphRecords) {
  CCam& still = running(0);
  EXPECT_EQ(still.StartCapture(), E_FAIL);
  still.StopGraph();
  EXPECT_EQ(still.StartCapture(), S_OK) << "not running: nothing happens";
  EXPECT_FALSE(still.recording);
}

// Both failures come before the capture stream is let through, so no frame is written and
// `recording` stays off. The missing folder is found out even before the sink is asked.
TEST_F(VideoTest, ANameThatCannotBeMadeStartsNothing) {
  CCam& cam = preview();
  cam.SaveToVideo = 0;  // no card
  world_.clearLog();
  EXPECT_EQ(cam.StartCapture(), STG_E_PATHNOTFOUND);
  EXPECT_EQ(world_.count("Sink.SetFileName"), 0u);
  EXPECT_FALSE(cam.recording);
  world_.failures = {"Sink.SetFileName(\\My Documents\\My Pictures\\MOV001.mp4)"};
  EXPECT_EQ(cam.StartCapture(), E_FAIL);
  EXPECT_EQ(world_.count("ControlStream(capture,any,null,null,max"), 0u);
  EXPECT_FALSE(cam.recording);
}

// The limit itself still counts as short: a working file of exactly kShortClipBytes is finished on
// the caller's thread, and no stopThread is made. The position is read first because the capture
// stream is told to stop at it. The 10 at the end of that call is the cookie by which the stop is
// recognised later.
TEST_F(VideoTest, AShortClipStopsAtOnce) {
  CCam& cam = recording();
  writeFile(u"\\tem0001.tmp", CCam::kShortClipBytes);
  ASSERT_EQ(cam.StopRecording(), S_OK);
  EXPECT_EQ(world_.log(), (std::vector<std::string>{"ControlStream(preview,video,tee,null,null,0,0)",
                                                    "GetCurrentPosition",
                                                    "ControlStream(capture,video,tee,max,12345678,0,10)",
                                                    "Camera.Set(16,3,2)", "Stop"}));
  EXPECT_EQ(posted(), (std::vector<Posted>{{1135, 0, S_OK}}));
  EXPECT_EQ(cam.stopThread, nullptr);
  EXPECT_FALSE(cam.recording);
  EXPECT_FALSE(cam.running);
  EXPECT_FALSE(cam.stopping);
  EXPECT_EQ(cam.graphMode, 1) << "the graph stays built";
}

// One byte over the limit (102401) moves the work to a thread. It posts 1146 with 0 and then 100
// as progress, and 1135 with the result comes last. Progress, file size and free space must be
// back at their idle values afterwards, ready for the next clip.
TEST_F(VideoTest, ALongClipIsFinalisedOnAThreadWithProgress) {
  CCam& cam = recording();
  writeFile(u"\\tem0001.tmp", CCam::kShortClipBytes + 1);
  ASSERT_EQ(cam.StopRecording(), S_OK);
  ASSERT_NE(cam.stopThread, nullptr);
  ASSERT_EQ(WaitForSingleObject(cam.stopThread, INFINITE), WAIT_OBJECT_0);
  DWORD exitCode = 0;
  GetExitCodeThread(cam.stopThread, &exitCode);
  EXPECT_EQ(exitCode, 1u);
  EXPECT_EQ(posted(), (std::vector<Posted>{{1146, 0, 6}, {1146, 100, 6}, {1135, 0, S_OK}}));
  EXPECT_EQ(debugLines("Get file size success,The temp file size is 102401"), 1u);
  EXPECT_EQ(debugLines("Set Timer OK."), 1u);
  EXPECT_EQ(cameraLogLines("CCam::StopCaptureVideo", 2968), 1u);
  EXPECT_FALSE(cam.recording);
  EXPECT_FALSE(cam.stopping);
  EXPECT_EQ(cam.m_nProgress, -1);
  EXPECT_EQ(cam.tempFileSize, 0u);
  EXPECT_EQ(cam.m_llFreeSpace, ~0ull);
}

// answeredCookies are the stream stops that the fake reports: 10 for video, 11 for sound. Without
// sound, 11 is not waited for. With sound both are needed, so {10} alone runs into the time-out of
// 10 seconds, after which StopCapture still returns S_OK.
TEST_F(VideoTest, WhichStreamStopsAreAwaited) {
  const struct {
    const char* name;
    int sound;
    std::set<WORD> cookies;
    DWORD minimumMs, maximumMs;
  } rows[] = {
      {"video only", 0, {10}, 0, 100},
      {"video and sound", 1, {10, 11}, 0, 100},
      {"sound never stops", 1, {10}, 10000, 10100},
      {"nothing stops", 0, {}, 10000, 10100},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    world_.answeredCookies = row.cookies;
    CCam& cam = recording(row.sound);
    const DWORD start = GetTickCount();
    EXPECT_EQ(cam.StopCapture(), S_OK);
    // Subtracting unsigned tick counts gives the right span even if the counter wraps in between.
    const DWORD elapsed = GetTickCount() - start;
    EXPECT_GE(elapsed, row.minimumMs);
    EXPECT_LE(elapsed, row.maximumMs);
    EXPECT_EQ(world_.count("ControlStream(capture,audio,audio,max,12345678,0,11)"), static_cast<size_t>(row.sound));
    cam_.reset();
  }
}

// With no cookie answered, the thread stays in its wait and `stopping` stays on. The second call
// sees that and returns S_OK without a new thread or another stop of the stream. The event sent by
// hand with cookie 10 then lets the first stop finish.
TEST_F(VideoTest, ASecondStopWhileTheFirstRunsDoesNothing) {
  world_.answeredCookies = {};
  CCam& cam = recording();
  writeFile(u"\\tem0001.tmp", 200000);
  ASSERT_EQ(cam.StopRecording(), S_OK);
  HANDLE first = cam.stopThread;
  Sleep(50);  // the thread now waits for the stream stop
  EXPECT_EQ(cam.StopRecording(), S_OK);
  EXPECT_EQ(cam.stopThread, first);
  EXPECT_EQ(world_.count("ControlStream(capture,video,tee,max"), 1u);
  world_.notify(EC_STREAM_CONTROL_STOPPED, 0, 10);
  ASSERT_EQ(WaitForSingleObject(cam.stopThread, INFINITE), WAIT_OBJECT_0);
  EXPECT_FALSE(cam.stopping);
  EXPECT_EQ(posted().back(), (Posted{1135, 0, S_OK}));
}

// The thread uses the graph's components, so ReleaseGraph must end it before it lets them go. That
// has to happen within about 5 seconds even though the awaited event does not arrive.
TEST_F(VideoTest, ReleasingTheGraphDuringALongStopEndsTheStopFirst) {
  world_.answeredCookies = {};  // the multiplexer never reports the stop
  CCam& cam = recording();
  writeFile(u"\\tem0001.tmp", 200000);
  ASSERT_EQ(cam.StopRecording(), S_OK);
  Sleep(50);
  cam.StopGraph();
  const DWORD start = GetTickCount();
  cam.ReleaseGraph();
  EXPECT_LE(GetTickCount() - start, 5100u);
  EXPECT_EQ(cam.stopThread, nullptr);
  EXPECT_EQ(cam.graphMode, 3);
  EXPECT_FALSE(cam.recording);
  EXPECT_FALSE(cam.stopping) << "later recordings can be stopped";
}

// A long stop whose graph is stopped under it (the storage card pulled, which
// takes the recording away) ends by itself instead of waiting for stream stops
// that cannot come, so later stops and the camera's close are not refused.
TEST_F(VideoTest, AGraphStoppedUnderALongStopEndsTheStop) {
  world_.answeredCookies = {};  // the multiplexer never reports the stop
  CCam& cam = recording();
  writeFile(u"\\tem0001.tmp", 200000);
  ASSERT_EQ(cam.StopRecording(), S_OK);
  Sleep(50);
  cam.recording = FALSE;
  // `running` is set by hand because StopGraph returns at once on a graph that is not running, and
  // the waiting thread would not be told.
  cam.running = TRUE;
  cam.StopGraph();
  // Polls up to 50 times 100 ms, 5 seconds in all.
  for (int i = 0; i < 50 && cam.stopping; ++i) Sleep(100);
  EXPECT_FALSE(cam.stopping) << "the stop ended within a few seconds";
}

// The two inner stops report E_INVALIDARG when there is no clip, while StopRecording treats it as
// done. It must also clear `stopping` on this path, or the real stop further down would be turned
// away as a second one.
TEST_F(VideoTest, StoppingWithoutARecording) {
  CCam& cam = preview();
  EXPECT_EQ(cam.StopCapture(), E_INVALIDARG);
  EXPECT_EQ(cam.StopCaptureVideo(), E_INVALIDARG);
  EXPECT_EQ(cam.StopRecording(), S_OK);
  EXPECT_FALSE(cam.stopping) << "a stop with nothing to stop must not block later stops";
  ASSERT_EQ(cam.StartCapture(), S_OK);
  ASSERT_EQ(cam.StopRecording(), S_OK);
  EXPECT_FALSE(cam.recording);
}

// Each entry breaks the sequence at another point: reading the position, stopping the stream,
// switching the camera back. In all cases the graph is still stopped, and the window is told with
// E_FAIL in the 1135 message.
TEST_F(VideoTest, AFailedStopSequenceStillStopsTheGraph) {
  const char* failures[] = {"GetCurrentPosition", "ControlStream(capture,video,tee,max,12345678,0,10)",
                            "Camera.Set(16,3,2)"};
  for (const char* failure : failures) {
    SCOPED_TRACE(failure);
    CCam& cam = recording();
    // Set only after recording(), since building the video graph sends Camera.Set(16,3,2) too and
    // would fail already. For the same reason the list is emptied before the next round.
    world_.failures = {failure};
    EXPECT_EQ(cam.StopCapture(), E_FAIL);
    EXPECT_TRUE(world_.logged("Stop"));
    EXPECT_FALSE(cam.recording);
    EXPECT_FALSE(cam.running);
    EXPECT_FALSE(cam.stopping);
    EXPECT_EQ(posted(), (std::vector<Posted>{{1135, 0, E_FAIL}}));
    cam_.reset();
    world_.failures.clear();
  }
  EXPECT_EQ(cameraLogLines("CCam::StopCapture", 2767), 3u);
}

// Calls the long stop directly, on the test's own thread. The window gets the closing 100 before
// the result, so a progress display can end even when the stop fails.
TEST_F(VideoTest, AFailedLongStopStillReportsItsEnd) {
  CCam& cam = recording();
  world_.failures = {"ControlStream(capture,video,tee,max,12345678,0,10)"};
  EXPECT_EQ(cam.StopCaptureVideo(), E_FAIL);
  EXPECT_EQ(posted(), (std::vector<Posted>{{1146, 100, 6}, {1135, 0, E_FAIL}}));
  EXPECT_EQ(cameraLogLines("CCam::StopCaptureVideo", 2912), 1u);
  EXPECT_FALSE(cam.recording);
}

// Three failing reads are skipped and the stop still succeeds. The graph stays built after a stop,
// so RunGraph is enough to record a second clip.
TEST_F(VideoTest, EventFailuresAreRetriedButNotForEver) {
  CCam& cam = recording();
  world_.eventFailures = 3;
  EXPECT_EQ(cam.StopCapture(), S_OK);
  EXPECT_EQ(world_.count("GetEvent:failed"), 3u);

  world_.answeredCookies = {};
  ASSERT_EQ(cam.RunGraph(), S_OK);
  ASSERT_EQ(cam.StartCapture(), S_OK);
  // More failures than any wait would sit through: the long stop has no time limit, so only a
  // bound on failed reads can end it.
  world_.eventFailures = 1000000;
  EXPECT_EQ(cam.StopCaptureVideo(), E_FAIL) << "a wait without time-out gives up on an event source that only fails";
  world_.eventFailures = 0;
}

// The abort is queued before the stop begins. The wait ends on it although the cookie never comes,
// and returns E_ABORT, not the E_FAIL carried by the event.
TEST_F(VideoTest, AnErrorAbortEndsTheWait) {
  world_.answeredCookies = {};
  CCam& cam = recording();
  world_.notify(EC_ERRORABORT, E_FAIL, 0);
  EXPECT_EQ(cam.StopCaptureVideo(), E_ABORT);
  EXPECT_FALSE(cam.recording);
}

TEST_F(VideoTest, AnUnnotifiedStopPostsNothing) {
  CCam& cam = recording();
  // StartCapture switches notifyDone on, so it can be cleared only once the clip is running.
  cam.notifyDone = FALSE;
  EXPECT_EQ(cam.StopCapture(), S_OK);
  EXPECT_TRUE(posted().empty());
}

// The destructor goes through the regular stop sequence, so the stream is ended at a position
// before the graph is taken apart.
TEST_F(VideoTest, DestroyingWhileRecordingStopsTheRecording) {
  recording();
  cam_.reset();
  EXPECT_TRUE(world_.logged("ControlStream(capture,video,tee,max,12345678,0,10)"));
  EXPECT_EQ(world_.alive, 0);
}

}  // namespace
}  // namespace kelo::test::cam
