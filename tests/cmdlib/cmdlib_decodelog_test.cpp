// The decode-log command up to the FE decoder: which images it reads, the
// file names it accepts and the models it knows. The verdict and report
// lines belong to the FE decoder and are tested with it.
#include "cmdlib/cmdlib_decodelog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "testutil/status_expect.h"
#include "testutil/temp_dir.h"

using namespace QordexCmdlib;
using qortest::libCode;
using qortest::thrownLibCode;

namespace {

class DecodeLog : public ::testing::Test {
 protected:
  qortest::TempDir dir;
  void image(const std::string& name) {
    std::ofstream(dir.path() + "/" + name, std::ios::binary) << "0123456789abcdef";
  }
  std::string path(const std::string& name) const { return dir.path() + "/" + name; }
};

}  // namespace

TEST_F(DecodeLog, ModelTextMustMatchExactly) {
  for (const char* model : {"RQ43PHT", "rq43ph", "RQ43P", ""}) {
    EXPECT_EQ(thrownLibCode([&] { DezOzuDecodeLog("x.bin", model); }), 35) << model;
    EXPECT_NE(QorDexGenCmd::getLastError().find("(model)"), std::string::npos);
  }
  for (const char* model : {"RQ43PH", "RQ44PH", "PN52TK", "RQ41PH", "PN53TK"})
    EXPECT_EQ(thrownLibCode([&] { DezOzuDecodeLog("x.bin", model); }), -1) << model;
}

TEST_F(DecodeLog, PairedImagesAreReadTogether) {
  image("drv_0x01.bin");
  // Without its partner the pair cannot be read.
  DezOzuDecodeLog alone(path("drv_0x01.bin").c_str(), "RQ43PH");
  EXPECT_EQ(libCode(alone.execute()), 59);

  image("drv_0x20.bin");
  DezOzuDecodeLog pair(path("drv_0x01.bin").c_str(), "RQ44PH");
  qor_status_t status = pair.execute();  // the FE decoder's answer from here on
  EXPECT_NE(libCode(status), 59);
  EXPECT_NE(libCode(status), 1);
  // A family with one image does not look for a partner.
  image("x.bin");
  DezOzuDecodeLog single(path("x.bin").c_str(), "PN52TK");
  status = single.execute();
  EXPECT_NE(libCode(status), 59);
  EXPECT_NE(libCode(status), 1);
}

TEST_F(DecodeLog, ImagesAreReadBeforeTheFileNameIsChecked) {
  DezOzuDecodeLog missing(path("x.dat").c_str(), "PN52TK");
  EXPECT_EQ(libCode(missing.execute()), 59);
  image("x.dat");
  DezOzuDecodeLog dat(path("x.dat").c_str(), "PN52TK");
  EXPECT_EQ(libCode(dat.execute()), 1);
  std::ofstream(path("empty.bin")).close();
  DezOzuDecodeLog empty(path("empty.bin").c_str(), "PN53TK");
  EXPECT_EQ(libCode(empty.execute()), 59);
  DezOzuDecodeLog longName((dir.path() + "/" + std::string(300, 'a') + ".bin").c_str(), "PN53TK");
  EXPECT_EQ(qor_status_code(longName.execute()), 6);  // the path split's own status
}

// The command keeps its own copy of the path: the caller's text may change
// or die before execute.
TEST_F(DecodeLog, KeepsACopyOfThePath) {
  image("y.dat");
  char text[512];
  std::snprintf(text, sizeof text, "%s", path("y.dat").c_str());
  DezOzuDecodeLog command(text, "RQ41PH");
  std::memset(text, 'z', sizeof text - 1);
  EXPECT_EQ(libCode(command.execute()), 1);  // y.dat was read
  std::string serial = "unchanged";
  command.getSerialNumber(serial);
  EXPECT_EQ(serial, "unchanged");
  EXPECT_EQ(command.getResult(), "");
}
