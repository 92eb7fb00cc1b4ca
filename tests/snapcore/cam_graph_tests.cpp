// CCam's life and graphs: Init's probes, the three graphs with their formats,
// connections and windows, running, stopping and taking them apart.
#include <gtest/gtest.h>

#include <source_location>

#include "cam_test_support.h"
#include "camera_registry.h"

namespace kelo::test::cam {
namespace {

// `expected` appears in `log` in this order (other lines may come between).
void ExpectInOrder(const std::vector<std::string>& log, const std::vector<std::string>& expected,
                   std::source_location where = std::source_location::current()) {
  // `at` is the index just after the last match, so each expected line is searched for only behind
  // the one before it. For the log A, B, A the list A, A passes (matches at 0 and 2) while B, B
  // fails.
  size_t at = 0;
  for (const std::string& line : expected) {
    auto found = std::find(log.begin() + static_cast<std::ptrdiff_t>(at), log.end(), line);
    // The first miss ends the check, since later lines have no position to be searched from. The
    // failure is booked at the caller's place, which the default argument captured, and the whole
    // log is printed with it. It does not abort the calling test.
    if (found == log.end()) {
      std::string text;
      for (const std::string& entry : log) text += "  " + entry + "\n";
      ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line()))
          << "missing or out of order: " << line << "\nlog:\n" << text;
      return;
    }
    at = static_cast<size_t>(found - log.begin()) + 1;
  }
}

// True when the engine holds no pointer to any graph component. It sees only the engine's own
// members, so a reference that was dropped without Release goes unnoticed here; tests that care
// also check that world_.alive is 0. A new component pointer in CCam has to be added to this list,
// or the failure tests no longer cover it.
bool NoGraphObjects(const CCam& cam) {
  return !cam.captureBuilder && !cam.filterGraph && !cam.videoCapture && !cam.audioCapture && !cam.smartTee &&
         !cam.videoEncoder && !cam.audioEncoder && !cam.colourConverter && !cam.stillFilter && !cam.videoRenderer &&
         !cam.mux && !cam.fileSink && !cam.mediaEvent && !cam.mediaControl && !cam.videoProcAmp &&
         !cam.cameraControl && !cam.rendererControl;
}

using GraphTest = CamTest;

// Init tries out the components that the graphs need later, then reads the ranges from the camera
// driver. The list pins the order: the capture filter is loaded with CAM1: before it joins the
// graph, and the ranges come last because they are asked of that loaded filter.
TEST_F(GraphTest, InitProbesTheComponentsAndTakesTheDriversRanges) {
  CCam& cam = init();
  ExpectInOrder(world_.log(), {"Create:builder", "Create:graph", "SetFiltergraph", "Create:capture",
                               "capture.Load(CAM1:)", "AddFilter:Video Capture Filter", "Create:renderer",
                               "Create:still", "DMO.Init:venc", "AddFilter:WMV9 DMO Encoder", "DMO.Init:aenc-mp4",
                               "DMO.Init:aenc-3gp", "SetOutputFileName(clip,null,nosink)", "ProcAmp.GetRange(0)",
                               "ProcAmp.GetRange(4)", "ProcAmp.GetRange(1)"});
  const CCam::PictureAdjust& brightness = cam.pictureAdjust[CCam::kBrightness];
  EXPECT_EQ(brightness.minimum, -5);
  EXPECT_EQ(brightness.maximum, 5);
  EXPECT_EQ(brightness.flags, 2);  // forced to manual
  EXPECT_EQ(cam.pictureAdjust[CCam::kSharpness].value, 4);
  EXPECT_EQ(cam.Sharpness, 4);  // the loaded setting takes the driver's default
  world_.clearLog();
  // The first engine has to be gone and the value stored before the second Init, because the
  // settings are read there. With nothing stored, a setting takes the driver's default, as
  // Sharpness did above; with 7 stored, both the setting and the adjustment's value become 7.
  cam_.reset();
  setDword(u"SOFTWARE\\KELO\\CAMERA", u"Contrast", 7);
  CCam& loaded = init();
  EXPECT_EQ(loaded.Contrast, 7);
  EXPECT_EQ(loaded.pictureAdjust[CCam::kContrast].value, 7) << "the stored value replaces the driver's default";
  EXPECT_NE(loaded.gps, nullptr);
  cam_.reset();
  EXPECT_EQ(world_.alive, 0) << "every component probed or kept is released";
}

