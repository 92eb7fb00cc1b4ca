// WM_DEVICECHANGE: the storage card going in and out, posted to the top-level
// windows, whichever way the card was moved.
#include <thread>

#include "files/file_system.h"
#include "power/device_services.h"
#include "shell_fixture.h"

namespace kelo::test {
namespace {

// Moves a storage card in and out through the card slot, through the file system and from a plain
// host thread, and checks the WM_DEVICECHANGE messages that result. The tests create their windows
// before the card moves, then read the messages back with posted(). Where there is a single
// window, changes() reduces them to their events in order.
class DeviceChangeTest : public ShellTest {
 protected:
  DeviceChangeTest() { shell(); }
  // Expects every message to be for the given window, so it suits only tests with one top-level
  // window.
  std::vector<WPARAM> changes(HWND window) {
    std::vector<WPARAM> events;
    for (const MSG& msg : posted({WM_DEVICECHANGE})) {
      EXPECT_EQ(msg.hwnd, window);
      EXPECT_EQ(msg.lParam, 0);
      events.push_back(msg.wParam);
    }
    return events;
  }
  TempDir card_;
};

TEST_F(DeviceChangeTest, TheCardSlotTellsEveryTopLevelWindow) {
  HWND first = createWindow();
  HWND second = createWindow();
  hw::StorageCard& card = DeviceServices::of(phone()).hardware().storageCard();
  ASSERT_TRUE(card.insert(card_.path() / "sd"));
  ASSERT_TRUE(card.remove());
  std::vector<std::pair<HWND, WPARAM>> seen;
  for (const MSG& msg : posted({WM_DEVICECHANGE})) seen.emplace_back(msg.hwnd, msg.wParam);
  // Two windows times two events. The counts below leave open which window is told first.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), std::pair{first, WPARAM{DBT_DEVICEARRIVAL}}), 1);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), std::pair{second, WPARAM{DBT_DEVICEARRIVAL}}), 1);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), std::pair{first, WPARAM{DBT_DEVICEREMOVECOMPLETE}}), 1);
  EXPECT_EQ(seen.back().second, WPARAM{DBT_DEVICEREMOVECOMPLETE});
}

TEST_F(DeviceChangeTest, AMountOfTheFileSystemItselfIsAnnouncedToo) {
  HWND window = createWindow();
  ASSERT_EQ(phone().files().mountCard(card_.path() / "sd"), DWORD{ERROR_SUCCESS});
  ASSERT_EQ(phone().files().unmountCard(), DWORD{ERROR_SUCCESS});
  EXPECT_EQ(changes(window), (std::vector<WPARAM>{DBT_DEVICEARRIVAL, DBT_DEVICEREMOVECOMPLETE}));
}

TEST_F(DeviceChangeTest, ACardMovedFromAHostThreadIsAnnounced) {
  HWND window = createWindow();
  // A thread of no phone: the simulator's own.
  std::thread([this] { ASSERT_TRUE(DeviceServices::of(phone()).hardware().storageCard().insert(card_.path() / "x")); })
      .join();
  // The host thread has been joined, so the message must already be posted when insert() returns.
  EXPECT_EQ(changes(window), (std::vector<WPARAM>{DBT_DEVICEARRIVAL}));
}

}  // namespace
}  // namespace kelo::test
