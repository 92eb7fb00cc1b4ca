// Line settings, masks and time-outs of an open port: what is set is read back,
// what is refused changes nothing, and handles that are no port are refused.
#include <cstring>

#include "serial_fixture.h"

namespace kelo::test {
namespace {

using CommStateTest = SerialTest;

// Most tests set something through one call, read it back through the matching getter and, after a
// refusal, read again to see that the old state survived. Settings structures are compared as raw
// bytes, which is why their layout is pinned down first. Output variables often start with values
// that differ from the expected ones, so a getter that wrote nothing would be noticed. The last
// tests pass null pointers and handles that are no open port.
TEST_F(CommStateTest, TheDcbLayoutIsThePlatforms) {
  EXPECT_EQ(sizeof(DCB), 28u);
  // DCBlength, BaudRate and the packed flags take four bytes each, which puts the next field at
  // 12.
  EXPECT_EQ(offsetof(DCB, wReserved), 12u);
  EXPECT_EQ(offsetof(DCB, ByteSize), 18u);
  EXPECT_EQ(offsetof(DCB, EvtChar), 25u);
  EXPECT_EQ(sizeof(COMMTIMEOUTS), 20u);
  EXPECT_EQ(sizeof(COMSTAT), 12u);
}

TEST_F(CommStateTest, ADcbRoundTripsWithEveryField) {
  HANDLE port = openPort();
  // Zeroed first, so flags and reserved fields not set below compare equal as well.
  DCB set{};
  set.DCBlength = sizeof set;
  set.BaudRate = CBR_4800;
  set.fBinary = 1;
  set.fParity = 1;
  set.fOutxCtsFlow = 1;
  set.fDtrControl = DTR_CONTROL_HANDSHAKE;
  set.fDsrSensitivity = 1;
  set.fOutX = 1;
  set.fInX = 1;
  set.fNull = 1;
  set.fRtsControl = RTS_CONTROL_TOGGLE;
  set.fAbortOnError = 1;
  set.XonLim = 100;
  set.XoffLim = 200;
  // The combination has to be one the port accepts: two stop bits go with 7 data bits but not with
  // 5, and XON and XOFF must differ once flow control is on.
  set.ByteSize = 7;
  set.Parity = EVENPARITY;
  set.StopBits = TWOSTOPBITS;
  set.XonChar = 0x11;
  set.XoffChar = 0x13;
  set.ErrorChar = '?';
  set.EofChar = 0x1A;
  set.EvtChar = '\n';
  ASSERT_TRUE(SetCommState(port, &set));
  DCB got{};
  got.DCBlength = sizeof got;
  ASSERT_TRUE(GetCommState(port, &got));
  EXPECT_EQ(std::memcmp(&set, &got, sizeof set), 0);
  CloseHandle(port);
}

TEST_F(CommStateTest, AnOpenStartsFromTheDefaultSettings) {
  HANDLE port = openPort();
  // Leaves 4800 baud and other settings behind, so the second open shows that nothing carries over
  // from the first.
  ASSERT_TRUE(configureLikeGpsReader(port));
  CloseHandle(port);

  port = openPort();
  DCB dcb{};
  ASSERT_TRUE(GetCommState(port, &dcb));
  // dcb was zeroed, so the call itself filled in the length.
  EXPECT_EQ(dcb.DCBlength, sizeof(DCB));
  EXPECT_EQ(dcb.BaudRate, static_cast<DWORD>(CBR_9600));
  EXPECT_EQ(dcb.fBinary, 1u);
  EXPECT_EQ(dcb.ByteSize, 8);
  EXPECT_EQ(dcb.Parity, NOPARITY);
  EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
  DWORD mask = 0xFFFF;
  ASSERT_TRUE(GetCommMask(port, &mask));
  // An empty mask means that a wait fails until SetCommMask has been called.
  EXPECT_EQ(mask, 0u);
  // All ones, so that the zeros checked below must come from the call.
  COMMTIMEOUTS timeouts{1, 1, 1, 1, 1};
  ASSERT_TRUE(GetCommTimeouts(port, &timeouts));
  EXPECT_EQ(timeouts.ReadIntervalTimeout, 0u);
  EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, 0u);
  CloseHandle(port);
}

TEST_F(CommStateTest, BadLineSettingsAreRefusedAndChangeNothing) {
  HANDLE port = openPort();
  ASSERT_TRUE(configureLikeGpsReader(port));
  DCB before{};
  ASSERT_TRUE(GetCommState(port, &before));
  struct Case {
    const char* what;
    void (*change)(DCB&);
  };
  const Case cases[] = {
      {"zero baud", [](DCB& d) { d.BaudRate = 0; }},
      {"4 data bits", [](DCB& d) { d.ByteSize = 4; }},
      {"9 data bits", [](DCB& d) { d.ByteSize = 9; }},
      {"parity code 5", [](DCB& d) { d.Parity = 5; }},
      {"stop-bit code 3", [](DCB& d) { d.StopBits = 3; }},
      {"1.5 stop bits with 8 data bits", [](DCB& d) { d.StopBits = ONE5STOPBITS; }},
      {"2 stop bits with 5 data bits", [](DCB& d) {
         // Both fields change because 5 data bits alone are no error; it is the pair with two stop
         // bits that is refused.
         d.ByteSize = 5;
         d.StopBits = TWOSTOPBITS;
       }},
      {"XON equal to XOFF with flow control", [](DCB& d) {
         // The clash of the two characters is tried with flow control on, where they have to be
         // told apart.
         d.fInX = 1;
         d.XonChar = d.XoffChar = 0x11;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from settings the port has accepted, so the refusal is due to the one
    // change made here.
    DCB bad = before;
    c.change(bad);
    SetLastError(0);
    EXPECT_FALSE(SetCommState(port, &bad));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    DCB now{};
    ASSERT_TRUE(GetCommState(port, &now));
    // Covers the whole structure, so a refused call that had already stored some of its fields
    // would be caught.
    EXPECT_EQ(std::memcmp(&before, &now, sizeof now), 0);
  }
  CloseHandle(port);
}

TEST_F(CommStateTest, MasksAndTimeoutsRoundTripAndUnknownEventsAreRefused) {
  HANDLE port = openPort();
  ASSERT_TRUE(SetCommMask(port, EV_RXCHAR | EV_RXFLAG | EV_TXEMPTY | EV_RX80FULL | EV_POWER));
  DWORD mask = 0;
  ASSERT_TRUE(GetCommMask(port, &mask));
  EXPECT_EQ(mask, static_cast<DWORD>(EV_RXCHAR | EV_RXFLAG | EV_TXEMPTY | EV_RX80FULL | EV_POWER));
  EXPECT_FALSE(SetCommMask(port, 0x4000));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // The refused call must leave the earlier mask in force, not clear it or keep part of the new
  // one.
  ASSERT_TRUE(GetCommMask(port, &mask));
  EXPECT_EQ(mask, static_cast<DWORD>(EV_RXCHAR | EV_RXFLAG | EV_TXEMPTY | EV_RX80FULL | EV_POWER));

  // The fields are the read interval, read multiplier, read constant, write multiplier and write
  // constant. All five differ, so two swapped fields would fail the comparison.
  COMMTIMEOUTS set{MAXDWORD, 7, 300, 11, 13};
  ASSERT_TRUE(SetCommTimeouts(port, &set));
  COMMTIMEOUTS got{};
  ASSERT_TRUE(GetCommTimeouts(port, &got));
  EXPECT_EQ(std::memcmp(&set, &got, sizeof set), 0);
  CloseHandle(port);
}

TEST_F(CommStateTest, SetupCommAndPurgeCommCheckTheirArguments) {
  HANDLE port = openPort();
  EXPECT_TRUE(SetupComm(port, 0, 0));  // the buffer never gets smaller than 4096 bytes
  // 1 << 20 is 1,048,576 bytes, the largest input size accepted; one byte more is refused on the
  // next line.
  EXPECT_TRUE(SetupComm(port, 1 << 20, 1 << 20));
  EXPECT_FALSE(SetupComm(port, (1 << 20) + 1, 1024));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // The input size is fine here, so the refusal shows that the output size is checked too.
  EXPECT_FALSE(SetupComm(port, 4096, MAXDWORD));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // No flags is a valid request, while a bit outside the four purge flags is refused.
  EXPECT_TRUE(PurgeComm(port, 0));
  EXPECT_FALSE(PurgeComm(port, 0x10));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  CloseHandle(port);
}

TEST_F(CommStateTest, NullArgumentsAreRefused) {
  HANDLE port = openPort();
  SetLastError(0);
  EXPECT_FALSE(GetCommState(port, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(SetCommState(port, nullptr));
  EXPECT_FALSE(GetCommMask(port, nullptr));
  EXPECT_FALSE(SetCommTimeouts(port, nullptr));
  EXPECT_FALSE(GetCommTimeouts(port, nullptr));
  // With an empty mask the wait would fail with this same error, and the test could not tell
  // whether the null pointer was noticed.
  ASSERT_TRUE(SetCommMask(port, EV_RXCHAR));
  EXPECT_FALSE(WaitCommEvent(port, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // Both of ClearCommError's results are optional.
  EXPECT_TRUE(ClearCommError(port, nullptr, nullptr));
  CloseHandle(port);
}

TEST_F(CommStateTest, HandlesThatAreNoOpenPortAreRefused) {
  // Created before the port is opened and closed, so the file can't be given the handle value that
  // the port frees.
  HANDLE file = CreateFileW(u"\\plain.txt", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  HANDLE closed = openPort();
  CloseHandle(closed);
  // A live handle of the wrong kind gets a different error from one that refers to nothing.
  const struct {
    const char* what;
    HANDLE handle;
    DWORD error;
  } rows[] = {
      {"a file", file, ERROR_INVALID_FUNCTION},
      {"a closed port", closed, ERROR_INVALID_HANDLE},
      {"null", nullptr, ERROR_INVALID_HANDLE},
      {"the invalid handle value", INVALID_HANDLE_VALUE, ERROR_INVALID_HANDLE},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    DCB dcb{};
    DWORD value = 0;
    COMSTAT status{};
    COMMTIMEOUTS timeouts{};
    SetLastError(0);
    EXPECT_FALSE(GetCommState(row.handle, &dcb));
    EXPECT_EQ(GetLastError(), row.error);
    EXPECT_FALSE(SetCommMask(row.handle, EV_RXCHAR));
    EXPECT_EQ(GetLastError(), row.error);
    // Has to fail at once; a wait that started on such a handle would have nothing to end it.
    EXPECT_FALSE(WaitCommEvent(row.handle, &value, nullptr));
    EXPECT_EQ(GetLastError(), row.error);
    EXPECT_FALSE(ClearCommError(row.handle, &value, &status));
    EXPECT_FALSE(SetCommTimeouts(row.handle, &timeouts));
    EXPECT_FALSE(SetupComm(row.handle, 4096, 1024));
    EXPECT_FALSE(PurgeComm(row.handle, PURGE_RXCLEAR));
    EXPECT_EQ(GetLastError(), row.error);
  }
  CloseHandle(file);
}

}  // namespace
}  // namespace kelo::test
