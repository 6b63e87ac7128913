// The SMART error collection test: the ATA error log or the SCSI defect
// lists, with the items the smart errors command builds.
#include <cstdio>
#include <cstdlib>

#include "cmdlib/cmdlib_smart.h"
#include "common/info/qordex_cmd_smart_errors.h"
#include "common/diagnostics/qordex_custom_test_collect.h"
#include "common/qordex_handler_run.h"

// Collects a drive's error records and leaves them as text in m_details and as items in m_result.
// run executes the query, prints on success according to the device type, and then adds the items
// whatever the command returned. The ATA text is rendered from the same kind of item tree that the
// result gets, while the SCSI defect lists are formatted here directly from the query's entries.
#define QOR_STATUS_UNIT "qordex_diagtest"

using QordexCmdlib::QorDexSmartError;

namespace QordexHandlers {
namespace {

// These two are compared with the list_type of an entry; entries of any other type appear in
// neither printed list.
constexpr uint32_t kPrimaryList = 2;
constexpr uint32_t kGrownList = 1;
constexpr unsigned kLbasPerLine = 4;
const std::string kDashes67(67, '-');

// Returns the matching addresses in hexadecimal, four to a line, and sets count to their number,
// discarding what the caller had in it. Six matches give a line of four and a line of two.
std::string lbaList(QorDexSmartError& errors, uint32_t listType, uint64_t& count) {
  std::string text;
  count = 0;
  for (auto entry = errors.errBegin(); entry != errors.errEnd(); ++entry) {
    if (entry->defect.list_type != listType) continue;
    char lba[32];
    std::snprintf(lba, sizeof lba, "%-16llx", static_cast<unsigned long long>(entry->defect.defect));
    text += lba;
    // The count is raised before the test, so the fourth, eighth and later multiples end a line
    // and the others are followed by a space.
    text += ++count % kLbasPerLine == 0 ? "\n" : " ";
  }
  // Closes a partly filled line. A multiple of four has already ended its line, and no matches
  // leave the text empty, as 0 % 4 is 0.
  if (count % kLbasPerLine != 0) text += "\n";
  return text;
}

}  // namespace

const char* CliCmdCustomTests::CliCustomTestSmartErr::deviceStateText(unsigned state) {
  return smart_errors_device_state_str(state);
}

qor_status_t CliCmdCustomTests::CliCustomTestSmartErr::run(const std::string& deviceId, bool interactive) {
  m_interactive = interactive;
  m_percent = 0;
  if (m_status == 0) {
    m_status = handlers_run_guarded(deviceId, QOR_LIB_STATUS(1), [&]() -> qor_status_t {
      QorDexSmartError errors(deviceId, 0);
      qor_status_t status = errors.execute();
      m_senseCode = errors.getCmdSenseCode();
      if (status == 0) printSmartErrors(errors, deviceId);
      qor_status_t items = addSmartErrorItems(errors, deviceId);
      return status != 0 ? status : items;
    });
  }
  m_percent = 100;
  return m_status;
}

// A device of any other type gets no text, but run still adds its items.
void CliCmdCustomTests::CliCustomTestSmartErr::printSmartErrors(QorDexSmartError& errors,
                                                                const std::string& deviceId) {
  if (errors.getDeviceType() == OSL_DEV_ATA) printAtaErrorLog(errors, deviceId);
  if (errors.getDeviceType() == OSL_DEV_SCSI) printScsiDefectList(errors, deviceId);
}

// The log is printed from its items, as the smart errors command prints it.
void CliCmdCustomTests::CliCustomTestSmartErr::printAtaErrorLog(QorDexSmartError& errors,
                                                                const std::string& deviceId) {
  // A temporary tree that serves only the text; addSmartErrorItems builds its own for the result.
  // The early returns below therefore lose the printout without changing the test's status.
  CliObjectItem holder("");
  if (smart_errors_add_items(holder, errors, true) != 0) return;
  // The cast yields null both for a missing child and for one that is not a container, so a single
  // check covers the two cases.
  auto* information = dynamic_cast<CliContainerItem*>(holder.findChild("Comprehensive error information"));
  if (information == nullptr) return;
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  if (out == nullptr) return;
  smart_errors_print_error_log(out, deviceId, *information);
  // The stream must be closed before text and size are used, as open_memstream guarantees them
  // only after a flush or close. The buffer then belongs to this function and has to be released
  // with free.
  std::fclose(out);
  m_details << std::string(text, size);
  std::free(text);
}

void CliCmdCustomTests::CliCustomTestSmartErr::printScsiDefectList(QorDexSmartError& errors,
                                                                   const std::string& deviceId) {
  uint64_t primaryCount = 0, grownCount = 0;
  // Both lists are built before anything is written, because each total is printed above its
  // addresses and is known only after the walk.
  std::string primary = lbaList(errors, kPrimaryList, primaryCount);
  std::string grown = lbaList(errors, kGrownList, grownCount);
  m_details << "::SCSI LBA defect list '" << deviceId << "'::\n";
  m_details << "\n" << kDashes67 << "\nTotal Primary defects : " << primaryCount << "\n" << kDashes67 << "\n" << primary;
  m_details << "\n" << kDashes67 << "\nTotal Grown defects : " << grownCount << "\n" << kDashes67 << "\n" << grown;
  m_details << "\n\n";
}

qor_status_t CliCmdCustomTests::CliCustomTestSmartErr::addSmartErrorItems(QorDexSmartError& errors,
                                                                          const std::string& deviceId) {
  CliContainerItem* drive = nullptr;
  if (qor_status_t status = handlers_add_drive_item(m_result, deviceId, drive)) return status;
  CliObjectItem object(getTitle());
  // On failure the object is dropped before it reaches the drive's entry.
  if (qor_status_t s = smart_errors_add_items(object, errors, true)) return s;
  return drive->addItem(&object);
}

}  // namespace QordexHandlers
