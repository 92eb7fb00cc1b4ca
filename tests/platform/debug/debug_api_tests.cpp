// NKDbgPrintfW, OutputDebugStringW and the message macros, through a phone.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "debug/debug_log.h"
#include "kernel/thread_context.h"
#include "support/temp_phone.h"
#include "windows.h"

namespace kelo {
namespace {

// Prints through the Windows debug calls and message macros and reads the lines back from a
// phone's log. A print goes to the phone its thread is attached to: the fixture's phone attaches
// the test thread, while a new thread has none until it makes one.
class DebugApiTest : public ::testing::Test {
 protected:
  test::TempPhone phone_;  // attaches the test thread
  DebugLog& log() { return phone_.phone().debug(); }
};

// The two null calls must add nothing, which leaves three lines. The second print has no line
// break and still must not run into the next one.
TEST_F(DebugApiTest, PrintsFormattedLinesIntoThePhonesLog) {
  NKDbgPrintfW(u"Error in file '%s' line %d, return value 0x%08x\r\n", u".\\cam", 2121, 0x80004005u);
  NKDbgPrintfW(u"Set Timer OK.");
  OutputDebugStringW(u"plain text\r\n");
  OutputDebugStringW(nullptr);
  NKDbgPrintfW(nullptr);
  EXPECT_EQ(log().snapshot(), (std::vector<std::string>{"Error in file '.\\cam' line 2121, return value 0x80004005",
                                                        "Set Timer OK.", "plain text"}));
  EXPECT_TRUE(std::filesystem::exists(phone_.root() / "debuglog.txt"));
}

TEST_F(DebugApiTest, RetailMessagesPrintWhenTheConditionHolds) {
  // Counts how often the arguments are evaluated, since a message whose condition is false must
  // not run their side effects.
  int evaluated = 0;
  RETAILMSG(false, (u"never %d\r\n", ++evaluated));
  RETAILMSG(true, (u"always %d\r\n", ++evaluated));
  EXPECT_EQ(evaluated, 1);
  EXPECT_EQ(log().snapshot(), std::vector<std::string>{"always 1"});
}

TEST_F(DebugApiTest, DebugMessagesOnlyInADebugBuild) {
  int evaluated = 0;
  DEBUGMSG(true, (u"debug %d\r\n", ++evaluated));
#if defined(DEBUG) || !defined(NDEBUG)
  EXPECT_EQ(evaluated, 1);
  EXPECT_TRUE(log().contains("debug 1"));
#else
  EXPECT_EQ(evaluated, 0);
  EXPECT_TRUE(log().snapshot().empty());
#endif
}

TEST_F(DebugApiTest, EachPhoneHasItsOwnLog) {
  NKDbgPrintfW(u"first phone\r\n");
  std::vector<std::string> secondLog;
  // The second phone lives on a thread of its own, so that the test thread stays
  // with the first.
  std::thread([&] {
    test::TempPhone other;  // attaches this thread
    NKDbgPrintfW(u"second phone\r\n");
    // Copied out while the second phone still exists; it is destroyed when the lambda ends.
    secondLog = other.phone().debug().snapshot();
  }).join();
  EXPECT_EQ(log().snapshot(), std::vector<std::string>{"first phone"});
  EXPECT_EQ(secondLog, std::vector<std::string>{"second phone"});
}

// Capturing starts before the thread does, and the line's \r\n must arrive as a plain \n.
TEST_F(DebugApiTest, AThreadWithoutAPhonePrintsToStderr) {
  ::testing::internal::CaptureStderr();
  std::thread([] { NKDbgPrintfW(u"no phone: %d\r\n", 7); }).join();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "no phone: 7\n");
  EXPECT_TRUE(log().snapshot().empty());
}

}  // namespace
}  // namespace kelo