// Every step named here is fatal to Init. The engine is made by hand because init() of the fixture
// expects S_OK.
TEST_F(GraphTest, InitFailsWhenAComponentIsMissing) {
  const char* missing[] = {"Create:builder",
                           "Create:capture",
                           "capture.Load(CAM1:)",
                           "AddFilter:Video Capture Filter",
                           "Create:renderer",
                           "Create:still",
                           "DMO.Init:aenc-mp4",
                           "DMO.Init:aenc-3gp",
                           "SetOutputFileName(clip,null,nosink)",
                           "ProcAmp.GetRange(1)"};
  for (const char* failure : missing) {
    SCOPED_TRACE(failure);
    // The assignment replaces the former entry, so exactly one step fails in each round. Log and
    // debug output are emptied too, so that the single error line counted below belongs to this
    // round.
    world_.failures = {failure};
    world_.clearLog();
    phone_.phone().debug().clear();
    cam_ = std::make_unique<CCam>();
    EXPECT_EQ(cam_->Init(resources_, resources_, window_), E_FAIL);
    // Exactly one line: a failure that was reported again further up the call chain would make
    // this 2.
    EXPECT_EQ(debugLines("Error in file '.\\cam' line "), 1u);
    EXPECT_EQ(cam_->videoCapture, nullptr);
    EXPECT_EQ(cam_->cameraControl, nullptr);
    cam_.reset();
    // Checked after the engine is destroyed, so it covers both what Init let go on failure and
    // what the destructor had left to release.
    EXPECT_EQ(world_.alive, 0);
  }
}

// The counterpart of the list above, which leaves out DMO.Init:venc: Init runs this probe but
// ignores its result, and still returns S_OK.
TEST_F(GraphTest, TheVideoEncoderProbeIsNotChecked) {
  world_.failures = {"DMO.Init:venc"};
  cam_ = std::make_unique<CCam>();
  EXPECT_EQ(cam_->Init(resources_, resources_, window_), S_OK);
}

// A null first handle or a null window is refused before any component is created, which is why
// the log stays empty and nothing needs releasing.
TEST_F(GraphTest, InitRefusesMissingHandles) {
  cam_ = std::make_unique<CCam>();
  EXPECT_EQ(cam_->Init(nullptr, resources_, window_), E_FAIL);
  EXPECT_EQ(cam_->Init(resources_, resources_, nullptr), E_FAIL);
  EXPECT_TRUE(world_.log().empty());
}

// A build starts by taking apart what Init left, then creates a full new set. Both pins get their
// format before they are connected, since the connection is made with the format set on the pin.
// The renderer's window is placed only after the renderer is connected. Rotation 2 belongs to
// variant 1, which the fixture sets for each test.
TEST_F(GraphTest, TheStillGraph) {
  CCam& cam = init();
  world_.clearLog();
  ASSERT_EQ(cam.BuildGraph(0, window_), S_OK);
  ExpectInOrder(world_.log(), {"RemoveFilter:capture", "RemoveFilter:venc", "Create:builder", "Create:graph",
                               "SetFiltergraph", "Create:capture", "capture.Load(CAM1:)",
                               "AddFilter:Video Capture Filter", "Camera.Set(16,2,2)", "Create:renderer",
                               "AddFilter:Video renderer filter", "Renderer.SetInputKind(0)", "Renderer.SetRotation(2)",
                               "FindInterface(still,video,capture)", "SetFormat:still:1600x1200", "Create:still",
                               "AddFilter:Still image filter", "Still.SetNotifyWindow", "Still.SetRotation(2)",
                               "Connect:capture.Still -> still.In",
                               "SetFormat:capture:320x240 fixed=1 temporal=1 rate=100000",
                               "Connect:capture.Capture -> renderer.In", "Renderer.SetOwner",
                               "Renderer.SetWindowStyle(1073741824)", "Renderer.SetMessageDrain",
                               "Renderer.SetWindowPosition(0,0,240,320)", "Renderer.SetVisible(-1)"});
  EXPECT_EQ(world_.count("Create:audio"), 0u);
  EXPECT_EQ(cam.graphMode, 0);
  EXPECT_EQ(cam.Mode, 0);
  // Building leaves the graph stopped; RunGraph is a separate step for the caller.
  EXPECT_FALSE(cam.running);
  EXPECT_NE(cam.mediaControl, nullptr);
  EXPECT_NE(cam.mediaEvent, nullptr);
  EXPECT_EQ(cam.rendererControl, nullptr) << "released once the window is placed";
}

