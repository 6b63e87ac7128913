// Firmware package files: a firmware image behind a fixed 128-byte header
// that names the drive model, the firmware version, what the host must do
// after the download, whether data may be lost, a release date, eight bytes
// of user data, the image length and a checksum. The classes build, check,
// show and unpack such files; none of them opens a drive.
#pragma once

#include <cstdint>
#include <string>

#include "cmdlib/cmdlib_gencmd.h"
#include "devlib/qorlib_buffer.h"
#include "devlib/qorlib_layout.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace QordexCmdlib {

// The header, big-endian. Text fields are ASCII padded with zero bytes and
// not terminated when full. The release date is day << 24 | month << 16 |
// year, all zero when the package has no date.
inline constexpr DezozuDevlib::QorFieldSpec kQorFwPkgHeaderFields[] = {
    {"Marker", 0, 8, DezozuDevlib::kQorAscii},
    {"Header Size", 8, 2},
    {"Model Number", 10, 40, DezozuDevlib::kQorAscii},
    {"Firmware Version", 50, 8, DezozuDevlib::kQorAscii},
    {"Data Loss", 58, 1, DezozuDevlib::qorBit(7)},
    {"Update Action", 58, 1, DezozuDevlib::qorBits(3, 6)},
    {"Release Date", 60, 4},
    {"User Data", 64, 8, DezozuDevlib::kQorAscii},
    {"Firmware Size", 72, 4},
    {"Checksum", 124, 1},
};
inline constexpr unsigned kQorFwPkgHeaderSize = 128;
static_assert(DezozuDevlib::qorLayoutValid(kQorFwPkgHeaderFields));
static_assert(DezozuDevlib::qorLayoutSize(kQorFwPkgHeaderFields) <= kQorFwPkgHeaderSize);

// A parsed header.
struct _QorFwPkgHeader {
  std::string signature;
  std::string modelNumber;
  std::string firmwareVersion;
  _QorPostCmdAction updateAction = QOR_POST_CMD_NONE;
  bool dataLoss = false;
  std::string packageDate;  // "DDMMYYYY", empty when the package has none
  std::string userData;
  uint16_t headerSize = 0;
  uint32_t firmwareSize = 0;
  uint8_t checksum = 0;
};

class QorDexFwPkg : public QorDexGenCmd {
 public:
  // Numbered candidates tried for a new file name (counters 0-65535).
  static constexpr unsigned s_MaxSuffixCounter = 65536;
  enum DestFileType : uint32_t { IMAGE_FILE = 0, PACKAGE_FILE = 1 };

  // A package file to be read.
  explicit QorDexFwPkg(std::string pkgPath);
  // Header bytes in memory: at least 128 (code 6, context "packge-header").
  QorDexFwPkg(const uint8_t* header, uint32_t length);
  ~QorDexFwPkg() override;

  // Reads and checks the header: code 2 without a path or header bytes.
  qor_status_t isValidPkg();
  _QorFwPkgHeader getPkgHeader() const { return m_header; }
  std::string getPkgFilePath() const { return m_pkgPath; }
  static std::string getPackageSignature();

  // A free file name for the package of an image (the image's "-fw" ending
  // dropped, else "-pkg" added, then numbered), and for the image of a
  // package. The name lies in outDir, else beside the source, else in ".".
  static qor_status_t makePkgFileName(std::string imagePath, std::string& pkgPath, std::string outDir);
  static qor_status_t makeImgFileName(std::string pkgPath, std::string& imagePath, std::string outDir);

 protected:
  // The first 128 bytes of the package file into the header buffer.
  qor_status_t readPkgHeader();
  // Parses and checks the header: 61 for something that is not a package,
  // 62 for a damaged one.
  qor_status_t verify();
  // The header of the fields held, checksum included.
  void createBuffer();
  void parseBuffer();
  uint8_t checksum() const;
  // Date value and "DDMMYYYY" text, one from the other.
  static std::string headerDate(uint32_t value);
  static uint32_t bufferDate(const std::string& text);

  DezozuDevlib::QorBuffer m_buffer;
  _QorFwPkgHeader m_header;
  std::string m_pkgPath;
  bool m_fromBuffer = false;

 private:
  void resetHeader();
  static qor_status_t makeDestFileName(DestFileType type, std::string source, std::string& out, std::string outDir);
};

// Builds a package from an image file. Construction checks every argument
// (see the status codes below); execute writes the file, deleting it again
// when anything fails.
class QorDexPkg : public QorDexFwPkg {
 public:
  // pkgFile: a bare file name, or empty for a derived one. packageDate:
  // "DDMMYYYY" or empty. userData: its first 8 characters are kept.
  QorDexPkg(std::string pkgFile, std::string imagePath, std::string firmwareVersion, _QorPostCmdAction updateAction,
            bool dataLoss, std::string modelNumber, std::string packageDate, std::string userData,
            std::string outDir);
  qor_status_t execute() override;
  std::string getImgFilePath() const { return m_imagePath; }

  // A valid "DDMMYYYY" date from 1900 to 9999.
  static bool isValidDate(const std::string& text);

 private:
  std::string m_imagePath;
  std::string m_outDir;
};

// Writes the image part of a package to an image file.
class QorDexUnPkg : public QorDexFwPkg {
 public:
  // imageFile: a bare file name, or empty for a derived one.
  QorDexUnPkg(std::string imageFile, std::string pkgPath, std::string outDir);
  qor_status_t execute() override;
  std::string getImgFilePath() const { return m_imagePath; }

 private:
  std::string m_imagePath;
  std::string m_outDir;
};

// Reads and checks a package header for showing it.
class QorDexPkgInfo : public QorDexFwPkg {
 public:
  explicit QorDexPkgInfo(std::string pkgPath);
  QorDexPkgInfo(const uint8_t* header, uint32_t length);
  qor_status_t execute() override;
};

}  // namespace QordexCmdlib

QORDEX_API_END
