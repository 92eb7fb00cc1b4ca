// Point-to-point message queues.
#include <cstring>
#include <string>
#include <vector>

#include "kernel/msg_queue.h"
#include "kernel_fixture.h"

namespace kelo::test {
namespace {

// read is TRUE for the reading end and FALSE for the writing end. The default limits, 4 messages
// of 536 bytes, are the ones ANameOpensTheSameQueue reads back.
MSGQUEUEOPTIONS options(BOOL read, DWORD maxMessages = 4, DWORD maxBytes = 536, DWORD flags = MSGQUEUE_NOPRECOMMIT) {
  return MSGQUEUEOPTIONS{sizeof(MSGQUEUEOPTIONS), flags, maxMessages, maxBytes, read};
}

class MsgQueueTest : public KernelTest {
 protected:
  // A read end made by CreateMsgQueue and a write end opened on it.
  void makePair(DWORD maxMessages = 4, DWORD maxBytes = 536, DWORD flags = MSGQUEUE_NOPRECOMMIT) {
    MSGQUEUEOPTIONS readOptions = options(TRUE, maxMessages, maxBytes, flags);
    reader_ = CreateMsgQueue(nullptr, &readOptions);
    ASSERT_NE(reader_, nullptr);
    // The write end asks for the default limits whatever the pair was made with. The limits given
    // at creation still hold: after makePair(2) the third write finds no room.
    MSGQUEUEOPTIONS writeOptions = options(FALSE);
    writer_ = OpenMsgQueue(GetCurrentProcess(), reader_, &writeOptions);
    ASSERT_NE(writer_, nullptr);
  }
  // A test that closes an end itself sets the member to null, so that the handle is not closed a
  // second time here.
  ~MsgQueueTest() override {
    if (writer_) CloseMsgQueue(writer_);
    if (reader_) CloseMsgQueue(reader_);
  }
  // With the default timeout of 0 a write to a full queue fails at once instead of waiting. The
  // terminating zero is not part of the message.
  BOOL write(const std::string& text, DWORD timeout = 0, DWORD flags = 0) {
    return WriteMsgQueue(writer_, const_cast<char*>(text.data()), static_cast<DWORD>(text.size()), timeout, flags);
  }
  // The text read, or "!<error>".
  std::string read(DWORD timeout = 0, DWORD* flagsOut = nullptr, DWORD bufferSize = 536) {
    // 536 bytes hold the largest message of a default queue; a smaller buffer makes the read fail
    // with ERROR_INSUFFICIENT_BUFFER.
    std::vector<char> buffer(bufferSize);
    DWORD bytes = 0, flags = 0;
    if (!ReadMsgQueue(reader_, buffer.data(), bufferSize, &bytes, timeout, &flags))
      return "!" + std::to_string(GetLastError());
    // Left alone when the read fails, so a caller's old value stays.
    if (flagsOut) *flagsOut = flags;
    return std::string(buffer.data(), bytes);
  }

