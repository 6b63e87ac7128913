// Building a package file from an image, writing the image of a package
// back out, and reading a package header for showing it.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "cmdlib/cmdlib_codes.h"
#include "cmdlib/cmdlib_pkg.h"
#include "devlib/qorlib_guard.h"
#include "osl/osl_file.h"
#include "osl/osl_path.h"

#define QOR_STATUS_UNIT "cmdlib_pkg"

namespace QordexCmdlib {

namespace {

constexpr size_t kCopyPiece = 8192;
constexpr size_t kMaxVersion = 8;
constexpr size_t kMaxModel = 40;
constexpr size_t kMaxUserData = 8;
constexpr unsigned kPathArea = 1024;

// Both streams closed when the copy ends, whatever happened. A target that
// was opened (created or truncated) and not marked complete is removed: a
// partial package or image must not be taken for a whole one, and a file
// that was never opened is not touched.
struct FilePair {
  FILE* in = nullptr;
  FILE* out = nullptr;
  std::string source;
  std::string target;
  bool complete = false;
  ~FilePair() {
    if (in != nullptr) osl_file_close(in);
    if (out == nullptr) return;
    osl_file_close(out);
    if (!complete) osl_file_remove(target.c_str());
  }
};

// Opens source for reading and target for writing (created or truncated):
// code 16 when either does not open (osl_file_open reports which).
qor_status_t openPair(const std::string& source, const std::string& target, FilePair& files) {
  files.in = osl_file_open(source.c_str(), OSL_FILE_READ_BINARY);
  if (files.in == nullptr) return QOR_LIB_STATUS(kCmdFileOpenFailed);
  files.source = source;
  files.out = osl_file_open(target.c_str(), OSL_FILE_WRITE_UPDATE_BINARY);
  if (files.out == nullptr) return QOR_LIB_STATUS(kCmdFileOpenFailed);
  files.target = target;
  return 0;
}

// 0 for a folder a file can be written to, else 57 (no folder) or 58 (not
// writable) with the folder and the reason noted for the report.
qor_status_t checkOutFolder(const std::string& folder) {
  if (osl_file_is_dir(folder.c_str()) != 0) {
    osl_file_note_missing(folder.c_str(), true);
    return QOR_LIB_STATUS(kCmdNotADirectory);
  }
  if (osl_file_is_writable(folder.c_str()) != 0) {
    osl_file_note_failure(folder.c_str(), errno);
    return QOR_LIB_STATUS(kCmdNotWritable);
  }
  return 0;
}

// 59 for a short read of the source, 60 for a short write or a failed flush
// of the target, with the file and the reason noted for the report.
qor_status_t readFailed(const FilePair& files) {
  osl_file_note_stream_failure(files.source.c_str(), files.in);
  return QOR_LIB_STATUS(kCmdFileReadFailed);
}

qor_status_t writeFailed(const FilePair& files) {
  osl_file_note_stream_failure(files.target.c_str(), files.out);
  return QOR_LIB_STATUS(kCmdFileWriteFailed);
}

// Copies count bytes in pieces, then flushes the target.
qor_status_t copyBytes(const FilePair& files, uint64_t count) {
  std::vector<unsigned char> piece(kCopyPiece);
  while (count > 0) {
    size_t want = size_t(std::min<uint64_t>(count, kCopyPiece));
    if (osl_file_read(piece.data(), 1, want, files.in) != want) return readFailed(files);
    if (osl_file_write(piece.data(), 1, want, files.out) != want) return writeFailed(files);
    count -= want;
  }
  return osl_file_flush(files.out) == 0 ? 0 : writeFailed(files);
}

// What execute's body throws becomes its status: a status word as thrown,
// running out of memory code 8, anything else code 1.
template <class Body>
qor_status_t guarded(Body&& body) {
  return qorlib_guarded(std::forward<Body>(body), [](QorGuardFailure failure) {
    return QOR_LIB_STATUS(failure == QorGuardFailure::OutOfMemory ? kCmdOutOfMemory : kCmdFailed);
  });
}

// The directory part of path: empty for a bare name.
std::string directoryOf(const std::string& path) {
  char directory[kPathArea] = {}, name[kPathArea] = {};
  if (osl_file_split_path(path.c_str(), directory, sizeof directory, name, sizeof name) != 0) return path;
  return directory;
}

std::string joined(const std::string& directory, const std::string& name) {
  char path[2 * kPathArea] = {};
  if (osl_file_join_path(directory.c_str(), name.c_str(), path, sizeof path) != 0) return "";
  return path;
}

bool isLeapYear(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

bool QorDexPkg::isValidDate(const std::string& text) {
  if (text.size() != 8) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  unsigned day = unsigned(std::stoul(text.substr(0, 2)));
  unsigned month = unsigned(std::stoul(text.substr(2, 2)));
  unsigned year = unsigned(std::stoul(text.substr(4, 4)));
  if (day < 1 || day > 31 || month < 1 || month > 12 || year < 1900) return false;
  if (month == 2) return day <= (isLeapYear(year) ? 29u : 28u);
  if (month == 4 || month == 6 || month == 9 || month == 11) return day <= 30;
  return true;
}

QorDexPkg::QorDexPkg(std::string pkgFile, std::string imagePath, std::string firmwareVersion,
                     _QorPostCmdAction updateAction, bool dataLoss, std::string modelNumber, std::string packageDate,
                     std::string userData, std::string outDir)
    : QorDexFwPkg(std::move(pkgFile)), m_imagePath(std::move(imagePath)), m_outDir(std::move(outDir)) {
  uint64_t size = 0;
  if (osl_file_is_file(m_imagePath.c_str()) != 0 || osl_file_get_size(m_imagePath.c_str(), &size) != 0)
    raiseException(QOR_LIB_STATUS(kCmdFileOpenFailed), "firmware_image_path");
  // The header holds 32 bits of length; a larger image has no package.
  if (size > UINT32_MAX) raiseException(QOR_LIB_STATUS(kCmdInvalidImageSize), "firmware_image_path");
  m_header.firmwareSize = uint32_t(size);
  if (firmwareVersion.size() > kMaxVersion) raiseException(QOR_LIB_STATUS(kCmdInvalidValue), "firmware_version");
  if (modelNumber.size() > kMaxModel) raiseException(QOR_LIB_STATUS(kCmdInvalidValue), "model_number");
  m_header.firmwareVersion = std::move(firmwareVersion);
  m_header.modelNumber = std::move(modelNumber);
  m_header.userData = userData.substr(0, kMaxUserData);
  if (!packageDate.empty() && !isValidDate(packageDate))
    raiseException(QOR_LIB_STATUS(kCmdInvalidDate), "package_date");
  m_header.packageDate = std::move(packageDate);

  const std::string fileName = m_pkgPath;
  if (!fileName.empty()) {
    std::string directory = directoryOf(fileName);
    if (!directory.empty() && directory != ".") raiseException(QOR_LIB_STATUS(kCmdInvalidArgument), "pkg_out_file");
    if (m_outDir.empty()) {
      m_outDir = directoryOf(m_imagePath);
      if (m_outDir.empty()) m_outDir.assign(1, '.');
    }
  }
  if (!m_outDir.empty()) {
    if (qor_status_t refused = checkOutFolder(m_outDir)) raiseException(refused, "pkg_out_dir");
    if (!fileName.empty()) {
      m_pkgPath = joined(m_outDir, std::string(osl_file_base_name(fileName)));
      if (m_pkgPath.empty()) raiseException(QOR_LIB_STATUS(kCmdOutOfMemory), "pkg_out_file");
    }
  }
  m_header.updateAction = updateAction;
  m_header.dataLoss = dataLoss;
}

qor_status_t QorDexPkg::execute() {
  return guarded([&]() -> qor_status_t {
    if (m_pkgPath.empty())
      if (qor_status_t status = makePkgFileName(m_imagePath, m_pkgPath, m_outDir)) return status;
    // The header is built from the image as it is now, so that its length
    // field and the bytes copied behind it agree.
    uint64_t size = 0;
    if (osl_file_get_size(m_imagePath.c_str(), &size) != 0) return QOR_LIB_STATUS(kCmdFileOpenFailed);
    if (size > UINT32_MAX) return QOR_LIB_STATUS(kCmdInvalidImageSize);
    m_header.firmwareSize = uint32_t(size);
    createBuffer();
    FilePair files;
    qor_status_t result = openPair(m_imagePath, m_pkgPath, files);
    if (result == 0 && osl_file_write(m_buffer.getBuffer(), 1, kQorFwPkgHeaderSize, files.out) != kQorFwPkgHeaderSize)
      result = writeFailed(files);
    if (result == 0) result = copyBytes(files, size);
    files.complete = result == 0;
    return result;
  });
}

QorDexUnPkg::QorDexUnPkg(std::string imageFile, std::string pkgPath, std::string outDir)
    : QorDexFwPkg(std::move(pkgPath)), m_imagePath(std::move(imageFile)), m_outDir(std::move(outDir)) {
  if (m_pkgPath.empty()) raiseException(QOR_LIB_STATUS(kCmdMissingParameter), "package_path");
  if (osl_file_is_file(m_pkgPath.c_str()) != 0) raiseException(QOR_LIB_STATUS(kCmdFileOpenFailed), "package_path");
  const std::string fileName = m_imagePath;
  if (!fileName.empty()) {
    std::string directory = directoryOf(fileName);
    if (!directory.empty() && directory != ".") raiseException(QOR_LIB_STATUS(kCmdInvalidArgument), "img_out_file");
    if (m_outDir.empty()) {
      m_outDir = directoryOf(m_pkgPath);
      if (m_outDir.empty()) m_outDir.assign(1, '.');
    }
  }
  if (!m_outDir.empty()) {
    if (qor_status_t refused = checkOutFolder(m_outDir)) raiseException(refused, "img_out_dir");
    if (!fileName.empty()) {
      m_imagePath = joined(m_outDir, std::string(osl_file_base_name(fileName)));
      if (m_imagePath.empty()) raiseException(QOR_LIB_STATUS(kCmdOutOfMemory), "img_out_file");
    }
  }
}

qor_status_t QorDexUnPkg::execute() {
  return guarded([&]() -> qor_status_t {
    if (m_imagePath.empty())
      if (qor_status_t status = makeImgFileName(m_pkgPath, m_imagePath, m_outDir)) return status;
    if (qor_status_t status = readPkgHeader()) return status;
    if (qor_status_t status = verify()) return status;
    FilePair files;
    if (qor_status_t status = openPair(m_pkgPath, m_imagePath, files)) return status;
    unsigned char header[kQorFwPkgHeaderSize];
    if (osl_file_read(header, 1, m_header.headerSize, files.in) != m_header.headerSize) return readFailed(files);
    if (qor_status_t status = copyBytes(files, m_header.firmwareSize)) return status;
    files.complete = true;
    return qor_status_t(0);
  });
}

QorDexPkgInfo::QorDexPkgInfo(std::string pkgPath) : QorDexFwPkg(std::move(pkgPath)) {
  if (m_pkgPath.empty()) raiseException(QOR_LIB_STATUS(kCmdMissingParameter), "package_path");
  if (osl_file_is_file(m_pkgPath.c_str()) != 0) raiseException(QOR_LIB_STATUS(kCmdFileOpenFailed), "package_path");
}

QorDexPkgInfo::QorDexPkgInfo(const uint8_t* header, uint32_t length) : QorDexFwPkg(header, length) {}

qor_status_t QorDexPkgInfo::execute() {
  if (qor_status_t status = readPkgHeader()) return status;
  return verify();
}

}  // namespace QordexCmdlib
