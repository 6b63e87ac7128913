// The decode-log command with the FE decoder behind it: saved image files
// in, verdict, report and serial number out.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "cmdlib/cmdlib_decodelog.h"
#include "testutil/fe_image.h"
#include "testutil/status_expect.h"
#include "testutil/temp_dir.h"

using namespace QordexCmdlib;
using QorTest::FeImages;
using qortest::libCode;

namespace {

// The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
// before a command reads it.
void save(const DezozuDevlib::QorLogBuffer& image, const std::string& path) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(image.getBuffer()), std::streamsize(image.getLength()));
}

TEST(DecodeLogFe, APairOfImagesGivesTheVerdictReportAndSerial) {
  qortest::TempDir dir;
  FeImages images(FeImages::kTwoImages);
  images.signatures();
  images.serial("SNPAIR");
  images.smartTrip(0x5D, 0x10);
  images.model("RQ44 MODEL");
  DezozuDevlib::QorLogBuffer first, second;
  images.load(first, second);
  save(first, dir.path() + "/drv_0x01.bin");
  save(second, dir.path() + "/drv_0x20.bin");

  // Just the first path is handed over: the command finds drv_0x20.bin beside it by itself. The
  // report's file name, drv, has lost both the _0x01 ending and the extension.
  std::string path = dir.path() + "/drv_0x01.bin";
  DezOzuDecodeLog command(path.c_str(), "RQ44PH");
  ASSERT_EQ(libCode(command.execute()), 0);
  std::string result = command.getResult();
  // A search from position 0 backwards can match at the very start and nowhere else, so the
  // verdict must be the first line.
  EXPECT_EQ(result.rfind("Fail\n", 0), 0u);
  EXPECT_NE(result.find("File name                                          : drv\n"), std::string::npos);
  EXPECT_NE(result.find("Model Name                                         : RQ44 MODEL\n"), std::string::npos);
  std::string serial;
  command.getSerialNumber(serial);
  EXPECT_EQ(serial, "SNPAIR");
}

TEST(DecodeLogFe, AWrongSignatureIsRefusedWithNoResult) {
  qortest::TempDir dir;
  FeImages images(FeImages::kOneImage);
  // Both commands below read this same file, so the model alone makes the difference: PN52TK
  // refuses the signature with code 3 and leaves the result empty, while PN53TK decodes the image
  // and passes it.
  images.header1(0x0102030405060708ull);
  images.model("M");
  DezozuDevlib::QorLogBuffer first, none;
  images.load(first, none);
  save(first, dir.path() + "/one.bin");
  std::string path = dir.path() + "/one.bin";
  DezOzuDecodeLog pn52(path.c_str(), "PN52TK");
  EXPECT_EQ(libCode(pn52.execute()), 3);
  EXPECT_EQ(pn52.getResult(), "");
  // The PN53TK family checks no signature.
  DezOzuDecodeLog pn53(path.c_str(), "PN53TK");
  EXPECT_EQ(libCode(pn53.execute()), 0);
  EXPECT_EQ(pn53.getResult().rfind("Pass\n", 0), 0u);
}

}  // namespace
