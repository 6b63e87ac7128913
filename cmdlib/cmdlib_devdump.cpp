// The device-dump base and the collector.
#include "cmdlib/cmdlib_devdump.h"

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <new>
#include <utility>

#include "cmdlib/cmdlib_codes.h"
#include "cmdlib/cmdlib_discovery.h"
#include "devlib/qorlib_dumpfile.h"
#include "devlib/qorlib_fixedrec.h"
#include "devlib/qorlib_guard.h"
#include "osl/osl_file.h"
#include "osl/osl_text.h"
#include "osl/osl_time.h"

#define QOR_STATUS_UNIT "cmdlib_devdump"

namespace QordexCmdlib {

using namespace DezozuDevlib;

namespace {

// The bus nibble of the information record: 2 for the ATA buses, 1 for the
// SCSI-class ones, 0 for the rest (RAID ports, NVMe).
unsigned busNibble(osl_bus_type bus) {
  switch (bus) {
    case OSL_BUS_SATA:
    case OSL_BUS_ATA:
      return 2;
    case OSL_BUS_SAS:
    case OSL_BUS_SCSI:
    case OSL_BUS_CSMI:
    case OSL_BUS_BROADCOM:
    case OSL_BUS_PMC:
    case OSL_BUS_USB:
      return 1;
    default:
      return 0;
  }
}

const _osl_dev_identity* queriedEntry(const _osl_dev_info& table) {
  for (unsigned i = 0; i < kDevInfoWalkLimit && i < OSL_DEV_INFO_ENTRIES; ++i)
    if (table.entries[i].valid == 1) return &table.entries[i];
  return nullptr;
}

std::unique_ptr<QorBuffer> infoRecord(const _QorDevProperty& property, osl_bus_type bus, osl_dev_type type) {
  auto record = std::make_unique<QorDevDumpInfoBuffer>();
  record->firmwareRevision.setValue(property.fw_rev);
  record->modelNumber.setValue(property.model);
  record->serialNumber.setValue(property.serial);
  record->bus.setValue(busNibble(bus));
  record->device.setValue(qorlib_devdump_type_byte(type));
  record->unitReady.setValue(property.unit_ready ? 1 : 0);
  record->smartSupported.setValue(property.smart_supported);
  record->fwDownloadSupported.setValue(property.fw_download_supported);
  record->deferredFwDownloadSupported.setValue(property.deferred_fw_download_supported);
  record->writeCacheSupported.setValue(property.write_cache_supported);
  record->selfTestSupported.setValue(property.self_test_supported);
  record->blockEraseSupported.setValue(property.security_supported);
  record->cryptoEraseSupported.setValue(property.enhanced_erase_supported);
  record->readCacheSupported.setValue(property.read_cache_supported);
  return record;
}

// What a guarded step answers when it runs out of memory (8) or fails in
// any other way (1).
qor_status_t guardStatus(QorGuardFailure failure) {
  return failure == QorGuardFailure::OutOfMemory ? QOR_LIB_STATUS(8) : QOR_LIB_STATUS(1);
}

}  // namespace

DezOzuDevDump::DezOzuDevDump(std::string dumpFile, std::string deviceId, bool takeLock, unsigned int timeout)
    : QorDexGenCmd(std::move(deviceId), timeout, 0, takeLock, false), m_dumpFile(std::move(dumpFile)) {}

DezOzuDevDump::~DezOzuDevDump() { clearElements(); }

void DezOzuDevDump::clearElements() {
  for (_QorDevDumpData& section : m_sections) delete section.data;
  m_sections.clear();
}

DezOzuDevDumpCollect::DezOzuDevDumpCollect(std::string deviceId, std::string folder, bool withCsl, bool takeLock,
                                           unsigned int timeout)
    : DezOzuDevDump(std::string(), std::move(deviceId), takeLock, timeout), m_withCsl(withCsl) {
  if (!hasValidDevice()) throw qor_status_t(QOR_LIB_STATUS(kCmdUnsupportedDevice));
  char name[64];
  std::snprintf(name, sizeof name, "%s-%" PRId64 ".bin", getDeviceIdFName().c_str(), osl_clib_time(nullptr));
  setBinFile(folder.empty() ? std::string(name) : folder + "/" + name);
}

DezOzuDevDumpCollect::~DezOzuDevDumpCollect() = default;

_QorCmdAbortType DezOzuDevDumpCollect::abort(_QorCmdAbortType (*)()) {
  m_aborted = true;
  if (m_device) m_device->abortCmd();
  return QOR_CMD_ABORT_DONE;
}

qor_status_t DezOzuDevDumpCollect::execute() {
  qor_status_t status = collect();
  if (m_aborted) osl_file_remove(m_dumpFile.c_str());  // a file that is not there is fine
  return status;
}

qor_status_t DezOzuDevDumpCollect::collect() {
  clearElements();
  appendDeviceInfo();
  if (qor_status_t status = m_device->collectDevDumpData(m_sections, m_withCsl)) return status;
  return writeFile();
}

qor_status_t DezOzuDevDumpCollect::writeFile() {
  std::unique_ptr<QorDevDumpFileHeader> header;
  if (qor_status_t status = qorlib_devdump_build_header(getDeviceType(), m_sections, header)) return status;
  // A dump of the same drive made in the same second gets a name of its own.
  FILE* file = osl_file_create_unique(m_dumpFile, OSL_FILE_WRITE_UPDATE_BINARY);  // reports a failure
  if (file == nullptr) return QOR_LIB_STATUS(16);
  // A dump not written whole is removed: no one may take it for the drive's.
  // The failed write left the stream's error set, so the finish removes the
  // file and names it with the reason.
  qor_status_t written = qorlib_devdump_write(file, *header, m_sections);
  qor_status_t finished = osl_file_finish(file, m_dumpFile.c_str());
  if (written != 0 && finished == 0) osl_file_remove(m_dumpFile.c_str());
  return written != 0 ? written : finished;
}

void DezOzuDevDumpCollect::appendDeviceInfo() {
  _QorDevDumpData section;
  section.type = QOR_DUMP_DEVICE_INFO;
  section.status = qorlib_guarded(
      [&]() -> qor_status_t {
        std::unique_ptr<_osl_dev_info> table = cmdlib_new_dev_info();
        if (!table) return QOR_LIB_STATUS(kCmdOutOfMemory);
        if (qor_status_t status = m_device->getDriveProperties(table.get())) return status;
        const _osl_dev_identity* entry = queriedEntry(*table);
        if (entry == nullptr) return QOR_LIB_STATUS(19);
        _QorDevProperty property = cmdlib_property_of(*entry);
        bool ready = false;
        qor_status_t status;
        {
          QuietDevice quiet(*m_device);
          m_device->isUnitReady(ready);
          property.unit_ready = ready;
          status = m_device->getDevProperty(property);
        }
        if (status != 0) return status;
        cmdlib_trim_property(property);
        section.data = infoRecord(property, getBusType(), getDeviceType()).release();
        return qor_status_t(0);
      },
      guardStatus);
  m_sections.push_back(section);
}

}  // namespace QordexCmdlib