// A Rezolution of 1 to 6 picks the still format itself, and 0 hands the choice to CMmsModeSize and
// turns CameraMmsMode on. So 640x480 is reached in two ways: Rezolution 3 gives it with mode 0,
// and Rezolution 0 with CMmsModeSize 3 gives it with mode 1.
TEST_F(GraphTest, TheStillFormatFollowsThePictureSize) {
  const struct {
    int rezolution, mmsSize;
    const char* format;
    int mmsMode;
  } rows[] = {
      {1, 0, "1600x1200", 0}, {2, 0, "1280x960", 0}, {3, 0, "640x480", 0}, {4, 0, "320x240", 0},
      {5, 0, "80x60", 0},  // a picture size of its own asks for 80
      {6, 0, "80x60", 0},     {0, 5, "160x120", 1}, {0, 3, "640x480", 1},
  };
  CCam& cam = init();
  // One engine serves all rows, so each build after the first also replaces the graph of the row
  // before. CameraMmsMode must therefore be written on every build and not only switched on.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.format);
    cam.Rezolution = row.rezolution;
    cam.CMmsModeSize = row.mmsSize;
    world_.clearLog();
    ASSERT_EQ(cam.BuildGraph(0, window_), S_OK);
    // Comparing the whole list, instead of looking for one line, also shows that the still format
    // is set just once per build.
    EXPECT_EQ(world_.lines("SetFormat:still:"), std::vector<std::string>{std::string("SetFormat:still:") + row.format});
    EXPECT_EQ(cam.CameraMmsMode, row.mmsMode);
  }
}

// Two separate reasons to refuse a format. First the driver reports capability records of 100
// bytes, which does not fit VIDEO_STREAM_CONFIG_CAPS, so the records are not used.
TEST_F(GraphTest, FormatsNeedTheCapabilityRecordSizeAndAMatch) {
  CCam& cam = init();
  world_.videoCapsSize = 100;
  EXPECT_EQ(cam.BuildGraph(0, window_), E_FAIL);
  EXPECT_EQ(cam.graphMode, 3);
  // The right record size is put back first, so the second failure can come only from the sizes on
  // offer: Rezolution 1 wants 1600x1200 and the driver has 640x480. No smaller size is taken in
  // its place.
  world_.videoCapsSize = sizeof(VIDEO_STREAM_CONFIG_CAPS);
  world_.stillCaps = {{640, 480}};
  cam.Rezolution = 1;
  EXPECT_EQ(cam.BuildGraph(0, window_), E_FAIL);
  EXPECT_TRUE(NoGraphObjects(cam));
}

