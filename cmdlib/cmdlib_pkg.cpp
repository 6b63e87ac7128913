// The package header: building, parsing and checking it, and the names of
// the files derived from a package or an image.
#include "cmdlib/cmdlib_pkg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "cmdlib/cmdlib_codes.h"
#include "osl/osl_file.h"
#include "osl/osl_path.h"
#include "osl/osl_text.h"

// Turns package header fields into a fixed-size byte buffer and back, checks such a header, and
// derives file names. createBuffer() goes from m_header to m_buffer and parseBuffer() the other
// way, both finding fields by name in kQorFwPkgHeaderFields. isValidPkg() first fills m_buffer
// from the file, unless the constructor was given the bytes, and then verify() parses and tests
// it. The two name makers share makeDestFileName() and touch none of this state.
#define QOR_STATUS_UNIT "cmdlib_pkg"

namespace QordexCmdlib {

using namespace DezozuDevlib;

namespace {

constexpr char kMarker[] = "#VORLANE";
constexpr unsigned kChecksumSpan = 124;  // bytes 0-123 are summed
// Work areas of a derived name: a file name and its pieces below 256
// characters, an extension below 32.
constexpr unsigned kNameArea = 256;
constexpr unsigned kPathArea = 1024;

constexpr const char* kSuffixes[] = {"-pkg", "-fw"};  // by DestFileType

// Names are matched as text at run time, so a name that is not in the field table throws
// kCmdFailed; the caller never gets a default row.
const QorFieldSpec& row(std::string_view name) {
  for (const QorFieldSpec& field : kQorFwPkgHeaderFields)
    if (field.name == name) return field;
  throw qor_status_t(QOR_LIB_STATUS(kCmdFailed));
}

// A text field up to its first zero byte.
std::string textOf(const QorBuffer& buffer, std::string_view name) {
  const QorFieldSpec& field = row(name);
  const char* bytes = reinterpret_cast<const char*>(buffer.getBuffer() + field.offset);
  // strnlen stops at the field's end, since a text that fills its field has no zero byte after it.
  return std::string(bytes, strnlen(bytes, field.length));
}

// A text field written with zero padding, cut to the field.
void putText(QorBuffer& buffer, std::string_view name, const std::string& text) {
  const QorFieldSpec& field = row(name);
  // The whole field is cleared first, so no tail of a longer earlier text remains. A text as long
  // as the field is stored without a closing zero.
  std::memset(buffer.getBuffer() + field.offset, 0, field.length);
  std::memcpy(buffer.getBuffer() + field.offset, text.data(), std::min<size_t>(text.size(), field.length));
}

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && osl_clib_strnicmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// Whether ending is suffix alone or suffix followed by a number below 65536
// written as "%u" writes it (no sign, no leading zero), ignoring case.
bool isSuffixEnding(const std::string& ending, const std::string& suffix) {
  if (ending.size() < suffix.size() || !equalsIgnoringCase(ending.substr(0, suffix.size()), suffix)) return false;
  std::string number = ending.substr(suffix.size());
  if (number.empty()) return true;
  // Five digits are enough for 65535, and the limit keeps std::stoul far from overflow.
  if (number.size() > 5) return false;
  for (char c : number)
    if (c < '0' || c > '9') return false;
  unsigned value = unsigned(std::stoul(number));
  // Writing the value back exposes leading zeros: "-pkg12" passes, while "-pkg012" gives 12, which
  // is written "12" and differs.
  return value < QorDexFwPkg::s_MaxSuffixCounter && std::to_string(value) == number;
}

// osl_file_is_file gives 0 for a file, so nonzero means that no file has this name.
bool isFreeName(const std::string& path) { return osl_file_is_file(path.c_str()) != 0; }

}  // namespace

QorDexFwPkg::QorDexFwPkg(std::string pkgPath)
    : QorDexGenCmd("", 0, 0, false, false), m_buffer(kQorFwPkgHeaderSize, QOR_BIG_ENDIAN),
      m_pkgPath(std::move(pkgPath)) {}

// Uses the header bytes alone and ignores whatever follows them. m_fromBuffer then keeps
// readPkgHeader() and verify() from looking for a file, so the firmware size is not compared with
// a real length.
QorDexFwPkg::QorDexFwPkg(const uint8_t* header, uint32_t length)
    : QorDexGenCmd("", 0, 0, false, false), m_buffer(kQorFwPkgHeaderSize, QOR_BIG_ENDIAN), m_fromBuffer(true) {
  if (header == nullptr || length < kQorFwPkgHeaderSize)
    raiseException(QOR_LIB_STATUS(kCmdInvalidLength), "packge-header");
  if (qor_status_t status = m_buffer.copyData(header, kQorFwPkgHeaderSize, 0))
    raiseException(status, "buffheader copydata");
}

QorDexFwPkg::~QorDexFwPkg() = default;

std::string QorDexFwPkg::getPackageSignature() { return kMarker; }

void QorDexFwPkg::resetHeader() { m_header = _QorFwPkgHeader{}; }

// Adds the bytes and keeps the low 8 bits: a sum of 0x1234 gives 0x34. 124 bytes of 255 make
// 31620, so the sum itself cannot overflow.
uint8_t QorDexFwPkg::checksum() const {
  unsigned sum = 0;
  for (unsigned i = 0; i < kChecksumSpan; ++i) sum += m_buffer.getBuffer()[i];
  return uint8_t(sum);
}

// Day is the top byte, month the next and year the low 16 bits: 0x190C07E8 gives 25, 12 and 2024,
// so "25122024". The remainders hold the parts to two, two and four digits, and a part of zero
// makes the whole date empty.
std::string QorDexFwPkg::headerDate(uint32_t value) {
  unsigned day = (value >> 24) % 100, month = (value >> 16 & 0xFF) % 100, year = (value & 0xFFFF) % 10000;
  if (day == 0 || month == 0 || year == 0) return "";
  char text[16] = {};
  std::snprintf(text, sizeof text, "%02u%02u%04u", day, month, year);
  return text;
}

// Reverse of headerDate(): "25122024" becomes 0x190C07E8. Fewer than 8 characters give 0, and
// characters after the eighth are ignored.
uint32_t QorDexFwPkg::bufferDate(const std::string& text) {
  if (text.size() < 8) return 0;
  auto piece = [&](size_t at, size_t count) -> uint32_t {
    uint32_t value = 0;
    for (size_t i = at; i < at + count; ++i) {
      // A non-digit makes just this piece 0, the others are kept; headerDate() then reads the
      // stored value as no date.
      if (text[i] < '0' || text[i] > '9') return 0;
      value = value * 10 + uint32_t(text[i] - '0');
    }
    return value;
  };
  return piece(0, 2) << 24 | piece(2, 2) << 16 | piece(4, 4);
}

void QorDexFwPkg::createBuffer() {
  // Clears what an earlier header left, also in bytes that no field covers.
  m_buffer.resetZero();
  QorBufRecord record(m_buffer, kQorFwPkgHeaderFields);
  putText(m_buffer, "Marker", kMarker);
  record.setValue("Header Size", kQorFwPkgHeaderSize);
  putText(m_buffer, "Model Number", m_header.modelNumber);
  putText(m_buffer, "Firmware Version", m_header.firmwareVersion);
  record.setValue("Data Loss", m_header.dataLoss ? 1 : 0);
  // Just the low four bits are stored: 0x13 would go in as 3.
  record.setValue("Update Action", m_header.updateAction & 0xF);
  record.setValue("Release Date", bufferDate(m_header.packageDate));
  putText(m_buffer, "User Data", m_header.userData);
  record.setValue("Firmware Size", m_header.firmwareSize);
  // Set after the other fields because it sums the buffer as it stands; a summed byte changed
  // later would make verify() refuse the header.
  record.setValue("Checksum", checksum());
  m_header.signature = kMarker;
  m_header.headerSize = kQorFwPkgHeaderSize;
  m_header.checksum = checksum();
}

void QorDexFwPkg::parseBuffer() {
  resetHeader();
  QorBufRecord record(m_buffer, kQorFwPkgHeaderFields);
  m_header.signature = textOf(m_buffer, "Marker");
  m_header.modelNumber = textOf(m_buffer, "Model Number");
  m_header.firmwareVersion = textOf(m_buffer, "Firmware Version");
  m_header.updateAction = _QorPostCmdAction(record.value("Update Action"));
  m_header.dataLoss = record.value("Data Loss") != 0;
  m_header.packageDate = headerDate(uint32_t(record.value("Release Date")));
  m_header.userData = textOf(m_buffer, "User Data");
  m_header.headerSize = uint16_t(record.value("Header Size"));
  m_header.firmwareSize = uint32_t(record.value("Firmware Size"));
  m_header.checksum = uint8_t(record.value("Checksum"));
}

qor_status_t QorDexFwPkg::readPkgHeader() {
  if (m_fromBuffer) return 0;
  FILE* file = osl_file_open(m_pkgPath.c_str(), OSL_FILE_READ_BINARY);  // logs its failure
  if (file == nullptr) return QOR_LIB_STATUS(kCmdFileOpenFailed);
  unsigned char bytes[kQorFwPkgHeaderSize];
  size_t got = osl_file_read(bytes, 1, sizeof bytes, file);
  // Takes the open stream, so it has to come before the close.
  if (got != sizeof bytes) osl_file_note_stream_failure(m_pkgPath.c_str(), file);
  osl_file_close(file);
  if (got != sizeof bytes) return QOR_LIB_STATUS(kCmdFileReadFailed);
  return m_buffer.copyData(bytes, sizeof bytes, 0);
}

qor_status_t QorDexFwPkg::verify() {
  uint64_t fileSize = 0;
  if (!m_fromBuffer) {
    if (osl_file_is_file(m_pkgPath.c_str()) != 0 || osl_file_get_size(m_pkgPath.c_str(), &fileSize) != 0)
      return QOR_LIB_STATUS(kCmdFileOpenFailed);
    // A file of exactly the header's size is refused too: at least one image byte must follow.
    if (fileSize <= kQorFwPkgHeaderSize) {
      osl_file_note_failure_reason(m_pkgPath.c_str(), "Shorter than a package header and an image");
      return QOR_LIB_STATUS(kCmdNotAPackage);
    }
  }
  // Parsing comes before the tests, so m_header is filled even when the package is then refused.
  parseBuffer();
  // A package read from a file is refused naming the file and what in it
  // does not fit.
  auto refuse = [&](unsigned short code, const char* what) {
    if (!m_fromBuffer) osl_file_note_failure_reason(m_pkgPath.c_str(), what);
    return QOR_LIB_STATUS(code);
  };
  // The marker decides whether this is a package at all; the tests after it report a damaged one.
  if (std::memcmp(m_buffer.getBuffer(), kMarker, 8) != 0) return refuse(kCmdNotAPackage, "No package marker");
  if (m_header.headerSize != kQorFwPkgHeaderSize) return refuse(kCmdDamagedPackage, "Header size differs");
  // The sum is made in 64 bits: in 32 bits a firmware size near 4 GiB would wrap and could match a
  // very short file.
  if (!m_fromBuffer && fileSize != uint64_t(kQorFwPkgHeaderSize) + m_header.firmwareSize)
    return refuse(kCmdDamagedPackage, "File size differs from the header's");
  if (m_header.checksum != checksum()) return refuse(kCmdDamagedPackage, "Checksum differs from the header's");
  return 0;
}

qor_status_t QorDexFwPkg::isValidPkg() {
  if (!m_fromBuffer && m_pkgPath.empty()) return QOR_LIB_STATUS(kCmdNotInitialized);
  if (qor_status_t status = readPkgHeader()) return status;
  return verify();
}

qor_status_t QorDexFwPkg::makePkgFileName(std::string imagePath, std::string& pkgPath, std::string outDir) {
  return makeDestFileName(PACKAGE_FILE, std::move(imagePath), pkgPath, std::move(outDir));
}

qor_status_t QorDexFwPkg::makeImgFileName(std::string pkgPath, std::string& imagePath, std::string outDir) {
  return makeDestFileName(IMAGE_FILE, std::move(pkgPath), imagePath, std::move(outDir));
}

// Finds a name that no file has yet. For a package made from "disk-fw.bin", the "-fw" ending is
// cut and "disk.bin" tried first; if that is taken, or the source had no such ending, "-pkg" is
// added, with a rising number when needed. out is written only on success. No file is created
// here, so the name is free merely at the time of the check.
qor_status_t QorDexFwPkg::makeDestFileName(DestFileType type, std::string source, std::string& out,
                                           std::string outDir) {
  if (source.empty()) return QOR_LIB_STATUS(kCmdInvalidValue);
  char directory[kPathArea] = {}, name[kNameArea] = {};
  // A name or extension too long for its work area is refused by the split.
  if (qor_status_t status = osl_file_split_path(source.c_str(), directory, sizeof directory, name, sizeof name))
    return status;
  // A given outDir wins, then the source's own folder, then the current one.
  std::string destDir = !outDir.empty() ? outDir : directory[0] != '\0' ? directory : ".";

  std::string base = name, extension;
  // Splits at the last dot: "disk.v2.bin" gives "disk.v2" and ".bin".
  if (size_t dot = base.rfind('.'); dot != std::string::npos) {
    extension = base.substr(dot);
    base.erase(dot);
  }
  const std::string sourceSuffix = kSuffixes[type == PACKAGE_FILE ? 1 : 0];
  const std::string targetSuffix = kSuffixes[type == PACKAGE_FILE ? 0 : 1];

  auto join = [&](const std::string& file, std::string& path) -> qor_status_t {
    // The limit is tested again here because a suffix and a counter can lengthen a source name
    // that was within it.
    if (file.size() >= kNameArea) return QOR_LIB_STATUS(kCmdInvalidValue);
    char joined[kPathArea + kNameArea] = {};
    if (qor_status_t status = osl_file_join_path(destDir.c_str(), file.c_str(), joined, sizeof joined))
      return status;
    path = joined;
    return 0;
  };

  size_t dash = base.rfind('-');
  if (dash != std::string::npos && isSuffixEnding(base.substr(dash), sourceSuffix)) {
    // The ending stays cut even when the plain name is taken, so the search below tries
    // "disk-pkg.bin" and not "disk-fw-pkg.bin".
    base.erase(dash);
    std::string candidate;
    if (qor_status_t status = join(base + extension, candidate)) return status;
    if (isFreeName(candidate)) {
      out = candidate;
      return 0;
    }
  }
  base += targetSuffix;
  // Counter 0 stands for the bare suffix, so the tries run "disk-pkg.bin", "disk-pkg1.bin",
  // "disk-pkg2.bin" and on. These are endings that isSuffixEnding() recognises when the name is
  // later a source.
  for (unsigned counter = 0; counter < s_MaxSuffixCounter; ++counter) {
    std::string candidate;
    std::string file = counter == 0 ? base + extension : base + std::to_string(counter) + extension;
    if (qor_status_t status = join(file, candidate)) return status;
    if (isFreeName(candidate)) {
      out = candidate;
      return 0;
    }
  }
  // Reached only when a file exists under each of the numbered names.
  return QOR_LIB_STATUS(kCmdFailed);
}

}  // namespace QordexCmdlib
