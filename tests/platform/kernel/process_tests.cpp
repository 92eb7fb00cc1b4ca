// Simulated processes of one phone: ids, threads that belong to them, process
// handles, names shared across processes but never across phones.
#include <future>
#include <string>
#include <thread>

#include "kernel/thread.h"
#include "kernel_fixture.h"

namespace kelo::test {
namespace {

using ProcessTest = KernelTest;

// Runs body on a new platform thread of the given process of `kernel` and waits
// for it on the host (so it works from a thread attached to another phone).
DWORD runInProcess(Kernel& kernel, uint32_t processId, std::function<DWORD()> body) {
  // The body's result comes back through the promise and not as an exit code, so the caller can
  // block on the host's future without using a phone's clock.
  std::promise<DWORD> result;
  uint32_t error = 0;
  auto thread = kernel.startThread({[&] {
                                      result.set_value(body());
                                      return uint32_t{0};
                                    },
                                    processId, false},
                                   error);
  EXPECT_NE(thread, nullptr) << "error " << error;
  // Without a thread nothing would fulfil the promise, and get() would block for good.
  return thread ? result.get_future().get() : 0;
}

TEST_F(ProcessTest, TheBootMakesTheSystemProcessAndTheTestRunsInItsOwn) {
  const auto processes = kernel().processes();
  // The system process comes first in the list; the test's own process makes at least two.
  ASSERT_GE(processes.size(), 2u);
  EXPECT_EQ(processes[0].id, Kernel::kSystemProcessId);
  EXPECT_EQ(processes[0].exePath, u"\\Windows\\nk.exe");
  auto test = kernel().findProcess(GetCurrentProcessId());
  ASSERT_NE(test, nullptr);
  EXPECT_EQ(test->exePath(), u"\\Windows\\kelotest.exe");
  EXPECT_NE(GetCurrentProcessId(), Kernel::kSystemProcessId);
}

TEST_F(ProcessTest, CreateThreadInheritsTheCreatorsProcess) {
  const auto other = kernel().createProcess(u"\\Windows\\Camera.exe", u"PICTURES:5");
  // The new thread starts a child with plain CreateThread, which names no process. Both ids must
  // agree, or 0 comes back and the comparison with other.id fails.
  const DWORD seen = runInProcess(kernel(), other.id, [] {
    DWORD childProcess = 0;
    HANDLE child = spawn([&] {
      childProcess = GetCurrentProcessId();
      return DWORD{0};
    });
    // The join comes before childProcess is read, so the child has finished writing it.
    joinThread(child);
    return GetCurrentProcessId() == childProcess ? childProcess : 0;
  });
  EXPECT_EQ(seen, other.id);
  HANDLE mine = spawn([] { return GetCurrentProcessId(); });
  EXPECT_EQ(joinThread(mine), GetCurrentProcessId());
  CloseHandle(other.handle);
}

TEST_F(ProcessTest, AProcessEndsWithItsLastThreadAndKeepsThatThreadsExitCode) {
  const auto process = kernel().createProcess(u"\\Windows\\pimg.exe", u"");
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(process.handle, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  uint32_t error = 0;
  // The waiting thread starts first, so the process cannot end between the two.
  auto last = kernel().startThread(
      {[&] {
         WaitForSingleObject(release, INFINITE);
         return uint32_t{8};
       },
       process.id, false},
      error);
  // This thread returns 1 while the other still waits, so the process must stay alive for the
  // whole 1000 ms wait below. Its final code is then 8, from the thread that ended last, and not
  // 1.
  auto first = kernel().startThread({[&] { return uint32_t{1}; }, process.id, false}, error);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(WaitForSingleObject(process.handle, 1000), WAIT_TIMEOUT);
  SetEvent(release);
  EXPECT_EQ(WaitForSingleObject(process.handle, INFINITE), WAIT_OBJECT_0);
  ASSERT_TRUE(GetExitCodeProcess(process.handle, &code));
  EXPECT_EQ(code, 8u);
  // The id is gone from the kernel as soon as the process has ended, while the open handle still
  // gives the exit code.
  EXPECT_EQ(kernel().findProcess(process.id), nullptr);
  CloseHandle(process.handle);
  CloseHandle(release);
}

TEST_F(ProcessTest, AProcessWhoseFirstThreadNeverStartedCanBeEnded) {
  const auto process = kernel().createProcess(u"\\Windows\\pimg.exe", u"");
  // No thread was started in this process, so nothing would end it by itself. The given error
  // becomes its exit code, and its handle is signalled at once, as the wait of 0 ms shows.
  ASSERT_TRUE(kernel().endUnstartedProcess(process.id, ERROR_OUTOFMEMORY));
  EXPECT_EQ(WaitForSingleObject(process.handle, 0), WAIT_OBJECT_0);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(process.handle, &code));
  EXPECT_EQ(code, static_cast<DWORD>(ERROR_OUTOFMEMORY));
  EXPECT_EQ(kernel().findProcess(process.id), nullptr);
  for (const ProcessInfo& info : kernel().processes()) EXPECT_NE(info.id, process.id);
  EXPECT_FALSE(kernel().endUnstartedProcess(process.id, 0)) << "already gone";
  // The system process is refused like the id that no longer exists.
  EXPECT_FALSE(kernel().endUnstartedProcess(Kernel::kSystemProcessId, 0));
  CloseHandle(process.handle);

  // One with a live thread is left alone.
  const auto running = kernel().createProcess(u"\\Windows\\tmail.exe", u"");
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  uint32_t error = 0;
  auto thread = kernel().startThread(
      {[&] {
         WaitForSingleObject(release, INFINITE);
         return uint32_t{0};
       },
       running.id, false},
      error);
  ASSERT_NE(thread, nullptr);
  // The refusal must have no effect: the process can still be found and ends in the usual way once
  // its thread is released.
  EXPECT_FALSE(kernel().endUnstartedProcess(running.id, 0));
  EXPECT_NE(kernel().findProcess(running.id), nullptr);
  SetEvent(release);
  EXPECT_EQ(WaitForSingleObject(running.handle, INFINITE), WAIT_OBJECT_0);
  CloseHandle(running.handle);
  CloseHandle(release);
}

TEST_F(ProcessTest, TheSystemProcessOutlivesItsThreads) {
  // The second round shows that the process still takes new threads after one has run in it.
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(runInProcess(kernel(), Kernel::kSystemProcessId, [] { return GetCurrentProcessId(); }),
              Kernel::kSystemProcessId);
  }
  EXPECT_NE(kernel().findProcess(Kernel::kSystemProcessId), nullptr);
}

TEST_F(ProcessTest, ThreadsCannotStartInAProcessThatDoesNotExist) {
  uint32_t error = 0;
  // No process has the id 9999. Starting a thread there and attaching the current thread to it
  // must both fail.
  EXPECT_EQ(kernel().startThread({[] { return uint32_t{0}; }, 9999, false}, error), nullptr);
  EXPECT_EQ(error, static_cast<uint32_t>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(kernel().attachCurrentThread(9999));
}

TEST_F(ProcessTest, AnAttachedHostThreadIsAThreadOfItsProcess) {
  const auto process = kernel().createProcess(u"\\Windows\\tmail.exe", u"-service");
  std::promise<DWORD> idInside;
  std::thread host([&] {
    // The host thread belongs to the process as long as this object lives, and leaves it when the
    // lambda returns.
    auto attachment = kernel().attachCurrentThread(process.id);
    EXPECT_TRUE(attachment);
    EXPECT_EQ(GetCurrentProcessId(), process.id);
    EXPECT_EQ(GetCurrentThreadId(), attachment.threadId());
    // A host thread has no platform start routine to return a code, so it is set on the
    // attachment. As this is the process's last thread, 55 also becomes the exit code of the
    // process.
    attachment.setExitCode(55);
    idInside.set_value(GetCurrentProcessId());
  });
  host.join();  // the attachment ended with the host thread's function
  EXPECT_EQ(idInside.get_future().get(), process.id);
  // No waiting is needed: the join above guarantees that the attachment has been destroyed, which
  // ended the process.
  EXPECT_EQ(WaitForSingleObject(process.handle, 0), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeProcess(process.handle, &code);
  EXPECT_EQ(code, 55u);
  CloseHandle(process.handle);
  // Attaching twice to one phone is refused.
  EXPECT_FALSE(kernel().attachCurrentThread(GetCurrentProcessId()));
}

TEST_F(ProcessTest, NamedEventsAreSharedAcrossTheProcessesOfOnePhone) {
  // An auto-reset event, not signalled at first, so the successful wait at the end can be
  // explained by the other process's SetEvent alone.
  HANDLE mine = CreateEventW(nullptr, FALSE, FALSE, u"CameraAPFocusButtonTrigger");
  const auto other = kernel().createProcess(u"\\Windows\\focusdriver.exe", u"");
  const DWORD error = runInProcess(kernel(), other.id, [] {
    HANDLE theirs = CreateEventW(nullptr, FALSE, FALSE, u"CameraAPFocusButtonTrigger");
    // Read before the next calls, which may change the last error. ERROR_ALREADY_EXISTS means that
    // the call opened the existing event instead of making one.
    const DWORD created = GetLastError();
    SetEvent(theirs);
    // Closes the other process's handle; the event and its signal live on through the first one.
    CloseHandle(theirs);
    return created;
  });
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(WaitForSingleObject(mine, 0), WAIT_OBJECT_0);
  CloseHandle(mine);
  CloseHandle(other.handle);
}

TEST(TwoPhones, ShareNoNames) {
  TempPhone first;
  TempPhone second;  // this thread stays with the first phone
  ASSERT_TRUE(first.attached());
  ASSERT_FALSE(second.attached());
  // Created signalled and with manual reset, so anyone who reached this event by its name would
  // find it set.
  HANDLE firstEvent = CreateEventW(nullptr, TRUE, TRUE, u"CameraBatteryLow");
  ASSERT_NE(firstEvent, nullptr);
  const DWORD inSecond = runInProcess(second.kernel(), Kernel::kSystemProcessId, [] {
    HANDLE mine = CreateEventW(nullptr, TRUE, FALSE, u"CameraBatteryLow");
    const DWORD error = GetLastError();
    const bool set = WaitForSingleObject(mine, 0) == WAIT_OBJECT_0;
    CloseHandle(mine);
    // 0xBAD reports that the second phone saw the first one's signal. Otherwise the creation's
    // last error is returned, which must be ERROR_SUCCESS because the name was new there.
    return set ? DWORD{0xBAD} : error;
  });
  EXPECT_EQ(inSecond, static_cast<DWORD>(ERROR_SUCCESS));
  // The counter-check on the first phone: the same name finds the existing event, which is still
  // set although this call asks for one that is not.
  HANDLE again = CreateEventW(nullptr, TRUE, FALSE, u"CameraBatteryLow");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(WaitForSingleObject(again, 0), WAIT_OBJECT_0);
  CloseHandle(again);
  CloseHandle(firstEvent);
}

TEST(TwoPhones, AttachmentsMayEndInAnyOrder) {
  // Held by pointers so that the first phone can be destroyed in the middle of the test.
  auto first = std::make_unique<TempPhone>();
  auto second = std::make_unique<TempPhone>();
  const auto process = second->kernel().createProcess(u"\\Windows\\other.exe", u"");
  // The thread is already attached to the first phone; this newer attachment takes precedence, and
  // calls now go to the second.
  auto attachment = second->kernel().attachCurrentThread(process.id);
  ASSERT_TRUE(attachment);
  EXPECT_EQ(currentPhone(), &second->phone());
  EXPECT_EQ(GetCurrentProcessId(), process.id);
  // Ends the older attachment while the newer one is in force, the reverse of the usual nesting.
  // The current phone must not change.
  first.reset();  // the thread still calls into the second phone
  EXPECT_EQ(currentPhone(), &second->phone());
  EXPECT_EQ(GetCurrentProcessId(), process.id);
  // The handle belongs to the second phone, so it is closed while the thread is still attached
  // there.
  CloseHandle(process.handle);
  attachment.detach();
  // The first phone is gone, so detaching has nothing to return to and leaves the thread without a
  // phone.
  EXPECT_EQ(currentPhone(), nullptr);
  EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

}  // namespace
}  // namespace kelo::test
