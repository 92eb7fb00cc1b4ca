/*
 * Runs a std::function on a platform thread by handing it over through the start routine's single
 * pointer, and collects the exit code when the thread is joined.
 */
#include "kernel_fixture.h"

namespace kelo::test {

namespace {

struct Body {
  std::function<DWORD()> run;
};

DWORD WINAPI runBody(LPVOID parameter) {
  std::unique_ptr<Body> body(static_cast<Body*>(parameter));
  return body->run();
}

}  // namespace

HANDLE spawn(std::function<DWORD()> body, DWORD flags, DWORD* threadId) {
  auto* owned = new Body{std::move(body)};
  HANDLE thread = CreateThread(nullptr, 0, runBody, owned, flags, threadId);
  // runBody frees the Body when it runs; without a thread that falls to spawn.
  if (!thread) delete owned;
  return thread;
}

DWORD joinThread(HANDLE thread, std::source_location where) {
  SCOPED_TRACE(testing::Message() << "joined at " << where.file_name() << ":" << where.line());
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_TRUE(CloseHandle(thread));
  return code;
}

}  // namespace kelo::test
