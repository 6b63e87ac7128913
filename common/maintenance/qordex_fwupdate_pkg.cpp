// The firmware package commands, which touch no drive: wrapping an image
// into a package, extracting the image of a package, and showing a
// package's header.
#include <strings.h>

#include "cli/qordex_applog.h"
#include "common/maintenance/qordex_fwupdate.h"
#include "common/qordex_handler_run.h"
#include "osl/osl_file.h"
#include "osl/osl_strconv.h"

// Turns firmware images into packages and back, and shows a package's header, leaving the file
// work to the library's package objects. In each command, execute reads the options, runs the
// library object inside handlers_run_guarded and keeps the outcome in m_status. On success it also
// copies what the output needs, a path or the header, into a member, because the library object
// ends with the guarded block. The output methods work from those members, so execute has to run
// before them.
#define QOR_STATUS_UNIT "qordex_fwupdate"

namespace QordexHandlers {

using namespace QordexCmdlib;

namespace {

constexpr unsigned kInvalidArgument = 25;
constexpr unsigned kNotAPackage = 61;
constexpr unsigned kAlreadyAPackage = 63;
constexpr size_t kDateLength = 8;

}  // namespace

// Cuts the text by position into two, two and four characters: "12252023" becomes "12-25-2023".
// Only the length is tested, not whether the characters are digits. Text of any other length gives
// an empty string, which also keeps substr from being called with a start past the end.
std::string fwupdate_format_pkg_date(const std::string& text) {
  if (text.size() != kDateLength) return std::string();
  return text.substr(0, 2) + "-" + text.substr(2, 2) + "-" + text.substr(4, 4);
}

// The action and data loss texts are checked first, so a bad value returns before a file is
// opened. Both early returns also set m_status, which print and buildOutput test.
qor_status_t CliCmdFirmwarePkg::execute(bool) {
  std::string imagePath = getOption("image_path", "image_path", "");
  std::string version = getOption("fw_version", "fw_version", "");
  std::string actionText = getOption("action", "action", "");
  std::string dataLossText = getOption("data_loss", "data_loss", "");
  std::string model = getOption("m", "model", "");
  std::string date = getOption("r", "pkg_date", "");
  std::string userData = getOption("u", "usr_data", "");
  std::string outDir = getOption("od", "out_dir", "");
  std::string outFile = getOption("of", "out_file", "");

  uint8_t action = 0;
  // The action is a decimal number that has to fit a uint8_t; the parser's own status is handed on
  // when it does not convert.
  if (qor_status_t status = osl_strtou8(actionText.c_str(), 10, action); status != 0) return m_status = status;
  bool dataLoss = false;
  // The answer has to be given: the default is an empty string, which matches neither "y" nor "n"
  // and so ends in kInvalidArgument. Upper case is accepted too.
  if (strcasecmp(dataLossText.c_str(), "y") == 0)
    dataLoss = true;
  else if (strcasecmp(dataLossText.c_str(), "n") != 0)
    return m_status = QOR_LIB_STATUS(kInvalidArgument);

  // The first argument is the drive elsewhere; it is empty here because no drive takes part.
  m_status = handlers_run_guarded("", QOR_LIB_STATUS(1), [&]() -> qor_status_t {
    // Wrapping a package again would hide the real header behind a second.
    if (QorDexPkgInfo(imagePath).isValidPkg() == 0) return QOR_LIB_STATUS(kAlreadyAPackage);
    // An image is no package: what the check noted about it is no failure.
    std::string checkedPath, checkedReason;
    osl_file_take_failure(checkedPath, checkedReason);
    QorDexPkg package(outFile, imagePath, version, _QorPostCmdAction(action), dataLoss, model, date, userData,
                      outDir);
    qor_status_t status = package.execute();
    // The path is asked of the package object, not built from the options, and kept in a member
    // because the object is gone when print and buildOutput need it.
    if (status == 0) m_pkgPath = package.getPkgFilePath();
    return status;
  });
  return m_status;
}

// Returns 0 even after a failed execute: the failure is already in m_status, and print only stays
// silent about it.
qor_status_t CliCmdFirmwarePkg::print(FILE*) {
  if (m_status == 0) applog_print_out("\nPackage file '%s' created successfully.\n\n", m_pkgPath.c_str());
  return 0;
}

// A failed command adds nothing and is no error here. The first add that fails stops the ones
// after it, and its status is returned.
qor_status_t CliCmdFirmwarePkg::buildOutput(CliContainerItem& container) {
  if (m_status != 0) return 0;
  qor_status_t status = container.addStr(getOption("image_path", "image_path", ""), "Image File");
  if (status == 0) status = container.addStr(m_pkgPath, "Package File");
  return status;
}

// One object both checks and unpacks the file, so the check and the extraction work on the same
// path. Nothing is extracted unless isValidPkg gives 0, its value for a valid package.
qor_status_t CliCmdFirmwareUnpkg::execute(bool) {
  std::string packagePath = getOption("package_path", "package_path", "");
  std::string outDir = getOption("od", "out_dir", "");
  std::string outFile = getOption("of", "out_file", "");
  m_status = handlers_run_guarded("", QOR_LIB_STATUS(1), [&]() -> qor_status_t {
    QorDexUnPkg unpack(outFile, packagePath, outDir);
    // Whatever the check found, the file is no package to unpack.
    if (unpack.isValidPkg() != 0) return QOR_LIB_STATUS(kNotAPackage);
    qor_status_t status = unpack.execute();
    // Set only on success, so m_imagePath never names an image whose extraction failed.
    if (status == 0) m_imagePath = unpack.getImgFilePath();
    return status;
  });
  return m_status;
}

qor_status_t CliCmdFirmwareUnpkg::print(FILE*) {
  if (m_status == 0) applog_print_out("\nFirmware image extracted successfully as '%s'.\n\n", m_imagePath.c_str());
  return 0;
}

qor_status_t CliCmdFirmwareUnpkg::buildOutput(CliContainerItem& container) {
  if (m_status != 0) return 0;
  qor_status_t status = container.addStr(getOption("package_path", "package_path", ""), "Package File");
  if (status == 0) status = container.addStr(m_imagePath, "Image File");
  return status;
}

// Keeps a copy of the whole header in m_header; the tree and the plain text are both made from it
// without opening the package again.
qor_status_t CliCmdFirmwarePkgInfo::execute(bool) {
  m_status = handlers_run_guarded("", QOR_LIB_STATUS(1), [&]() -> qor_status_t {
    QorDexPkgInfo info(getOption("package_path", "package_path", ""));
    qor_status_t status = info.execute();
    if (status == 0) m_header = info.getPkgHeader();
    return status;
  });
  return m_status;
}

// Fills a local object and attaches it to the container as the last step, so a failed add leaves
// no partial header in the output. Exceptions are turned into return values: a thrown status is
// passed on as it is, anything else becomes library status 1.
qor_status_t CliCmdFirmwarePkgInfo::buildOutput(CliContainerItem& container) {
  try {
    CliObjectItem header("Package header");
    qor_status_t status = header.addStr(getOption("package_path", "package_path", ""), "Package file");
    if (status == 0) status = header.addStr(m_header.signature, "Signature");
    if (status == 0) status = header.addNum(m_header.headerSize, "Headersize (bytes)");
    if (status == 0) status = header.addStr(m_header.firmwareVersion, "Firmware version");
    if (status == 0) status = header.addStr(m_header.modelNumber, "Model number");
    if (status == 0) status = header.addStr(QorDexGenCmd::postCmdActionStr(m_header.updateAction), "Update action");
    if (status == 0) status = header.addBool(m_header.dataLoss, "Data loss possibility");
    if (status == 0) status = header.addStr(fwupdate_format_pkg_date(m_header.packageDate), "Package date");
    if (status == 0) status = header.addStr(m_header.userData, "User data");
    if (status == 0) status = header.addNum(m_header.firmwareSize, "Firmware size (bytes)");
    if (status == 0) status = container.addItem(&header);
    return status;
  } catch (qor_status_t thrown) {
    return thrown;
  } catch (...) {
    return QOR_LIB_STATUS(1);
  }
}

// The tree is built before the output form is chosen, so a failure to build it is returned for the
// plain text as well, although printHeader does not use the tree.
qor_status_t CliCmdFirmwarePkgInfo::print(FILE* destination) {
  if (m_status != 0) return 0;
  CliRootItem root(kHandlersApplicationName);
  if (qor_status_t status = buildOutput(root); status != 0) return status;
  return handlers_print_tree(root, m_outputFormat, destination, QOR_LIB_STATUS(1), [&](int) -> qor_status_t {
    printHeader(destination);
    return 0;
  });
}

// Takes the values from m_header, not from the tree. The labels are therefore written out both
// here and in buildOutput, and a field added to one has to be added to the other.
void CliCmdFirmwarePkgInfo::printHeader(FILE* destination) const {
  auto text = [&](const char* name, const std::string& value) {
    applog_fprint(destination, "%-24s: %s\n", name, value.c_str());
  };
  // Shows a number in decimal and in hexadecimal: 512 is printed as 512[0x200]. The value is
  // passed twice because each conversion takes its own argument.
  auto number = [&](const char* name, unsigned long long value) {
    applog_fprint(destination, "%-24s: %llu[0x%llx]\n", name, value, value);
  };
  applog_fprint(destination, "Package header:\n");
  text("Package file", getOption("package_path", "package_path", ""));
  text("Signature", m_header.signature);
  number("Headersize (bytes)", m_header.headerSize);
  text("Firmware version", m_header.firmwareVersion);
  text("Model number", m_header.modelNumber);
  text("Update action", QorDexGenCmd::postCmdActionStr(m_header.updateAction));
  text("Data loss possibility", m_header.dataLoss ? "Yes" : "No");
  text("Package date", fwupdate_format_pkg_date(m_header.packageDate));
  text("User data", m_header.userData);
  number("Firmware size (bytes)", m_header.firmwareSize);
  applog_fprint(destination, "\n");
}

}  // namespace QordexHandlers