// The tee splits the capture stream into a preview branch to the renderer and a capture branch
// through the encoder to the multiplexer. Video goes to the multiplexer's In1, which leaves In0 to
// the sound encoder when there is one. The ControlStream call at the end already holds the capture
// branch back while the graph is being built.
TEST_F(GraphTest, TheVideoGraphWithoutSound) {
  CCam& cam = init();
  cam.VideoExtension = 0;
  cam.Mp4Size = 0;
  cam.VideoSound = 0;
  world_.clearLog();
  ASSERT_EQ(cam.BuildGraph(1, window_), S_OK);
  ExpectInOrder(world_.log(),
                {"Camera.Set(16,3,2)", "Renderer.SetInputKind(0)", "SetFormat:capture:320x240 fixed=1 temporal=1 rate=100000",
                 "Create:tee", "AddFilter:Smart tee Filter", "DMO.Init:venc", "AddFilter:WMV9 DMO Encoder",
                 "AddFilter:Video DMO Encoder filter", "Bag:venc.SetRCMode=bool:0", "Bag:venc.BitRate=ui4:400000",
                 "Bag:venc.VOPRate=ui4:20", "SetOutputFileName(clip,null,sink)", "AddFilter:Mux filter",
                 "Connect:capture.Capture -> tee.In", "Connect:tee.Preview -> renderer.In",
                 "Connect:tee.Capture -> venc.In", "Connect:venc.Out -> mux.In1",
                 "ControlStream(capture,any,null,null,null,0,0)", "Renderer.SetWindowPosition(0,0,240,320)"});
  EXPECT_EQ(world_.count("Create:audio"), 0u);
  // count() also accepts the beginning of a line, so this one text covers both the mp4 and the 3gp
  // sound encoder.
  EXPECT_EQ(world_.count("DMO.Init:aenc"), 0u);
  EXPECT_EQ(std::u16string(cam.fileName), u"\\Windows\\temp.mp4");
  // The sink has to outlive the build: the file name set here is only a temporary one, and
  // StartCapture gives the sink the real clip name.
  EXPECT_NE(cam.fileSink, nullptr);
  EXPECT_EQ(cam.graphMode, 1);
}

// Sound adds a second branch, from the audio filter through the 3gp encoder to In0, next to video
// on In1. The 3gp branch asks the microphone for 8000 Hz, while the mp4 test below gets 22050.
TEST_F(GraphTest, The3gpGraphWithSoundAsksFor8000Hz) {
  CCam& cam = init();
  cam.VideoExtension = 1;
  cam.Size3Gp = 1;
  cam.VideoMmsMode = 0;
  cam.VideoSound = 1;
  world_.clearLog();
  ASSERT_EQ(cam.BuildGraph(1, window_), S_OK);
  ExpectInOrder(world_.log(), {"Create:audio", "audio.Load(null)", "AddFilter:Audio Capture Filter",
                               "SetFormat:capture:176x144 fixed=1 temporal=1 rate=100000",
                               "FindInterface(capture,audio,audio)", "SetFormat:audio:8000",
                               "Bag:venc.BitRate=ui4:132000", "DMO.Init:aenc-3gp", "AddFilter:Audio DMO Encoder filter",
                               "Connect:venc.Out -> mux.In1", "Connect:audio.Out -> aenc-3gp.In",
                               "Connect:aenc-3gp.Out -> mux.In0", "Renderer.SetWindowPosition(48,72,144,176)"});
  EXPECT_EQ(world_.count("Bag:aenc"), 0u) << "the 3gp sound encoder keeps its own rate";
  EXPECT_EQ(std::u16string(cam.fileName), u"\\Windows\\temp.3gp");
}

// Unlike the 3gp encoder, the mp4 sound encoder is given a bit rate, and that happens after its
// output has been connected to the multiplexer.
TEST_F(GraphTest, TheMp4SoundEncoderGetsItsRate) {
  CCam& cam = init();
  cam.VideoExtension = 0;
  cam.Mp4Size = 2;
  cam.VideoSound = 1;
  // Init has already run with variant 1, so only the build can react to this change.
  deviceVariant = 2;
  world_.clearLog();
  ASSERT_EQ(cam.BuildGraph(1, window_), S_OK);
  ExpectInOrder(world_.log(), {"SetFormat:capture:80x60 fixed=1 temporal=1 rate=100000", "SetFormat:audio:22050",
                               "Bag:venc.BitRate=ui4:25000", "Bag:venc.VOPRate=ui4:30",
                               "Connect:aenc-mp4.Out -> mux.In0", "Bag:aenc-mp4.BitRate=i4:64000",
                               "Renderer.SetWindowPosition(90,120,60,80)"});
}

