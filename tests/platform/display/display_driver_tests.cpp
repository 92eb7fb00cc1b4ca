// The display driver: ChangeDisplaySettingsEx's orientation query and change,
// and ExtEscape with registered escapes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <thread>

#include "display/display.h"
#include "gdi/device_context.h"
#include "phone/phone.h"
#include "platform/gdi/gdi_fixture.h"
#include "winerror.h"

namespace kelo::test {
namespace {

// Drives the display through the Windows calls an application uses, ChangeDisplaySettingsEx and
// ExtEscape, and checks the effect on the panel of the Display behind them. Which display a call
// reaches depends on the phone of the calling thread, so the fixture attaches the test thread to
// its own phone, and onPhone runs a call for another one on a separate thread. Most records come
// from mode, which fills in the size the driver checks.
class DisplayDriverTest : public ::testing::Test {
 protected:
  // Boots a second phone (the test thread stays with the first one).
  static std::unique_ptr<Phone> bootOther(const TempDir& dir) {
    PhoneConfig config;
    config.root = dir.path();
    auto booted = Phone::boot(config);
    // A failed boot is only recorded here and null is returned, so the caller has to check the
    // pointer before using it.
    EXPECT_TRUE(booted.phone) << booted.error;
    return std::move(booted.phone);
  }

  // Runs a call on a host thread that belongs to the given phone.
  static void onPhone(Phone& phone, const std::function<void()>& call) {
    // Joined before returning, so the call may use the caller's locals by reference.
    std::thread([&] {
      threadContext().phone = &phone;
      call();
      threadContext().phone = nullptr;
    }).join();
  }

  static DEVMODEW mode(DWORD fields, DWORD orientation = 0) {
    DEVMODEW m{};
    m.dmSize = sizeof m;
    m.dmFields = fields;
    m.dmDisplayOrientation = orientation;
    return m;
  }

