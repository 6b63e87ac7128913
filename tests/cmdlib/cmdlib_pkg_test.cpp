// Firmware package files: the header bytes a package gets, the checks that
// tell a package from a plain or damaged file, the dates a package accepts,
// the names derived for packages and images, and packing and unpacking.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cmdlib/cmdlib_pkg.h"
#include "testutil/status_expect.h"
#include "testutil/temp_dir.h"

using namespace QordexCmdlib;
using qortest::endsWith;
using qortest::libCode;
using qortest::thrownLibCode;
using Bytes = std::vector<unsigned char>;

namespace {

// The temporary stream is destroyed at the end of the statement, which flushes and closes the
// file, so a command may open it right after the call. An existing file is replaced.
void writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A file that cannot be opened gives an empty vector, which the size and content checks then
// report.
Bytes readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void touch(const std::string& path) { writeFile(path, {1}); }

// Neighbouring bytes differ, so a lost or shifted byte shows in a comparison. The values wrap at
// 256: index 36 gives 255 and index 37 gives 262 - 256 = 6.
Bytes image(size_t size) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 7 + 3);
  return bytes;
}

// Files this process writes stop growing at limit bytes for the object's
// lifetime: a write past it fails (EFBIG) instead of raising SIGXFSZ.
class FileSizeLimit {
 public:
  // The signal is ignored before the limit drops, because the default action of SIGXFSZ ends the
  // process. Both settings hold for the whole process, so keep the object's scope small.
  explicit FileSizeLimit(rlim_t limit) : previousHandler_(std::signal(SIGXFSZ, SIG_IGN)) {
    getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit lowered = previous_;
    // Only the soft limit is lowered. A process without privileges cannot raise its hard limit
    // again, and the destructor could not restore it.
    lowered.rlim_cur = limit;
    setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~FileSizeLimit() {
    // Undone in reverse order: the limit goes back up while the signal is still ignored.
    setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousHandler_);
  }

 private:
  rlimit previous_{};
  void (*previousHandler_)(int);
};

class Packages : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return dir.path() + "/" + name; }
  // Packs image bytes as name, with the given header fields.
  std::string pack(const Bytes& bytes, std::string date = "29022024") {
    // Every call rewrites img.bin and pack.pkg, so a test that needs an earlier package must have
    // read it before packing again.
    writeFile(path("img.bin"), bytes);
    // The bare name and the empty output folder put the package beside the image.
    QorDexPkg pkg("pack.pkg", path("img.bin"), "FW12", QOR_POST_CMD_POWER_CYCLE, true, "RQ44THT800", date,
                  "user-data-long", "");
    EXPECT_EQ(pkg.execute(), 0u);
    return pkg.getPkgFilePath();
  }
  qortest::TempDir dir;
};

}  // namespace