// The microphone offers 22050 and 44100 only. The build does not fall back to another rate but
// fails, and because this happens halfway through, everything created up to then must be released
// as well.
TEST_F(GraphTest, ThreeGpWithSoundFailsWithoutAnEightKilohertzMicrophone) {
  CCam& cam = init();
  cam.VideoExtension = 1;
  cam.VideoSound = 1;
  world_.audioRates = {22050, 44100};
  EXPECT_EQ(cam.BuildGraph(1, window_), E_FAIL);
  EXPECT_EQ(cam.graphMode, 3);
  EXPECT_TRUE(NoGraphObjects(cam));
  EXPECT_EQ(world_.alive, 0);
}

// When In1 refuses the video encoder, the build tries In0, and the sound encoder then has to take
// In1, the reverse of the usual pairing. The refused attempt is in the log too, because the fake
// writes a step down even when it is told to fail.
TEST_F(GraphTest, AMultiplexerRefusingVideoOnItsSecondInputTakesItOnTheFirst) {
  CCam& cam = init();
  cam.VideoSound = 1;
  world_.failures = {"Connect:venc.Out -> mux.In1"};
  world_.clearLog();
  ASSERT_EQ(cam.BuildGraph(1, window_), S_OK);
  ExpectInOrder(world_.log(), {"Connect:venc.Out -> mux.In1", "Connect:venc.Out -> mux.In0",
                               "Connect:aenc-mp4.Out -> mux.In1"});
}

// The video encoder is added to the graph under two names, one after the other. The first add
// succeeds here, and refusing the second alone is enough to fail the build.
TEST_F(GraphTest, TheSecondEncoderNameMustBeAccepted) {
  CCam& cam = init();
  world_.failures = {"AddFilter:Video DMO Encoder filter"};
  EXPECT_EQ(cam.BuildGraph(1, window_), E_FAIL);
  EXPECT_TRUE(NoGraphObjects(cam));
}

// The preview is the clip size turned upright and centred in the 240x320 window. For 176x144 it is
// 144 wide and 176 high, so left is (240-144)/2 = 48 and top is (320-176)/2 = 72. At 320x240 the
// turned picture fills the window and both offsets are 0.
TEST_F(GraphTest, VideoPreviewWindowPerSize) {
  const struct {
    int extension, size;
    const char* position;
  } rows[] = {
      {1, 1, "Renderer.SetWindowPosition(48,72,144,176)"}, {1, 2, "Renderer.SetWindowPosition(72,96,96,128)"},
      {0, 0, "Renderer.SetWindowPosition(0,0,240,320)"},   {0, 1, "Renderer.SetWindowPosition(60,80,120,160)"},
      {0, 2, "Renderer.SetWindowPosition(90,120,60,80)"},
  };
  CCam& cam = init();
  cam.VideoMmsMode = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.position);
    cam.VideoExtension = row.extension;
    (row.extension ? cam.Size3Gp : cam.Mp4Size) = row.size;
    world_.clearLog();
    ASSERT_EQ(cam.BuildGraph(1, window_), S_OK);
    EXPECT_EQ(world_.lines("Renderer.SetWindowPosition"), std::vector<std::string>{row.position});
  }
}

// With VideoMmsMode on, the build copies VMmsModeSize over Size3Gp. The user's 1 (176x144) is
// replaced by 2, and the capture pin gets 128x96. The setting itself changes, so the old value is
// not there for a later build.
TEST_F(GraphTest, MmsVideoTakesTheMmsSize) {
  CCam& cam = init();
  cam.VideoExtension = 1;
  cam.VideoMmsMode = 1;
  cam.VMmsModeSize = 2;
  cam.Size3Gp = 1;
  ASSERT_EQ(cam.BuildGraph(1, window_), S_OK);
  EXPECT_EQ(cam.Size3Gp, 2);
  EXPECT_TRUE(world_.logged("SetFormat:capture:128x96 fixed=1 temporal=1 rate=100000"));
}

