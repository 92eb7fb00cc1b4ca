// Kernel calls on a host thread that belongs to no phone fail cleanly; the ones
// that need no phone work.
#include <thread>

#include "kernel_fixture.h"

namespace kelo::test {
namespace {

template <class F>
void onPlainHostThread(F&& body) {
  // The join is the host's own, so it neither needs a phone nor moves a phone's clock.
  std::thread thread(std::forward<F>(body));
  thread.join();
}

TEST(NoPhone, CallsThatNeedAPhoneFailWithInvalidHandle) {
  TempPhone phone;  // exists, but the host thread below is not attached to it
  HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  onPlainHostThread([event] {
    // The call has already run when its result arrives here, so GetLastError still tells its
    // error. Resetting it to 0 keeps one failure from passing for the next.
    const auto expectFailure = [](bool failed, const char* what) {
      EXPECT_TRUE(failed) << what;
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE)) << what;
      SetLastError(0);
    };
    expectFailure(CreateEventW(nullptr, TRUE, FALSE, nullptr) == nullptr, "CreateEventW");
    expectFailure(WaitForSingleObject(event, 0) == WAIT_FAILED, "WaitForSingleObject");
    expectFailure(!SetEvent(event), "SetEvent");
    expectFailure(!CloseHandle(event), "CloseHandle");
    expectFailure(CreateThread(nullptr, 0, [](LPVOID) { return DWORD{0}; }, nullptr, 0, nullptr) == nullptr,
                  "CreateThread");
    expectFailure(GetCurrentThreadId() == 0, "GetCurrentThreadId");
    expectFailure(GetTickCount() == 0, "GetTickCount");
    // Sleep returns nothing, so the last error is the one sign of its failure.
    Sleep(10);
    expectFailure(true, "Sleep");
    MSGQUEUEOPTIONS options{sizeof(options), 0, 1, 1, TRUE};
    expectFailure(CreateMsgQueue(nullptr, &options) == nullptr, "CreateMsgQueue");
    FILETIME utc{}, local{};
    expectFailure(!FileTimeToLocalFileTime(&utc, &local), "FileTimeToLocalFileTime");
  });
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);  // untouched
  CloseHandle(event);
}

TEST(NoPhone, AThreadThatNamesThePhoneWithoutBeingAttachedCannotWaitOnItsClock) {
  TempPhone phone;
  Phone* target = &phone.phone();
  onPlainHostThread([target] {
    // Naming the phone is enough for calls that work on handles, so the event below can be made
    // and closed. Waits and sleeps need an attached thread and fail.
    threadContext().phone = target;  // a context set by hand, with no platform thread behind it
    SetLastError(0);
    Sleep(50);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_TRUE(CloseHandle(event));
    // Puts the context back before the host thread ends.
    threadContext().phone = nullptr;
  });
  EXPECT_EQ(GetTickCount(), 0u);  // the phone's clock did not move
}

TEST(NoPhone, LastErrorConversionsAndLocksWork) {
  onPlainHostThread([] {
    SetLastError(1234);
    EXPECT_EQ(GetLastError(), 1234u);
    // The fields are year, month, day of week, day: 29 February 2024, a leap day. The conversion
    // ignores the day of week, so 0 does no harm.
    const SYSTEMTIME time = {2024, 2, 0, 29, 0, 0, 0, 0};
    FILETIME fileTime{};
    EXPECT_TRUE(SystemTimeToFileTime(&time, &fileTime));
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    EnterCriticalSection(&section);
    // A thread may enter a section it already holds, and must leave it as many times as it
    // entered.
    EnterCriticalSection(&section);
    LeaveCriticalSection(&section);
    LeaveCriticalSection(&section);
    DeleteCriticalSection(&section);
    // 10 * 3 / 4 = 7.5, which MulDiv rounds to 8 where integer division would give 7.
    EXPECT_EQ(MulDiv(10, 3, 4), 8);
  });
}

}  // namespace
}  // namespace kelo::test
