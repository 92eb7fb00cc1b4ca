// The kernel's shutdown joins the threads it started, whatever they wait for.
#include <atomic>
#include <fstream>
#include <sstream>
#include <string>

#include "kernel_fixture.h"

namespace kelo::test {
namespace {

// Gives an empty string when the file cannot be opened.
std::string deviceLog(const TempPhone& phone) {
  std::ifstream file(phone.root() / "debuglog.txt");
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Written by the phone's threads and read by the test, hence atomic. It must outlive the thread
// that gets its address.
struct Outcome {
  std::atomic<DWORD> waitResult{0};
  std::atomic<DWORD> error{0};
  std::atomic<bool> finished{false};
};

DWORD WINAPI waitForever(LPVOID parameter) {
  auto* outcome = static_cast<Outcome*>(parameter);
  HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  outcome->waitResult = WaitForSingleObject(never, INFINITE);
  // Saved before CloseHandle, which may change the last error.
  outcome->error = GetLastError();
  CloseHandle(never);
  outcome->finished = true;
  return 0;
}

// Ends when a wait returns something other than a time-out, here when the shutdown makes it fail.
// A round takes 100 + 500 = 600 ms, so after 2000 ms the thread is in its fourth round, in the
// Sleep that lasts from 1900 to 2400.
DWORD WINAPI pollUntilFailure(LPVOID parameter) {
  auto* outcome = static_cast<Outcome*>(parameter);
  HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD result;
  while ((result = WaitForSingleObject(never, 100)) == WAIT_TIMEOUT) Sleep(500);
  outcome->waitResult = result;
  CloseHandle(never);
  outcome->finished = true;
  return 0;
}

DWORD WINAPI markRan(LPVOID parameter) {
  static_cast<Outcome*>(parameter)->finished = true;
  return 0;
}

TEST(Shutdown, JoinsBlockedThreadsAfterFailingTheirWaitsAndLogsThem) {
  TempPhone phone;
  Outcome blocked, polling;
  DWORD blockedId = 0, pollingId = 0;
  HANDLE a = CreateThread(nullptr, 0, waitForever, &blocked, 0, &blockedId);
  HANDLE b = CreateThread(nullptr, 0, pollUntilFailure, &polling, 0, &pollingId);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  Sleep(2000);  // both are in their waits
  // Returns after both threads have been joined, so their outcomes can be checked without waiting.
  phone.reboot();
  EXPECT_TRUE(blocked.finished);
  EXPECT_EQ(blocked.waitResult, WAIT_FAILED);
  EXPECT_EQ(blocked.error, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  EXPECT_TRUE(polling.finished);
  EXPECT_EQ(polling.waitResult, WAIT_FAILED);
  const std::string log = deviceLog(phone);
  // The log names the threads by id in the order they were created, separated by a space.
  EXPECT_NE(log.find("shutdown: joining threads still running: " + std::to_string(blockedId) + " " +
                     std::to_string(pollingId)),
            std::string::npos)
      << log;
}

TEST(Shutdown, AThreadThatNeverRanIsNotStarted) {
  TempPhone phone;
  Outcome outcome;
  // Created suspended and not resumed, so the shutdown finds a thread whose routine has not begun.
  // It must dispose of it without running markRan.
  ASSERT_NE(CreateThread(nullptr, 0, markRan, &outcome, CREATE_SUSPENDED, nullptr), nullptr);
  phone.reboot();
  EXPECT_FALSE(outcome.finished);
}

TEST(Shutdown, NoThreadStartsAfterIt) {
  TempPhone phone;
  // Shuts the kernel down while the phone object and this thread's attachment remain, so
  // CreateThread can still be called and reports why it refuses.
  phone.kernel().shutdown();
  Outcome outcome;
  EXPECT_EQ(CreateThread(nullptr, 0, markRan, &outcome, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHUTDOWN_IN_PROGRESS));
  phone.kernel().shutdown();  // again: nothing more
}

TEST(Shutdown, ThreadsThatEndedEarlierAreNotLogged) {
  TempPhone phone;
  Outcome outcome;
  HANDLE thread = CreateThread(nullptr, 0, markRan, &outcome, 0, nullptr);
  // The thread has ended and been joined before the reboot, so the shutdown has none left to name.
  EXPECT_EQ(joinThread(thread), 0u);
  phone.reboot();
  EXPECT_EQ(deviceLog(phone).find("shutdown: joining"), std::string::npos);
}

}  // namespace
}  // namespace kelo::test