  HANDLE reader_ = nullptr;
  HANDLE writer_ = nullptr;
};

// Five fields of 4 bytes each: 5 * 4 = 20.
TEST_F(MsgQueueTest, TheOptionsRecordHasThePlatformsSize) { EXPECT_EQ(sizeof(MSGQUEUEOPTIONS), 20u); }

TEST_F(MsgQueueTest, MessagesArriveInOrderAsWritten) {
  makePair();
  ASSERT_TRUE(write("first"));
  // An empty message takes its place in the queue like the others; its read succeeds with 0 bytes
  // and gives "", not an error text.
  ASSERT_TRUE(write(""));
  ASSERT_TRUE(write("third"));
  EXPECT_EQ(read(), "first");
  EXPECT_EQ(read(), "");
  EXPECT_EQ(read(), "third");
  EXPECT_EQ(read(), "!" + std::to_string(ERROR_TIMEOUT));
}

TEST_F(MsgQueueTest, ReadTimesOutOnThePhonesClock) {
  makePair();
  EXPECT_EQ(read(2500), "!" + std::to_string(ERROR_TIMEOUT));
  EXPECT_EQ(elapsed(), 2500u);
  // The read starts at 2500 ms and could last until 3500. The writer's sleep ends at 2500 + 400 =
  // 2900, and the read returns at that moment.
  HANDLE writer = spawn([&] {
    Sleep(400);
    write("late");
    return DWORD{0};
  });
  EXPECT_EQ(read(1000), "late");
  EXPECT_EQ(elapsed(), 2900u);
  joinThread(writer);
}

TEST_F(MsgQueueTest, TheReadHandleIsSignalledWhileAMessageIsQueued) {
  makePair();
  EXPECT_EQ(WaitForSingleObject(reader_, 0), WAIT_TIMEOUT);
  write("x");
  EXPECT_EQ(WaitForSingleObject(reader_, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(reader_, 0), WAIT_OBJECT_0);  // waiting takes nothing
  EXPECT_EQ(read(), "x");
  EXPECT_EQ(WaitForSingleObject(reader_, 0), WAIT_TIMEOUT);
}

TEST_F(MsgQueueTest, ThePowerThreadsLoopWaitsOnTheQueueAndAStopEvent) {
  makePair();
  HANDLE stop = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  Recorder<std::string> seen;
  HANDLE thread = spawn([&] {
    HANDLE handles[] = {reader_, stop};
    // The result is the index of the signalled handle: 0 is the queue and keeps the loop going, 1
    // is the stop event and ends it.
    while (WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0) {
      // Empties the queue before waiting again; the error text of the timed-out read ends the
      // loop. This needs messages that are neither empty, since front() requires a character, nor
      // start with '!'.
      for (std::string message; (message = read()).front() != '!';) seen.add(message + "@" + std::to_string(elapsed()));
    }
    return DWORD{0};
  });
  // The clock stands still between the two writes, so both messages are stamped 100. Each later
  // sleep gives the loop time to empty the queue before the next step.
  Sleep(100);
  write("resume");
  write("status");
  Sleep(100);
  write("again");
  Sleep(100);
  SetEvent(stop);
  joinThread(thread);
  EXPECT_EQ(seen.values(), (std::vector<std::string>{"resume@100", "status@100", "again@200"}));
  CloseHandle(stop);
}

TEST_F(MsgQueueTest, AFullQueueMakesTheWriterWaitForRoom) {
  makePair(2);
  ASSERT_TRUE(write("1"));
  ASSERT_TRUE(write("2"));
  // The write handle is signalled while there is room, the counterpart of the read handle being
  // signalled while a message is queued.
  EXPECT_EQ(WaitForSingleObject(writer_, 0), WAIT_TIMEOUT);  // no room
  EXPECT_FALSE(write("3", 800));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
  EXPECT_EQ(elapsed(), 800u);
  // The failed write used up 800 ms. This thread takes "1" out 200 ms later, so the endless write
  // completes at 1000. Its exit code carries the result of the comparison back to the test.
  HANDLE reader = spawn([&] {
    Sleep(200);
    return static_cast<DWORD>(read() == "1");
  });
  EXPECT_TRUE(write("3", INFINITE));
  EXPECT_EQ(elapsed(), 1000u);
  EXPECT_EQ(joinThread(reader), 1u);
  EXPECT_EQ(read(), "2");
  EXPECT_EQ(read(), "3");
}

TEST_F(MsgQueueTest, SizesAreChecked) {
  // The limit is 8 bytes a message: nine characters are refused even though the queue is empty,
  // eight go in.
  makePair(4, 8);
  EXPECT_FALSE(write("123456789"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  ASSERT_TRUE(write("12345678"));
  // A buffer too small fails and keeps the message, telling its size.
  char small[4];
  DWORD bytes = 0, flags = 0;
  EXPECT_FALSE(ReadMsgQueue(reader_, small, sizeof(small), &bytes, 0, &flags));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(bytes, 8u);
  EXPECT_EQ(read(), "12345678");
}

TEST_F(MsgQueueTest, AlertMessagesAreReadFirst) {
  makePair();
  write("plain 1");
  write("alert 1", 0, MSGQUEUE_MSGALERT);
  write("plain 2");
  write("alert 2", 0, MSGQUEUE_MSGALERT);
  // Starts with a value that neither kind of message yields, so the check shows that the read has
  // set it. Alerts overtake plain messages but keep their order among themselves.
  DWORD flags = 99;
  EXPECT_EQ(read(0, &flags), "alert 1");
  EXPECT_EQ(flags, MSGQUEUE_MSGALERT);
  EXPECT_EQ(read(0, &flags), "alert 2");
  EXPECT_EQ(read(0, &flags), "plain 1");
  EXPECT_EQ(flags, 0u);
  EXPECT_EQ(read(), "plain 2");
}

TEST_F(MsgQueueTest, EachEndDoesOnlyItsOwnJob) {
  makePair();
  char buffer[8];
  DWORD bytes = 0, flags = 0;
  EXPECT_FALSE(ReadMsgQueue(writer_, buffer, sizeof(buffer), &bytes, 0, &flags));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(WriteMsgQueue(reader_, buffer, 1, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // The right end, but with a flag bit the call does not accept, so the error is about the
  // parameter and not about access.
  EXPECT_FALSE(write("x", 0, 0x10));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(MsgQueueTest, AQueueWithoutPeerIsBrokenUnlessAllowed) {
  makePair();
  CloseMsgQueue(writer_);
  writer_ = nullptr;
  EXPECT_EQ(read(5000), "!" + std::to_string(ERROR_PIPE_NOT_CONNECTED));
  EXPECT_EQ(elapsed(), 0u);  // at once, not after the time-out

  MSGQUEUEOPTIONS writeOptions = options(FALSE);
  // A new write end can be opened on the queue after the last one left. Closing the read end then
  // gives the opposite case, a writer without a reader.
  writer_ = OpenMsgQueue(GetCurrentProcess(), reader_, &writeOptions);
  CloseMsgQueue(reader_);
  reader_ = nullptr;
  EXPECT_FALSE(write("nobody listens"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_NOT_CONNECTED));

  // makePair overwrites both members, so the remaining handle has to be closed first or it would
  // be lost.
  CloseMsgQueue(writer_);
  writer_ = nullptr;
  makePair(4, 536, MSGQUEUE_ALLOW_BROKEN);
  CloseMsgQueue(writer_);
  writer_ = nullptr;
  // With MSGQUEUE_ALLOW_BROKEN the missing writer is no error, so the read waits out its 300 ms.
  EXPECT_EQ(read(300), "!" + std::to_string(ERROR_TIMEOUT));
}

TEST_F(MsgQueueTest, ABlockedReaderLearnsThatTheLastWriterLeft) {
  makePair();
  HANDLE closer = spawn([&] {
    Sleep(50);
    CloseMsgQueue(writer_);
    return DWORD{0};
  });
  // The read has no time-out of its own; closing the last writer at 50 ms is what ends it.
  EXPECT_EQ(read(INFINITE), "!" + std::to_string(ERROR_PIPE_NOT_CONNECTED));
  EXPECT_EQ(elapsed(), 50u);
  joinThread(closer);
  // Cleared after the join, because the other thread uses the member until then. The handle is
  // already closed, and the destructor must not close it again.
  writer_ = nullptr;
}

TEST_F(MsgQueueTest, ANameOpensTheSameQueue) {
  MSGQUEUEOPTIONS readOptions = options(TRUE);
  reader_ = CreateMsgQueue(u"PowerQueue", &readOptions);
  // A successful creation sets the last error too; that is how a new queue is told from an
  // existing one.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  MSGQUEUEOPTIONS writeOptions = options(FALSE, 1, 1);  // the existing queue's limits stay
  writer_ = CreateMsgQueue(u"PowerQueue", &writeOptions);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // These 20 bytes and the second message would both break the limits of 1 and 1 asked for by the
  // second call.
  ASSERT_TRUE(write("longer than one byte"));
  ASSERT_TRUE(write("and more than one message"));
  EXPECT_EQ(read(), "longer than one byte");

  MSGQUEUEINFO info{};
  info.dwSize = sizeof(info);
  ASSERT_TRUE(GetMsgQueueInfo(reader_, &info));
  EXPECT_EQ(info.dwMaxMessages, 4u);
  EXPECT_EQ(info.cbMaxMessage, 536u);
  // Two messages were written and one was read, so one is left, while the highest number queued at
  // a time stays 2.
  EXPECT_EQ(info.dwCurrentMessages, 1u);
  EXPECT_EQ(info.dwMaxQueueMessages, 2u);
  EXPECT_EQ(info.wNumReaders, 1);
  EXPECT_EQ(info.wNumWriters, 1);
}

TEST_F(MsgQueueTest, BadOptionsAreRefused) {
  const struct {
    const char* what;
    MSGQUEUEOPTIONS options;
  } rows[] = {
      {"wrong size", MSGQUEUEOPTIONS{12, 0, 4, 16, TRUE}},
      {"no message size", MSGQUEUEOPTIONS{sizeof(MSGQUEUEOPTIONS), 0, 4, 0, TRUE}},
      {"unknown flag", MSGQUEUEOPTIONS{sizeof(MSGQUEUEOPTIONS), 0x8, 4, 16, TRUE}},
  };
  // Taken by value: rows is const, and the call gets a pointer to a record it may modify.
  for (auto row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(CreateMsgQueue(nullptr, &row.options), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  EXPECT_EQ(CreateMsgQueue(nullptr, nullptr), nullptr);
  MSGQUEUEOPTIONS good = options(FALSE);
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // An event is a valid handle of the wrong kind. Both queue calls must refuse it, and the
  // CloseHandle below proves that it was not closed on the way.
  EXPECT_EQ(OpenMsgQueue(GetCurrentProcess(), event, &good), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(CloseMsgQueue(event));  // not a queue: left open
  EXPECT_TRUE(CloseHandle(event));
}

TEST_F(MsgQueueTest, AnotherAreaWritesThroughAnEndOfItsOwn) {
  makePair();
  // As the power manager does with the queue an application hands it.
  auto end = MsgQueueEnd::open(kernel(), *kernel().objectAs<MsgQueueEnd>(reader_), MsgQueueEnd::Access::Write);
  const char record[] = "PBT_RESUME";
  EXPECT_EQ(end->write(std::as_bytes(std::span(record)), kernel().scheduler().deadlineAfterMilliseconds(0), 0),
            static_cast<uint32_t>(ERROR_SUCCESS));
  end.reset();
  // The record was sent with its terminating zero, 10 + 1 = 11 bytes, so the expected string is
  // built with an explicit length.
  EXPECT_EQ(read(), std::string(record, sizeof(record)));
}

}  // namespace
}  // namespace kelo::test