TEST_F(Packages, HeaderBytesAndParsedFields) {
  Bytes fw = image(1000);
  std::string file = pack(fw);
  EXPECT_EQ(file, path("pack.pkg"));
  Bytes bytes = readBytes(file);
  ASSERT_EQ(bytes.size(), 128u + fw.size());
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "#VORLANE");
  // The header size is stored high byte first: 0x0080 is 128, the offset at which the image
  // starts.
  EXPECT_EQ(bytes[8], 0x00);
  EXPECT_EQ(bytes[9], 0x80);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&bytes[10])), "RQ44THT800");
  // The shift binds before the or: 3 << 3 is 0x18, and with the data-loss bit 0x80 the byte is
  // 0x98.
  EXPECT_EQ(bytes[58], 0x80 | 3 << 3);  // data loss, power cycle
  EXPECT_EQ(bytes[59], 0);
  // Day and month take one byte each and the year two, high byte first: 0x07E8 is 2024.
  EXPECT_EQ((Bytes{bytes[60], bytes[61], bytes[62], bytes[63]}), (Bytes{29, 2, 0x07, 0xE8}));
  // User data is cut to 8 bytes without an error, unlike a firmware version of 9 characters, which
  // the constructor refuses.
  EXPECT_EQ(std::string(bytes.begin() + 64, bytes.begin() + 72), "user-dat");
  EXPECT_EQ((Bytes{bytes[72], bytes[73], bytes[74], bytes[75]}), (Bytes{0, 0, 0x03, 0xE8}));
  // The checksum is the low byte of the sum of bytes 0 to 123. It lies just behind the range it
  // covers, so it never counts itself.
  unsigned sum = 0;
  for (int i = 0; i < 124; ++i) sum += bytes[i];
  EXPECT_EQ(bytes[124], uint8_t(sum));
  EXPECT_TRUE(std::equal(fw.begin(), fw.end(), bytes.begin() + 128));

  QorDexPkgInfo info(file);
  ASSERT_EQ(info.isValidPkg(), 0u);
  _QorFwPkgHeader header = info.getPkgHeader();
  EXPECT_EQ(header.signature, "#VORLANE");
  EXPECT_EQ(header.modelNumber, "RQ44THT800");
  EXPECT_EQ(header.firmwareVersion, "FW12");
  EXPECT_EQ(header.updateAction, QOR_POST_CMD_POWER_CYCLE);
  EXPECT_TRUE(header.dataLoss);
  EXPECT_EQ(header.packageDate, "29022024");
  EXPECT_EQ(header.userData, "user-dat");
  EXPECT_EQ(header.headerSize, 128u);
  EXPECT_EQ(header.firmwareSize, 1000u);
  EXPECT_EQ(header.checksum, bytes[124]);
}

TEST_F(Packages, VerificationTellsPlainDamagedAndValidFiles) {
  const Bytes good = readBytes(pack(image(300)));
  struct Case {
    const char* name;
    void (*damage)(Bytes&);
    int code;
  };
  // Code 61 means no package at all: the marker is wrong or nothing follows the header. Code 62
  // means a package that does not add up, by its length, header size or checksum. The changed
  // image byte passes because the checksum covers the header only.
  const Case cases[] = {
      {"valid", [](Bytes&) {}, 0},
      {"header only", [](Bytes& b) { b.resize(128); }, 61},
      {"shorter than a header", [](Bytes& b) { b.resize(100); }, 59},
      {"last byte cut", [](Bytes& b) { b.pop_back(); }, 62},
      {"extra byte", [](Bytes& b) { b.push_back(0); }, 62},
      {"marker changed", [](Bytes& b) { b[3] ^= 1; }, 61},
      {"header size changed", [](Bytes& b) { b[9] = 0x81; }, 62},
      {"model changed", [](Bytes& b) { b[12] ^= 0x20; }, 62},
      {"user data changed", [](Bytes& b) { b[70] ^= 1; }, 62},
      {"checksum changed", [](Bytes& b) { b[124] ^= 1; }, 62},
      {"image byte changed", [](Bytes& b) { b[200] ^= 1; }, 0},
  };
  for (const Case& c : cases) {
    // Each row damages a fresh copy, so the damage does not add up from row to row.
    Bytes bytes = good;
    c.damage(bytes);
    writeFile(path("case.pkg"), bytes);
    QorDexPkgInfo info(path("case.pkg"));
    EXPECT_EQ(libCode(info.isValidPkg()), c.code) << c.name;
    EXPECT_EQ(libCode(info.execute()), c.code) << c.name;
  }
}

TEST_F(Packages, HeaderFromMemory) {
  Bytes bytes = readBytes(pack(image(64)));
  // Only the header is handed over. It announces 64 image bytes that are not in the buffer, and it
  // is still valid.
  QorDexPkgInfo info(bytes.data(), 128);
  EXPECT_EQ(info.isValidPkg(), 0u);  // no file length to compare
  EXPECT_EQ(info.getPkgHeader().firmwareSize, 64u);
  bytes[124] ^= 1;
  QorDexPkgInfo damaged(bytes.data(), uint32_t(bytes.size()));
  EXPECT_EQ(libCode(damaged.execute()), 62);

  // One byte less than a header is refused in the constructor, as are an empty path, a missing
  // file and a folder; damaged content is reported later by execute.
  EXPECT_EQ(thrownLibCode([&] { QorDexPkgInfo(bytes.data(), 127); }), 6);
  EXPECT_TRUE(endsWith(QorDexGenCmd::getLastError(), "Invalid buffer length (packge-header)"));
  EXPECT_EQ(thrownLibCode([] { QorDexPkgInfo(""); }), 30);
  EXPECT_TRUE(endsWith(QorDexGenCmd::getLastError(), "Missing parameter (package_path)"));
  EXPECT_EQ(thrownLibCode([&] { QorDexPkgInfo(path("none.pkg")); }), 16);
  EXPECT_EQ(thrownLibCode([&] { QorDexPkgInfo(dir.path()); }), 16);
}