// Position and rotation are chosen separately. An angle of 90 gives the square 160x160 window and
// the others give 224x128. The rotation depends on the variant as well: at 90 degrees variant 1
// uses 3 while variant 0 uses 0.
TEST_F(GraphTest, SettingsPreviewFollowsTheScreenAngle) {
  const struct {
    int variant;
    int angle;  // -1: none stored
    const char* rotation;
    const char* position;
  } rows[] = {
      {1, 90, "Renderer.SetRotation(3)", "Renderer.SetWindowPosition(30,152,160,160)"},
      {1, 270, "Renderer.SetRotation(0)", "Renderer.SetWindowPosition(8,34,224,128)"},
      {1, 0, "Renderer.SetRotation(2)", "Renderer.SetWindowPosition(8,34,224,128)"},
      {0, 90, "Renderer.SetRotation(0)", "Renderer.SetWindowPosition(30,152,160,160)"},
      {2, 270, "Renderer.SetRotation(3)", "Renderer.SetWindowPosition(8,34,224,128)"},
      {3, -1, "Renderer.SetRotation(1)", "Renderer.SetWindowPosition(8,34,224,128)"},
  };
  CCam& cam = init();
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.variant) + " " + std::to_string(row.angle));
    // Variant and angle both change while the engine lives, so BuildGraph has to read them anew
    // each time instead of keeping what Init saw.
    deviceVariant = row.variant;
    // The stored angle would carry over from row to row. The row with -1 therefore deletes the
    // key, which tests the case of no angle at all; it gets the same window as angle 0.
    if (row.angle >= 0)
      setDword(u"System\\GDI\\Rotation", u"Angle", static_cast<DWORD>(row.angle));
    else
      RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"System\\GDI\\Rotation");
    world_.clearLog();
    ASSERT_EQ(cam.BuildGraph(2, window_), S_OK);
    // Only this graph puts a colour converter between the capture filter and the renderer, and the
    // renderer's input kind is 1 here instead of 0. The kind is set before the pins are connected.
    ExpectInOrder(world_.log(), {"Camera.Set(16,1,2)", "Create:converter",
                                 "AddFilter:Preivew color space converter filter", "Renderer.SetInputKind(1)",
                                 row.rotation, "SetFormat:capture:320x240 fixed=1 temporal=1 rate=100000",
                                 "Connect:capture.Capture -> converter.In", "Connect:converter.Out -> renderer.In",
                                 row.position});
    EXPECT_EQ(cam.Mode, 2);
  }
}

// 3 is the value graphMode takes when there is no graph, so it cannot be built. The refusal comes
// before the old graph is touched: nothing is logged and graphMode keeps its value.
TEST_F(GraphTest, ModeThreeIsRefusedAndChangesNothing) {
  CCam& cam = init();
  const int before = cam.graphMode;
  world_.clearLog();
  EXPECT_EQ(cam.BuildGraph(3, window_), E_FAIL);
  EXPECT_TRUE(world_.log().empty());
  EXPECT_EQ(cam.graphMode, before);
}

// Either flag alone blocks a build, since a build would take the graph away from the shot or the
// clip that still uses it.
TEST_F(GraphTest, NoBuildDuringAShotOrARecording) {
  CCam& cam = init();
  cam.stillBusy = TRUE;
  EXPECT_EQ(cam.BuildGraph(0, window_), E_FAIL);
  cam.stillBusy = FALSE;
  cam.recording = TRUE;
  EXPECT_EQ(cam.BuildGraph(0, window_), E_FAIL);
  // The flag was set by hand with no clip behind it. Left on, it would send the destructor into
  // the stop sequence of a recording.
  cam.recording = FALSE;
}

