// The DataStore commands: the data file's checks and reading, the table
// read into the dump, and the access lists.
#include "cmdlib/cmdlib_tcg_datastore.h"

#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include "cmdlib/cmdlib_codes.h"
#include "osl/osl_file.h"
#include "osl/osl_file_map.h"

// The write and access-list commands ask the base constructor for the device-operation lock, while
// the table read runs without it. Arguments are kept at construction and handed to the TCG device
// by execute, which can be run again. A save loads the host file afresh on each run and calls the
// device only once the whole content is in a buffer. A read fills a new log buffer and puts it in
// the inherited dump list only after success, where the getter finds it.
#define QOR_STATUS_UNIT "cmdlib_tcg_ops"

namespace QordexCmdlib {

using namespace DezozuDevlib;

namespace {

constexpr uint16_t kMaxAuthorityNumber = 1023;
constexpr unsigned kDumpUnit = 512;
constexpr char kTableName[] = "TCG Datastore table";

}  // namespace

QorDexTcgDataStoreBase::QorDexTcgDataStoreBase(std::string deviceId, unsigned int timeout, bool lock)
    : QorDexTcgOps(std::move(deviceId), timeout, lock) {}

uint32_t QorDexTcgDataStoreBase::getDataStoreTableSize() {
  uint32_t size = 0;
  // The query's status is dropped, so a caller cannot tell a missing device or a failed query from
  // a table of size 0.
  if (!m_tcgDev || m_tcgDev->getDataStoreTableSize(size) != 0) return 0;
  return size;
}

QorDexTcgDataStoreSave::QorDexTcgDataStoreSave(std::string deviceId, std::string dataFile, _QorTcgAuthorityType type,
                                               uint16_t number, uint32_t offset, std::string password,
                                               unsigned int timeout)
    : QorDexTcgDataStoreBase(std::move(deviceId), timeout, true), m_dataFile(std::move(dataFile)), m_number(number),
      m_password(std::move(password)), m_offset(offset) {
  uint64_t size = 0;
  // Only the file's presence is tested here: an empty file passes and is turned down later by
  // readDataFile, with kCmdInvalidLength from execute.
  if (m_dataFile.empty() || osl_file_get_size(m_dataFile.c_str(), &size) != 0) refuseArgument("datafile");
  const bool enterprise = getTcgSscType() == TCG_SSC_ENTERPRISE;
  // The type is not stored, because writeDataStoreTable receives only the number. That is why User
  // 0 must be refused: it would reach the device as the same 0 that stands for Admin1. For a user,
  // 1 and 1023 pass while 0 and 1024 do not; a BandMaster may be 0.
  switch (type) {
    case TCG_AUTH_ADMIN:
      m_number = 0;  // Admin1
      break;
    case TCG_AUTH_USER:
      if (m_number < 1 || m_number > kMaxAuthorityNumber || enterprise) refuseArgument("authority");
      break;
    case TCG_AUTH_BANDMASTER:
      if (m_number > kMaxAuthorityNumber || !enterprise) refuseArgument("authority");
      break;
    default:
      refuseArgument("authority");
  }
}

qor_status_t QorDexTcgDataStoreSave::readDataFile(QorBuffer& data) {
  uint64_t size = 0;
  if (osl_file_get_size(m_dataFile.c_str(), &size) != 0) return QOR_LIB_STATUS(kCmdFileOpenFailed);
  // A file of 4 GiB or more has no 32-bit length: rather than writing a
  // part of it, it is refused as an empty one is.
  if (size == 0 || size > std::numeric_limits<uint32_t>::max()) return QOR_LIB_STATUS(kCmdInvalidLength);
  osl_file_mapping mapping{};
  if (qor_status_t status = osl_file_map_open(m_dataFile.c_str(), &mapping)) return status;
  // The file may have changed between the two looks; the mapping's size
  // is what can be read.
  const unsigned length = unsigned(std::min<uint64_t>(size, mapping.size));
  // The length cannot exceed the size checked above, so the cast loses nothing. A file seen with
  // 1000 bytes but mapped with 600 gives 600; one that has grown to 2000 still gives 1000.
  qor_status_t status = data.resize(length);
  // A failing resize skips the copy but still reaches the close below.
  if (status == 0) status = data.copyData(static_cast<const unsigned char*>(mapping.view), length, 0);
  osl_file_map_close(&mapping);
  return status;
}

qor_status_t QorDexTcgDataStoreSave::execute() {
  if (!m_tcgDev) return noTcgDevice();
  try {
    QorBuffer data;  // empty, little-endian
    qor_status_t status = readDataFile(data);
    if (status == 0) status = m_tcgDev->writeDataStoreTable(data, m_offset, m_number, m_password);
    return status;
  } catch (qor_status_t status) {
    return status;
  } catch (...) {
    return QOR_LIB_STATUS(kCmdFailed);
  }
}

QorDexTcgDataStore::QorDexTcgDataStore(std::string deviceId, uint32_t offset, uint32_t length, uint16_t number,
                                       std::string password, std::string dumpFolder, unsigned int timeout)
    : QorDexTcgDataStoreBase(std::move(deviceId), timeout, false),
      QorDevBufDump(std::move(dumpFolder), getDeviceId(), kDumpUnit), m_offset(offset), m_length(length),
      m_number(number), m_password(std::move(password)) {
  const char* serial = m_devProperty.serial;
  // The length is bounded by the field's size, as a serial that fills the field has no terminating
  // NUL.
  setFileTag("", std::string(serial, strnlen(serial, sizeof m_devProperty.serial)));
  m_empty.setIdentification(kTableName);
}

qor_status_t QorDexTcgDataStore::execute() {
  if (!m_tcgDev) return noTcgDevice();
  try {
    auto table = std::make_unique<QorLogBuffer>();
    qor_status_t status = m_tcgDev->readDataStoreTable(*table, m_offset, m_length, m_number, m_password);
    // The old table is dropped only once a new one with content is there; a read that succeeds
    // with no bytes also leaves the list as it was.
    if (status == 0 && table->getLength() != 0) {
      clearBuffers();
      m_buffers.push_back(table.release());
    }
    return status;
  } catch (qor_status_t status) {
    return status;
  } catch (const std::bad_alloc&) {
    return QOR_LIB_STATUS(kCmdOutOfMemory);
  } catch (...) {
    return QOR_LIB_STATUS(kCmdFailed);
  }
}

QorLogBuffer& QorDexTcgDataStore::getDataStoreBuffer() {
  // Execute clears the list before adding a new table, so fetch this reference again after each
  // run.
  return !m_buffers.empty() && m_buffers.front() != nullptr ? *m_buffers.front() : m_empty;
}

QorDexTcgDataStoreAcs::QorDexTcgDataStoreAcs(std::string deviceId, std::vector<_QorTcgUserAcs>& readList,
                                             std::vector<_QorTcgUserAcs>& writeList, bool forceRead,
                                             bool forceWrite, std::string password, unsigned int timeout)
    : QorDexTcgDataStoreBase(std::move(deviceId), timeout, true), m_readList(readList), m_writeList(writeList),
      m_forceRead(forceRead), m_forceWrite(forceWrite), m_password(std::move(password)) {}

qor_status_t QorDexTcgDataStoreAcs::execute() {
  if (!m_tcgDev) return noTcgDevice();
  return m_tcgDev->setDataStoreAcs(m_readList, m_writeList, m_forceRead, m_forceWrite, m_password);
}

}  // namespace QordexCmdlib