TEST_F(Packages, ConstructionChecksArguments) {
  writeFile(path("img.bin"), image(16));
  const std::string img = path("img.bin");
  struct Case {
    const char* name;
    std::string pkgFile, image, version, model, date, outDir;
    int code;
    const char* context;
  };
  // A code of -1 marks arguments the constructor accepts. 2000 is a leap year because 400 divides
  // it, while 1900 is divisible by 100 only. A package name may not carry a folder, though "./"
  // passes.
  const Case cases[] = {
      {"leap day 2024", "", img, "V1", "M", "29022024", "", -1, ""},
      {"leap day 2000", "", img, "V1", "M", "29022000", "", -1, ""},
      {"no date", "", img, "V1", "M", "", "", -1, ""},
      {"29 Feb 2023", "", img, "V1", "M", "29022023", "", 78, "package_date"},
      {"29 Feb 1900", "", img, "V1", "M", "29021900", "", 78, "package_date"},
      {"31 Apr 2024", "", img, "V1", "M", "31042024", "", 78, "package_date"},
      {"day 00", "", img, "V1", "M", "00012024", "", 78, "package_date"},
      {"month 13", "", img, "V1", "M", "01132024", "", 78, "package_date"},
      {"year 1899", "", img, "V1", "M", "01011899", "", 78, "package_date"},
      {"letters", "", img, "V1", "M", "0101202A", "", 78, "package_date"},
      {"seven digits", "", img, "V1", "M", "0101202", "", 78, "package_date"},
      {"version of 9", "", img, "123456789", "M", "", "", 35, "firmware_version"},
      {"model of 41", "", img, "V1", std::string(41, 'M'), "", "", 35, "model_number"},
      {"missing image", "", path("none.bin"), "V1", "M", "", "", 16, "firmware_image_path"},
      {"image is a folder", "", dir.path(), "V1", "M", "", "", 16, "firmware_image_path"},
      {"package with a folder", "sub/p.pkg", img, "V1", "M", "", "", 25, "pkg_out_file"},
      {"package in dot", "./p.pkg", img, "V1", "M", "", "", -1, ""},
      {"out dir is a file", "", img, "V1", "M", "", img, 57, "pkg_out_dir"},
  };
  for (const Case& c : cases) {
    // The object is built and dropped without execute, so each refusal here comes from the
    // constructor alone.
    int code = thrownLibCode([&] {
      QorDexPkg(c.pkgFile, c.image, c.version, QOR_POST_CMD_NONE, false, c.model, c.date, "", c.outDir);
    });
    EXPECT_EQ(code, c.code) << c.name;
    if (c.code > 0) {
      EXPECT_TRUE(endsWith(QorDexGenCmd::getLastError(), std::string(" (") + c.context + ")")) << c.name;
    }
  }
}