// The order matters: the graph is stopped first, then all pins are disconnected, then the filters
// are removed, and only after that are new components created.
TEST_F(GraphTest, BuildingStillWhileVideoRunsStopsAndTakesVideoApart) {
  CCam& cam = running(1);
  world_.clearLog();
  ASSERT_EQ(cam.BuildGraph(0, window_), S_OK);
  ExpectInOrder(world_.log(), {"Stop", "Disconnect:capture.Capture", "Disconnect:tee.In", "Disconnect:tee.Preview",
                               "Disconnect:tee.Capture", "Disconnect:renderer.In", "Disconnect:venc.In",
                               "Disconnect:venc.Out", "Disconnect:mux.In0", "Disconnect:mux.In1",
                               "RemoveFilter:capture", "RemoveFilter:tee", "RemoveFilter:renderer", "RemoveFilter:venc",
                               "RemoveFilter:mux", "Create:builder", "Connect:capture.Still -> still.In"});
  // The old graph was running, but the new one is not started for the caller, who has to call
  // RunGraph again.
  EXPECT_EQ(world_.count("Run"), 0u);
  EXPECT_FALSE(cam.running);
  EXPECT_EQ(cam.graphMode, 0);
  EXPECT_EQ(cam.smartTee, nullptr);
  EXPECT_EQ(cam.mux, nullptr);
}

// The steps lie at different depths of the build, from creating the renderer to showing its
// window. Wherever it breaks off, the engine ends without components and with graphMode 3. The
// same engine is used again each time, so a failed build must also leave it fit for the next try.
TEST_F(GraphTest, AFailedStepHoldsNoGraphObjects) {
  const char* steps[] = {"AddFilter:Smart tee Filter", "Connect:tee.Capture -> venc.In", "SetOutputFileName(clip,null,sink)",
                         "ControlStream(capture,any,null,null,null,0,0)", "Renderer.SetVisible(-1)",
                         "Create:renderer"};
  CCam& cam = init();
  for (const char* step : steps) {
    SCOPED_TRACE(step);
    world_.failures = {step};
    phone_.phone().debug().clear();
    EXPECT_EQ(cam.BuildGraph(1, window_), E_FAIL);
    EXPECT_EQ(cam.graphMode, 3);
    EXPECT_TRUE(NoGraphObjects(cam));
    EXPECT_EQ(world_.alive, 0);
    // At least one line, not exactly one as for Init: the number of reports per failure is left
    // open here.
    EXPECT_GE(debugLines("Error in file '.\\cam' line "), 1u);
  }
}

// The stream has to be let through before the graph is started, hence the exact comparison of both
// lines.
TEST_F(GraphTest, RunningTheStillGraph) {
  CCam& cam = init();
  ASSERT_EQ(cam.BuildGraph(0, window_), S_OK);
  world_.clearLog();
  ASSERT_EQ(cam.RunGraph(), S_OK);
  EXPECT_EQ(world_.log(), (std::vector<std::string>{"ControlStream(capture,any,null,null,max,0,0)", "Run"}));
  EXPECT_TRUE(cam.running);
  // `running` decides whether there is work to do. A second run or a second stop returns S_OK
  // without a call to the components, so callers need not check first.
  world_.clearLog();
  EXPECT_EQ(cam.RunGraph(), S_OK);
  EXPECT_TRUE(world_.log().empty()) << "a running graph is not run again";
  EXPECT_EQ(cam.StopGraph(), S_OK);
  EXPECT_EQ(world_.log(), std::vector<std::string>{"Stop"});
  EXPECT_FALSE(cam.running);
  world_.clearLog();
  EXPECT_EQ(cam.StopGraph(), S_OK);
  EXPECT_TRUE(world_.log().empty());
}

// The fifth argument tells the branches apart: null keeps the capture stream back and max lets the
// preview flow. Nothing reaches the file until StartCapture sends the capture line with max.
TEST_F(GraphTest, RunningTheVideoGraphHoldsTheCaptureStreamBack) {
  CCam& cam = init();
  ASSERT_EQ(cam.BuildGraph(1, window_), S_OK);
  world_.clearLog();
  ASSERT_EQ(cam.RunGraph(), S_OK);
  EXPECT_EQ(world_.log(), (std::vector<std::string>{"ControlStream(capture,any,null,null,null,0,0)",
                                                    "ControlStream(preview,any,null,null,max,0,0)", "Run"}));
}

