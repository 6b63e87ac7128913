// The demo drives through the real transports, with the virtual backend
// chosen the way the program chooses it: by QORDEX_VIRTUAL_DRIVES.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "osl/host/host.h"
#include "querylib/osl_cmd.h"
#include "querylib/osl_sata.h"
#include "querylib/osl_scsi.h"

namespace {

class BuiltinDrives : public ::testing::Test {
 protected:
  // fresh_ is built before SetUp runs, which is early enough because the backend is chosen only at
  // the next host() call. The last argument replaces a value already in the environment.
  void SetUp() override { setenv("QORDEX_VIRTUAL_DRIVES", "builtin", 1); }
  QorHost::ScopedHost fresh_{nullptr};  // the next host() chooses by the environment
};

TEST_F(BuiltinDrives, AnswerInquiryAndIdentifyThroughTheTransports) {
  ASSERT_STREQ(QorHost::host().backendName(), "virtual");
  // An INQUIRY for 0x24 = 36 bytes, the size of the data buffer below.
  const uint8_t inquiry[6] = {0x12, 0, 0, 0, 0x24, 0};
  struct Expected {
    const char* id;
    const char* vendor;
    const char* productStart;
  };
  const Expected scsi[] = {
      {"PHYSICALDRIVE1", "ATA     ", "RQ45TKT"},
      {"PHYSICALDRIVE2", "MAKER   ", "RQ45PKT"},
      {"PHYSICALDRIVE3", "MAKER   ", "RQ44PHT"},
  };
  for (const Expected& e : scsi) {
    // Both the buffered and the unbuffered path must give the same answer, each on a newly opened
    // device.
    for (uint8_t buffered : {0, 1}) {
      _OSL_PDEV* dev = osl_cmd_open_device(e.id);
      ASSERT_NE(dev, nullptr) << e.id;
      uint8_t data[36] = {};
      uint8_t sense[32] = {};
      EXPECT_EQ(osl_scsi_send(dev, inquiry, 6, 1, data, 36, sense, 32, 0, 0, buffered), 0u) << e.id;
      // The vendor fills bytes 8 to 15, padded with spaces, and the product starts at byte 16.
      EXPECT_EQ(std::string(reinterpret_cast<char*>(data) + 8, 8), e.vendor) << e.id;
      EXPECT_EQ(std::string(reinterpret_cast<char*>(data) + 16, 7), e.productStart) << e.id;
      osl_cmd_close_device(dev);
    }
  }

  _OSL_PDEV* sata = osl_cmd_open_device("PHYSICALDRIVE0");
  ASSERT_NE(sata, nullptr);
  uint8_t taskfile[16] = {};
  // Byte 12 of the task file is the command, here IDENTIFY DEVICE.
  taskfile[12] = 0xEC;
  uint8_t identify[512] = {};
  uint8_t response[16] = {};
  EXPECT_EQ(osl_sata_passthru(sata, taskfile, 16, 1, identify, 512, response, 16, 0, 0), 0u);
  EXPECT_EQ(response[12], 0x50) << "status register";
  // The model starts at word 27, byte 54, with the two characters of each word swapped: these
  // bytes read RQ44THT8.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(identify) + 54, 8), "QR44HT8T") << "model, ATA byte order";
  osl_cmd_close_device(sata);
}

TEST_F(BuiltinDrives, UnknownDrivesDoNotOpen) {
  // The demo drives above are numbered 0 to 3.
  EXPECT_EQ(osl_cmd_open_device("PHYSICALDRIVE4"), nullptr);
}

}  // namespace
