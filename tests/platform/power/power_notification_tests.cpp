// RequestPowerNotifications: POWER_BROADCAST records written into the caller's
// message queue when the hardware changes, on the phone's clock.
#include <msgqueue.h>
#include <pm.h>

#include <cstring>
#include <string>
#include <vector>

#include "power_fixture.h"

namespace kelo::test {
namespace {

// A copy of one queued record, filled by next(), so it outlives the buffer it was read into. The
// data is empty for a resume and holds a state name or a battery record for other kinds.
struct Notification {
  DWORD message = 0;
  DWORD flags = 0;
  std::vector<std::byte> data;  // the Length bytes after the header
};

class PowerNotificationTest : public PowerTest {
 protected:
  // A read end like the camera's: at most 4 messages of 536 bytes.
  PowerNotificationTest() {
    // The final TRUE makes this the read end, so the test itself never writes to the queue. The
    // limit of 4 messages is what the full-queue test counts on.
    MSGQUEUEOPTIONS options{sizeof(MSGQUEUEOPTIONS), MSGQUEUE_NOPRECOMMIT, 4, 536, TRUE};
    queue_ = CreateMsgQueue(nullptr, &options);
  }
  // Runs before the base class destroys the phone, so the queue is closed while the phone still
  // exists.
  ~PowerNotificationTest() override { CloseMsgQueue(queue_); }

  // The next notification, waiting up to `timeout` ms; nothing on a time-out.
  std::optional<Notification> next(DWORD timeout = 0) {
    // The bytes are read below as a POWER_BROADCAST, whose DWORD fields need its alignment. The
    // size equals the queue's message limit, so the largest message fits.
    alignas(POWER_BROADCAST) std::byte buffer[536];
    DWORD bytes = 0, flags = 0;
    // With the default time-out of 0 an empty queue gives nothing at once, which lets tests drain
    // it in a loop.
    if (!ReadMsgQueue(queue_, buffer, sizeof buffer, &bytes, timeout, &flags)) return std::nullopt;
    Notification notification;
    EXPECT_GE(bytes, 3 * sizeof(DWORD));
    const auto* broadcast = reinterpret_cast<const POWER_BROADCAST*>(buffer);
    notification.message = broadcast->Message;
    notification.flags = broadcast->Flags;
    // The header is three DWORDs, 12 bytes. A transition to "unattended" carries 11 UTF-16 units
    // with the terminator, 22 bytes, so its message is 34 bytes. sizeof(POWER_BROADCAST) would be
    // wrong here because it also counts the first character of the data and padding.
    EXPECT_EQ(bytes, 3 * sizeof(DWORD) + broadcast->Length);
    const auto* data = reinterpret_cast<const std::byte*>(broadcast->SystemPowerState);
    notification.data.assign(data, data + broadcast->Length);
    return notification;
  }

  HANDLE queue_ = nullptr;
};

TEST_F(PowerNotificationTest, AResumeReachesAThreadWaitingOnTheQueueWhenItHappens) {
  HANDLE request = RequestPowerNotifications(queue_, PBT_RESUME | PBT_POWERSTATUSCHANGE);
  ASSERT_NE(request, nullptr);
  HANDLE resumer = spawn([this] {
    // Sleeps on the phone's virtual clock, which is why the test can demand exactly 3000 ms below.
    Sleep(3000);
    hardware().systemPower().resume();
  });
  const DWORD start = GetTickCount();
  // Waiting on the read end does not take the message out, so next() can still fetch it without
  // waiting.
  ASSERT_EQ(WaitForSingleObject(queue_, 60000), WAIT_OBJECT_0);
  EXPECT_EQ(GetTickCount() - start, 3000u);
  const auto notification = next();
  ASSERT_TRUE(notification);
  EXPECT_EQ(notification->message, PBT_RESUME);
  EXPECT_TRUE(notification->data.empty());
  // The lambda uses the fixture, so its thread must end before the test does.
  join(resumer);
  EXPECT_EQ(StopPowerNotifications(request), DWORD{ERROR_SUCCESS});
}

TEST_F(PowerNotificationTest, OnlyTheKindsAskedForAreQueued) {
  HANDLE request = RequestPowerNotifications(queue_, PBT_RESUME | PBT_POWERSTATUSCHANGE);
  ASSERT_NE(request, nullptr);
  hardware().systemPower().setMode(hw::PowerMode::Unattended);  // a transition: not asked for
  // The change of line is also not reported as PBT_POWERINFOCHANGE, which was not asked for
  // either.
  hardware().powerSupply().setAcLine(hw::AcLine::Online);
  hardware().systemPower().resume();
  std::vector<DWORD> messages;
  while (const auto notification = next()) messages.push_back(notification->message);
  // The records come out in the order of the hardware changes, with the transition left out.
  EXPECT_EQ(messages, (std::vector<DWORD>{PBT_POWERSTATUSCHANGE, PBT_RESUME}));
  StopPowerNotifications(request);
}

TEST_F(PowerNotificationTest, TransitionsCarryTheStateAndPowerInfoTheBattery) {
  HANDLE request = RequestPowerNotifications(queue_, POWER_NOTIFY_ALL);
  ASSERT_NE(request, nullptr);
  hardware().systemPower().setMode(hw::PowerMode::Unattended);
  auto transition = next();
  ASSERT_TRUE(transition);
  EXPECT_EQ(transition->message, PBT_TRANSITION);
  EXPECT_EQ(transition->flags, DWORD{POWER_STATE_UNATTENDED});
  // Building the string from a pointer stops at the terminator, so the record has to contain one.
  // The size check below then proves that Length counts it: (10 + 1) * 2 = 22 bytes.
  const std::u16string name(reinterpret_cast<const char16_t*>(transition->data.data()));
  EXPECT_EQ(name, u"unattended");
  EXPECT_EQ(transition->data.size(), (name.size() + 1) * sizeof(char16_t));

  // One change of the battery level queues two records, the status first and then the power info,
  // so they must be read in that order.
  hardware().powerSupply().setPercent(30);
  const auto status = next();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->message, PBT_POWERSTATUSCHANGE);
  const auto info = next();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->message, PBT_POWERINFOCHANGE);
  // Stops the test on a wrong size, because the copy below reads a whole record from the data.
  ASSERT_EQ(info->data.size(), sizeof(POWER_BROADCAST_POWER_INFO));
  POWER_BROADCAST_POWER_INFO battery;
  std::memcpy(&battery, info->data.data(), sizeof battery);
  EXPECT_EQ(battery.bBatteryLifePercent, 30);
  EXPECT_EQ(battery.bACLineStatus, AC_LINE_OFFLINE);
  StopPowerNotifications(request);
}

