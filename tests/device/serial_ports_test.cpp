#include "device/serial_ports.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// A device folder of its own: two adapters with stable names, one without,
// a modem, and a link left behind by an adapter pulled out.
class SerialPortListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dev_ = fs::temp_directory_path() / ("qb_ports_" + std::to_string(getpid()));
    fs::create_directories(dev_ / "serial/by-id");
    for (const char* name : {"ttyUSB0", "ttyUSB1", "ttyUSB2", "ttyACM0", "ttyS0", "tty1"})
      std::ofstream(dev_ / name).put('\n');
    fs::create_symlink("../../ttyUSB1", dev_ / "serial/by-id/usb-FTDI_FT232R_A1-if00-port0");
    fs::create_symlink("../../ttyACM0", dev_ / "serial/by-id/usb-Prolific_B2-if00");
    fs::create_symlink("../../ttyUSB9", dev_ / "serial/by-id/usb-Gone_C3-if00-port0");
  }
  void TearDown() override { fs::remove_all(dev_); }
  fs::path dev_;
};

TEST_F(SerialPortListTest, AdaptersByTheirStableNameFirstThenComPortsWithTheirDevices) {
  const std::string d = dev_.string();
  const std::vector<TSerialPortItem> items = SerialPortList(d);
  ASSERT_EQ(items.size(), 4u + 256u);
  EXPECT_EQ(items[0].Name, d + "/serial/by-id/usb-FTDI_FT232R_A1-if00-port0");
  EXPECT_EQ(items[0].Shown, items[0].Name + " (" + d + "/ttyUSB1)");
  EXPECT_EQ(items[1].Shown, d + "/serial/by-id/usb-Prolific_B2-if00 (" + d + "/ttyACM0)");
  // Adapters with a stable name are not offered twice; one without is
  // offered by its device; the link that leads nowhere is left out.
  EXPECT_EQ(items[2].Name, d + "/ttyUSB0");
  EXPECT_EQ(items[2].Shown, d + "/ttyUSB0");
  EXPECT_EQ(items[3].Name, d + "/ttyUSB2");
  EXPECT_EQ(items[4].Name, "COM1");
  EXPECT_EQ(items[4].Shown, "COM1 (/dev/ttyS0)");
  EXPECT_EQ(items.back().Shown, "COM256 (/dev/ttyS255)");
}

TEST(SerialPortList, ALineNamesThePortWithoutTheDeviceBesideIt) {
  const struct {
    const char* line;
    const char* port;
  } cases[] = {
      {"COM1 (/dev/ttyS0)", "COM1"},
      {"/dev/serial/by-id/usb-FTDI-if00-port0 (/dev/ttyUSB1)",
       "/dev/serial/by-id/usb-FTDI-if00-port0"},
      {"/dev/ttyUSB0", "/dev/ttyUSB0"},
      {"COM3", "COM3"},
      {"/dev/my port (2)", "/dev/my port (2)"},
  };
  for (const auto& c : cases) EXPECT_EQ(PortOfListLine(c.line), c.port) << c.line;
}

}  // namespace
