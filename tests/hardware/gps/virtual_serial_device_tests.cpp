// The virtual device on its own: what it hands the port at once, what it leaves
// for the port to draw, and what it keeps of the phone's writes.
#include <string>

#include "hardware/gps/virtual_serial_device.h"
#include "sink_recorder.h"

namespace kelo::hw::test {
namespace {

// Exercises the two ways out of the device and the one way in. write() hands bytes to the
// connected sink at once, while writePaced() queues them and signals the sink, leaving draw() to
// fetch them through transmit(). Both need a connected sink and answer false without one. Bytes
// from the phone come in through fromPort() and gather in fromPhone().
std::string text(const std::vector<std::byte>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

TEST(VirtualSerialDeviceTest, AnUnpluggedDeviceLosesWhatItSends) {
  VirtualSerialDevice device;
  EXPECT_FALSE(device.connected());
  EXPECT_FALSE(device.write("now"));
  EXPECT_FALSE(device.writePaced("later"));
  EXPECT_EQ(device.pacedPending(), 0u);
  EXPECT_EQ(draw(device, 10), "");
}

TEST(VirtualSerialDeviceTest, ImmediateBytesGoToThePortAndPacedOnesWaitToBeDrawn) {
  VirtualSerialDevice device;
  auto sink = std::make_shared<SinkRecorder>();
  device.connect(sink);
  EXPECT_TRUE(device.write("$GP"));
  EXPECT_TRUE(device.writePaced("RMC,"));
  EXPECT_TRUE(device.writePaced("1*00"));
  EXPECT_TRUE(device.writePaced(""));  // nothing to announce
  EXPECT_EQ(sink->received(), "$GP");
  EXPECT_EQ(sink->readyCalls(), 2);
  EXPECT_EQ(device.pacedPending(), 8u);
  // Requests of 3 and then 2 bytes cross from the first paced write into the second: the queue is
  // one stream and keeps no write boundaries.
  EXPECT_EQ(draw(device, 5, 3), "RMC,1");
  EXPECT_EQ(draw(device, 10), "*00");
  EXPECT_EQ(device.pacedPending(), 0u);
}

TEST(VirtualSerialDeviceTest, UnpluggingDropsWhatWasNotDrawn) {
  VirtualSerialDevice device;
  device.connect(std::make_shared<SinkRecorder>());
  ASSERT_TRUE(device.writePaced("pending"));
  // Connecting a null sink is the unplugging; the seven queued bytes go with it.
  device.connect(nullptr);
  EXPECT_EQ(device.pacedPending(), 0u);
  EXPECT_FALSE(device.connected());
}

TEST(VirtualSerialDeviceTest, ItKeepsThePhonesWritesAndItsRate) {
  VirtualSerialDevice device(9600);
  EXPECT_EQ(device.baudRate(), 9600u);
  EXPECT_EQ(VirtualSerialDevice().baudRate(), SerialReceiver::kFollowPort);
  const std::string first = "AT\r", second = "AT+X\r";
  device.fromPort(std::as_bytes(std::span<const char>(first.data(), first.size())));
  device.fromPort(std::as_bytes(std::span<const char>(second.data(), second.size())));
  // Both writes are joined in order with nothing between them, and no sink was needed to receive
  // them.
  EXPECT_EQ(text(device.fromPhone()), "AT\rAT+X\r");
}

}  // namespace
}  // namespace kelo::hw::test