TEST_F(GraphTest, ARunThatFailsStopsTheGraph) {
  CCam& cam = init();
  // Two different refusals: E_POINTER when graphMode names a mode but the graph's control
  // interface is not there yet, and E_FAIL once ReleaseGraph has set graphMode to 3.
  EXPECT_EQ(cam.RunGraph(), E_POINTER) << "after Init there is a mode but no graph yet";
  ASSERT_EQ(cam.BuildGraph(0, window_), S_OK);
  world_.failures = {"Run"};
  world_.clearLog();
  EXPECT_EQ(cam.RunGraph(), E_FAIL);
  // Stop is sent although `running` was never set, because a failed Run may leave some filters
  // started.
  EXPECT_EQ(world_.log().back(), "Stop");
  // The number 2121 is part of the expected text, so the message has to keep it.
  EXPECT_EQ(debugLines("Run media failed, file '.\\cam' line 2121."), 1u);
  EXPECT_FALSE(cam.running);
  cam.ReleaseGraph();
  EXPECT_EQ(cam.RunGraph(), E_FAIL) << "no graph";
}

// The event is set beforehand to show that the release clears it; otherwise an old press of the
// button would still be pending for the next graph. A wait of 0 ms only polls, and WAIT_TIMEOUT
// means not signalled.
TEST_F(GraphTest, ReleasingResetsThePowerButtonEventAndDropsEverything) {
  CCam& cam = running(0);
  SetEvent(cam.powerButtonEvent);
  cam.StopGraph();
  cam.ReleaseGraph();
  EXPECT_EQ(WaitForSingleObject(cam.powerButtonEvent, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(cam.graphMode, 3);
  EXPECT_TRUE(NoGraphObjects(cam));
  EXPECT_EQ(world_.alive, 0);
  cam.ReleaseGraph();  // twice is harmless
  EXPECT_EQ(cam.graphMode, 3);
}

// Nobody calls StopGraph or ReleaseGraph here, so the destructor has to do both. world_ belongs to
// the fixture and outlives the engine, which allows reading it afterwards.
TEST_F(GraphTest, DestroyingARunningEngineReleasesEverything) {
  running(1);
  cam_.reset();
  EXPECT_TRUE(world_.logged("Stop"));
  EXPECT_EQ(world_.alive, 0);
}

// Init keeps its capture filter, so the helpers can be tried without building a graph. The last
// argument of FindPinByDirection counts from 0 among the pins of that direction.
TEST_F(GraphTest, PinHelpers) {
  CCam& cam = init();
  IPin* pin = nullptr;
  EXPECT_EQ(cam.FindPinByDirection(nullptr, PINDIR_OUTPUT, &pin, 0), E_POINTER);
  EXPECT_EQ(cam.FindPinByDirection(cam.videoCapture, PINDIR_OUTPUT, &pin, 1), S_OK);
  EXPECT_EQ(PinName(pin), "capture.Still");
  EXPECT_TRUE(cam.PinHasCategory(pin, PIN_CATEGORY_STILL));
  EXPECT_FALSE(cam.PinHasCategory(pin, PIN_CATEGORY_CAPTURE));
  EXPECT_FALSE(cam.PinHasCategory(nullptr, PIN_CATEGORY_STILL));
  // A successful lookup hands the caller a reference. It is released before `pin` is used again,
  // or the pointer to it would be lost.
  pin->Release();
  // The capture filter has two outputs, Capture and Still, so index 2 is past the end. It has no
  // input and no preview pin, and both lookups report E_FAIL.
  EXPECT_EQ(cam.FindPinByDirection(cam.videoCapture, PINDIR_OUTPUT, &pin, 2), E_FAIL);
  EXPECT_EQ(cam.FindPinByDirection(cam.videoCapture, PINDIR_INPUT, &pin, 0), E_FAIL);
  EXPECT_EQ(cam.FindPinByCategory(cam.videoCapture, &pin, PIN_CATEGORY_PREVIEW), E_FAIL);
  ASSERT_EQ(cam.FindPinByCategory(cam.videoCapture, &pin, PIN_CATEGORY_CAPTURE), S_OK);
  EXPECT_EQ(PinName(pin), "capture.Capture");
  pin->Release();
}

}  // namespace
}  // namespace kelo::test::cam