TEST_F(Packages, DerivedNames) {
  std::filesystem::create_directory(path("fw"));
  std::string out;
  // The "-fw" ending goes; a name already there gets "-pkg", then numbers.
  ASSERT_EQ(QorDexFwPkg::makePkgFileName(path("fw/A1B2-fw.bin"), out, ""), 0u);
  EXPECT_EQ(out, path("fw/A1B2.bin"));
  // The file must exist for the next call to step on to another name. The three calls build on
  // each other and cannot be reordered.
  touch(out);
  ASSERT_EQ(QorDexFwPkg::makePkgFileName(path("fw/A1B2-fw.bin"), out, ""), 0u);
  EXPECT_EQ(out, path("fw/A1B2-pkg.bin"));
  touch(out);
  ASSERT_EQ(QorDexFwPkg::makePkgFileName(path("fw/A1B2-fw.bin"), out, ""), 0u);
  EXPECT_EQ(out, path("fw/A1B2-pkg1.bin"));

  struct Case {
    const char* source;
    bool package;
    const char* expected;
  };
  // A number after the ending counts only up to 65535 and without leading zeros; otherwise the
  // ending stays and "-pkg" is added. Only the last dot starts the extension, so "a.b-pkg.tar"
  // does not end in "-pkg" and gets "-fw". The derived files are not created, which is why two
  // rows can both expect img.bin.
  const Case cases[] = {
      {"img-FW12.bin", true, "img.bin"},              // any case, a number as %u writes it
      {"img-fw012.bin", true, "img-fw012-pkg.bin"},   // not as %u writes it
      {"img-fw65535.bin", true, "img.bin"},
      {"img-fw65536.bin", true, "img-fw65536-pkg.bin"},
      {"img-fwx.bin", true, "img-fwx-pkg.bin"},
      {"noext", true, "noext-pkg"},
      {"A1B2.bin", false, "A1B2-fw.bin"},
      {"A1B2-PKG3.bin", false, "A1B2.bin"},
      {"a.b-pkg.tar.gz", false, "a.b-pkg.tar-fw.gz"},
  };
  for (const Case& c : cases) {
    std::string name;
    qor_status_t status = c.package ? QorDexFwPkg::makePkgFileName(path(c.source), name, "")
                                    : QorDexFwPkg::makeImgFileName(path(c.source), name, "");
    EXPECT_EQ(status, 0u) << c.source;
    EXPECT_EQ(name, path(c.expected)) << c.source;
  }

  // Beside a bare name means the current folder; an output folder wins.
  ASSERT_EQ(QorDexFwPkg::makeImgFileName("A1B2.bin", out, ""), 0u);
  EXPECT_EQ(out, "./A1B2-fw.bin");
  ASSERT_EQ(QorDexFwPkg::makeImgFileName(path("fw/A1B2.bin"), out, "/elsewhere"), 0u);
  // The test does not create this folder: the name is only put together here.
  EXPECT_EQ(out, "/elsewhere/A1B2-fw.bin");

  EXPECT_EQ(libCode(QorDexFwPkg::makePkgFileName("", out, "")), 35);
  // A name too long for the work areas is refused, not cut.
  EXPECT_NE(QorDexFwPkg::makePkgFileName(path(std::string(300, 'n') + ".bin"), out, ""), 0u);
  EXPECT_NE(QorDexFwPkg::makePkgFileName(path("n." + std::string(40, 'e')), out, ""), 0u);
}

TEST_F(Packages, UnpackGivesTheImageBack) {
  Bytes fw = image(20000);  // more than one copy piece
  std::string file = pack(fw);
  QorDexUnPkg unpack("", file, "");
  ASSERT_EQ(unpack.execute(), 0u);
  // The extension of the package is kept and "-fw" goes before it, so the result replaces neither
  // the package nor img.bin.
  EXPECT_EQ(unpack.getImgFilePath(), path("pack-fw.pkg"));
  EXPECT_EQ(readBytes(unpack.getImgFilePath()), fw);

  std::filesystem::create_directory(path("out"));
  QorDexUnPkg named("fw.bin", file, path("out"));
  ASSERT_EQ(named.execute(), 0u);
  EXPECT_EQ(readBytes(path("out/fw.bin")), fw);

  // A plain file is no package: nothing is written.
  writeFile(path("plain.bin"), image(500));
  // The constructor accepts a plain file; the marker is checked in execute, before any output is
  // made.
  QorDexUnPkg plain("plain-out.bin", path("plain.bin"), "");
  EXPECT_EQ(libCode(plain.execute()), 61);
  EXPECT_FALSE(std::filesystem::exists(path("plain-out.bin")));

  // A copy that fails part-way leaves no partial image behind.
  {
    QorDexUnPkg cut("cut.bin", file, "");
    // 4096 is less than the 20000 image bytes, so the copy starts and then fails. The inner block
    // lifts the limit again before the test goes on.
    FileSizeLimit limit(4096);
    EXPECT_EQ(libCode(cut.execute()), 60);
  }
  EXPECT_FALSE(std::filesystem::exists(path("cut.bin")));

  EXPECT_EQ(thrownLibCode([&] { QorDexUnPkg("sub/x.bin", file, ""); }), 25);
  EXPECT_TRUE(endsWith(QorDexGenCmd::getLastError(), "Invalid argument (img_out_file)"));
  EXPECT_EQ(thrownLibCode([&] { QorDexUnPkg("", "", ""); }), 30);
  EXPECT_EQ(thrownLibCode([&] { QorDexUnPkg("", file, file); }), 57);
}