TEST_F(PowerNotificationTest, AfterStopNothingMoreArrives) {
  HANDLE request = RequestPowerNotifications(queue_, PBT_RESUME);
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(StopPowerNotifications(request), DWORD{ERROR_SUCCESS});
  // The first stop retires the handle, so a second one is reported as an error instead of being
  // ignored.
  EXPECT_EQ(StopPowerNotifications(request), DWORD{ERROR_INVALID_HANDLE});
  hardware().systemPower().resume();
  EXPECT_FALSE(next());
  EXPECT_EQ(services().power().notificationRequests(), 0u);
}

TEST_F(PowerNotificationTest, AFullQueueDropsTheNotificationWithoutBlocking) {
  HANDLE request = RequestPowerNotifications(queue_, PBT_RESUME);
  ASSERT_NE(request, nullptr);
  const DWORD start = GetTickCount();
  // Two more than the queue holds. The clock must not move, since a send that waited for room
  // would show up as elapsed time.
  for (int i = 0; i < 6; ++i) hardware().systemPower().resume();
  EXPECT_EQ(GetTickCount(), start);
  int queued = 0;
  while (next()) ++queued;
  EXPECT_EQ(queued, 4);
  EXPECT_TRUE(logged("power manager: notification 2 dropped: the queue is full"));
  StopPowerNotifications(request);
}

TEST_F(PowerNotificationTest, ARequestNeedsAQueueAndSomethingToNotify) {
  SetLastError(0);
  EXPECT_EQ(RequestPowerNotifications(queue_, 0), nullptr);
  EXPECT_EQ(lastError(), DWORD{ERROR_INVALID_PARAMETER});
  // An event is a valid handle of the wrong kind, so the error is about the handle and not about
  // the parameter.
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  EXPECT_EQ(RequestPowerNotifications(event, PBT_RESUME), nullptr);
  EXPECT_EQ(lastError(), DWORD{ERROR_INVALID_HANDLE});
  CloseHandle(event);
  EXPECT_EQ(RequestPowerNotifications(nullptr, PBT_RESUME), nullptr);
}

TEST_F(PowerNotificationTest, TheRequestKeepsTheQueueWritableAfterOtherWritersLeave) {
  // The manager's own end counts as a writer, so a reader sees no broken pipe
  // while the request stands.
  HANDLE request = RequestPowerNotifications(queue_, PBT_RESUME);
  ASSERT_NE(request, nullptr);
  MSGQUEUEINFO info{};
  // The structure's size must be filled in before the call.
  info.dwSize = sizeof info;
  ASSERT_TRUE(GetMsgQueueInfo(queue_, &info));
  // The test opened no write end, so the one counted belongs to the request.
  EXPECT_EQ(info.wNumWriters, 1);
  std::byte buffer[536];
  DWORD bytes = 0, flags = 0;
  EXPECT_FALSE(ReadMsgQueue(queue_, buffer, sizeof buffer, &bytes, 100, &flags));
  EXPECT_EQ(lastError(), DWORD{ERROR_TIMEOUT});
  StopPowerNotifications(request);
  ASSERT_TRUE(GetMsgQueueInfo(queue_, &info));
  // Stopping the request closes the manager's write end as well.
  EXPECT_EQ(info.wNumWriters, 0);
}

}  // namespace
}  // namespace kelo::test