  // The order matters: the attachment and the display refer to the phone, so they are made after
  // it and destroyed before it.
  TempPhone phone_;
  PhoneAttachment attachment_{phone_.phone()};
  Display display_{phone_.phone()};
};

// The camera's reading of the orientation: a query, then the orientation itself.
bool getOrientation(DWORD& orientation) {
  DEVMODEW m{};
  m.dmSize = sizeof m;
  m.dmFields = DM_DISPLAYQUERYORIENTATION;
  if (ChangeDisplaySettingsEx(nullptr, &m, nullptr, CDS_TEST, nullptr) != DISP_CHANGE_SUCCESSFUL) return false;
  // The same record serves both requests. The first left the set of supported orientations in
  // dmDisplayOrientation; this one replaces it with the current orientation. CDS_TEST keeps both
  // from changing the mode.
  m.dmFields = DM_DISPLAYORIENTATION;
  if (ChangeDisplaySettingsEx(nullptr, &m, nullptr, CDS_TEST, nullptr) != DISP_CHANGE_SUCCESSFUL) return false;
  orientation = m.dmDisplayOrientation;
  return true;
}

TEST_F(DisplayDriverTest, OrientationIsQueriedAndChanged) {
  DEVMODEW query = mode(DM_DISPLAYQUERYORIENTATION);
  ASSERT_EQ(ChangeDisplaySettingsEx(nullptr, &query, nullptr, CDS_TEST, nullptr), DISP_CHANGE_SUCCESSFUL);
  EXPECT_EQ(query.dmDisplayOrientation, static_cast<DWORD>(DMDO_0 | DMDO_90 | DMDO_180 | DMDO_270));

  // 99 is no orientation, so the check below shows that the query really stored one.
  DWORD orientation = 99;
  ASSERT_TRUE(getOrientation(orientation));
  EXPECT_EQ(orientation, static_cast<DWORD>(DMDO_0));

  // DMDO_0 comes last because the display starts there; anywhere else it is a real change.
  for (DWORD wanted : {DMDO_90, DMDO_180, DMDO_270, DMDO_0}) {
    DEVMODEW change = mode(DM_DISPLAYORIENTATION, wanted);
    ASSERT_EQ(ChangeDisplaySettingsEx(nullptr, &change, nullptr, CDS_RESET, nullptr), DISP_CHANGE_SUCCESSFUL);
    ASSERT_TRUE(getOrientation(orientation));
    EXPECT_EQ(orientation, wanted);
    EXPECT_EQ(display_.panel().orientation(), wanted);
  }
  // Flags of 0 must apply the change just as CDS_RESET did. It also moves the panel away from the
  // default, without which the null mode below would prove nothing.
  DEVMODEW plain = mode(DM_DISPLAYORIENTATION, DMDO_90);
  EXPECT_EQ(ChangeDisplaySettingsEx(nullptr, &plain, nullptr, 0, nullptr), DISP_CHANGE_SUCCESSFUL);
  EXPECT_EQ(display_.panel().orientation(), static_cast<DWORD>(DMDO_90));
  EXPECT_EQ(ChangeDisplaySettingsEx(nullptr, nullptr, nullptr, 0, nullptr), DISP_CHANGE_SUCCESSFUL);
  EXPECT_EQ(display_.panel().orientation(), static_cast<DWORD>(DMDO_0)) << "no mode: back to the default";
}

TEST_F(DisplayDriverTest, RefusedRequestsChangeNothing) {
  // 180 degrees is neither the default nor the 90 that the requests ask for, so both a change that
  // slipped through and a reset to the default would show.
  DEVMODEW current = mode(DM_DISPLAYORIENTATION, DMDO_180);
  ASSERT_EQ(ChangeDisplaySettingsEx(nullptr, &current, nullptr, 0, nullptr), DISP_CHANGE_SUCCESSFUL);
  DEVMODEW small = mode(DM_DISPLAYORIENTATION, DMDO_90);
  small.dmSize = 100;
  // Joins a valid orientation with a depth that is refused: the request must fail as a whole, not
  // be applied in part.
  DEVMODEW depth = mode(DM_BITSPERPEL | DM_DISPLAYORIENTATION, DMDO_90);
  depth.dmBitsPerPel = 24;
  // The orientations are separate bits, and 3 would be DMDO_90 and DMDO_180 at once.
  DEVMODEW bad = mode(DM_DISPLAYORIENTATION, 3);
  // Valid in itself, so the rows that use it are refused for their flags, device or window alone.
  DEVMODEW good = mode(DM_DISPLAYORIENTATION, DMDO_90);
  const struct {
    const char* what;
    LPCWSTR device;
    DEVMODEW* mode;
    HWND window;
    DWORD flags;
    LONG expected;
  } requests[] = {
      {"a short record", nullptr, &small, nullptr, 0, DISP_CHANGE_BADPARAM},
      {"another depth", nullptr, &depth, nullptr, 0, DISP_CHANGE_BADMODE},
      {"no such orientation", nullptr, &bad, nullptr, 0, DISP_CHANGE_BADMODE},
      {"unknown flags", nullptr, &good, nullptr, 0x100, DISP_CHANGE_BADFLAGS},
      {"video parameters", nullptr, &good, nullptr, CDS_VIDEOPARAMETERS, DISP_CHANGE_FAILED},
      {"a named device", u"\\\\.\\DISPLAY2", &good, nullptr, 0, DISP_CHANGE_BADPARAM},
      {"a window", nullptr, &good, reinterpret_cast<HWND>(8), 0, DISP_CHANGE_BADPARAM},
  };
  for (const auto& request : requests) {
    EXPECT_EQ(ChangeDisplaySettingsEx(request.device, request.mode, request.window, request.flags, nullptr),
              request.expected)
        << request.what;
    EXPECT_EQ(display_.panel().orientation(), static_cast<DWORD>(DMDO_180)) << request.what;
  }
}

// Follows one escape code through its life: registered and called, reported as supported, then
// removed and unknown again. The handler counts its calls, so the test can tell that a removed
// handler is not run.
TEST_F(DisplayDriverTest, EscapesReachTheirHandlers) {
  HDC dc = CreateCompatibleDC(nullptr);
  ASSERT_NE(dc, nullptr);
  struct Block {
    uint8_t bytes[64];
  };
  int calls = 0;
  display_.setEscapeHandler(100008, [&](const EscapeRequest& request) {
    ++calls;
    EXPECT_EQ(request.inputSize, 64);
    uint32_t width;
    std::memcpy(&width, request.input, 4);
    EXPECT_EQ(width, 320u);
    // A caller may pass no output buffer or a short one, so the handler looks at both before it
    // writes its 4 bytes.
    if (request.output && request.outputSize >= 4) std::memcpy(request.output, "done", 4);
    return 1;
  });
  Block block{};
  const uint32_t width = 320;
  std::memcpy(block.bytes, &width, 4);
  char answer[4] = {};
  EXPECT_EQ(ExtEscape(dc, 100008, sizeof block, reinterpret_cast<LPCSTR>(&block), sizeof answer, answer), 1);
  EXPECT_EQ(std::memcmp(answer, "done", 4), 0);
  EXPECT_EQ(calls, 1);

  // Asks about an escape by passing its code as the input data; a positive answer means supported.
  auto supported = [&](DWORD escape) {
    return ExtEscape(dc, QUERYESCSUPPORT, sizeof escape, reinterpret_cast<LPCSTR>(&escape), 0, nullptr);
  };
  EXPECT_GT(supported(100008), 0);
  EXPECT_GT(supported(QUERYESCSUPPORT), 0);
  EXPECT_EQ(supported(100011), 0);
  EXPECT_EQ(ExtEscape(dc, 100011, 0, nullptr, 0, nullptr), 0) << "unknown escapes return 0";
  // Two bytes are less than the 4 of an escape code, so the query must answer 0 rather than read
  // past the input.
  EXPECT_EQ(ExtEscape(dc, QUERYESCSUPPORT, 2, "ab", 0, nullptr), 0) << "a query without a whole code";

  display_.setEscapeHandler(100008, nullptr);
  EXPECT_EQ(supported(100008), 0);
  EXPECT_EQ(ExtEscape(dc, 100008, sizeof block, reinterpret_cast<LPCSTR>(&block), 0, nullptr), 0);
  EXPECT_EQ(calls, 1);

  // A negative result stands for a failed call, as opposed to the 0 of an unknown escape.
  EXPECT_LT(ExtEscape(dc, 100008, 4, nullptr, 0, nullptr), 0) << "a size without data";
  DeleteDC(dc);
  EXPECT_LT(ExtEscape(dc, QUERYESCSUPPORT, 0, nullptr, 0, nullptr), 0) << "a deleted DC";
}

TEST_F(DisplayDriverTest, EachPhoneHasItsOwnDisplay) {
  // Declared before the phone that lives in it, so the folder is removed only after the phone is
  // gone.
  TempDir dir;
  auto other = bootOther(dir);
  ASSERT_TRUE(other);
  {
    // A Display takes the place of the phone's own one while it exists. The inner scope destroys
    // it, so that the check after it can see the phone's own display return.
    Display second(*other);
    EXPECT_EQ(Display::of(&phone_.phone()), &display_);
    EXPECT_EQ(Display::of(other.get()), &second);
    onPhone(*other, [&] {
      DEVMODEW m = mode(DM_DISPLAYORIENTATION, DMDO_270);
      EXPECT_EQ(ChangeDisplaySettingsEx(nullptr, &m, nullptr, 0, nullptr), DISP_CHANGE_SUCCESSFUL);
    });
    EXPECT_EQ(second.panel().orientation(), static_cast<DWORD>(DMDO_270));
    EXPECT_EQ(display_.panel().orientation(), static_cast<DWORD>(DMDO_0));
  }
  EXPECT_EQ(Display::of(other.get()), &other->display()) << "the phone's own display is back";
  EXPECT_EQ(Display::of(nullptr), nullptr);
}

}  // namespace
}  // namespace kelo::test