TEST_F(Packages, DerivedPackageNameAndFailedPackRemovesThePackage) {
  writeFile(path("A1B2-fw.bin"), image(40));
  {
    QorDexPkg pkg("", path("A1B2-fw.bin"), "V", QOR_POST_CMD_NONE, false, "", "", "", "");
    ASSERT_EQ(pkg.execute(), 0u);
    // The name comes from the image: "-fw" is dropped, and as A1B2.bin does not exist yet, no
    // "-pkg" is needed.
    EXPECT_EQ(pkg.getPkgFilePath(), path("A1B2.bin"));
    EXPECT_EQ(pkg.getImgFilePath(), path("A1B2-fw.bin"));
    QorDexPkgInfo info(pkg.getPkgFilePath());
    EXPECT_EQ(info.execute(), 0u);
    EXPECT_EQ(info.getPkgHeader().packageDate, "");
    // A package without a date has 0 as its day byte and reads back as an empty date.
    EXPECT_EQ(readBytes(pkg.getPkgFilePath())[60], 0);
  }
  // The image turns unreadable after the checks: the copy fails and the
  // partial package is deleted.
  writeFile(path("gone.bin"), image(40));
  // The constructor must see a readable file, so the swap comes after it. A folder in its place
  // cannot be read as a file even by root, which makes execute fail in any environment.
  QorDexPkg pkg("gone.pkg", path("gone.bin"), "V", QOR_POST_CMD_NONE, false, "", "", "", "");
  std::filesystem::remove(path("gone.bin"));
  std::filesystem::create_directory(path("gone.bin"));
  EXPECT_NE(pkg.execute(), 0u);
  EXPECT_FALSE(std::filesystem::exists(path("gone.pkg")));
}

// The header holds the image length in 32 bits: an image of 4 GiB or more
// has no package, whether it was that large at construction or grew after.
TEST_F(Packages, ImagesAbove4GiBAreRefused) {
  const std::string img = path("huge.bin");
  writeFile(img, image(16));
  // 0x100000000 is one more than 32 bits can hold; its low 32 bits are 0, so a cut length would
  // describe an empty image.
  std::filesystem::resize_file(img, 0x100000000ull);  // sparse: nothing is written
  EXPECT_EQ(thrownLibCode([&] { QorDexPkg("huge.pkg", img, "V", QOR_POST_CMD_NONE, false, "", "", "", ""); }), 4);
  EXPECT_TRUE(endsWith(QorDexGenCmd::getLastError(), "(firmware_image_path)"));

  // 0xFFFFFFFF is the largest length the header can hold, and the constructor accepts it. One more
  // byte after that shows that execute checks the size again and does not rely on the earlier one.
  std::filesystem::resize_file(img, 0xFFFFFFFFull);
  QorDexPkg pkg("huge.pkg", img, "V", QOR_POST_CMD_NONE, false, "", "", "", "");
  std::filesystem::resize_file(img, 0x100000000ull);
  EXPECT_EQ(libCode(pkg.execute()), 4);
  EXPECT_FALSE(std::filesystem::exists(path("huge.pkg")));
}
