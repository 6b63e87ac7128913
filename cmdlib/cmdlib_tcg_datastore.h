// The TCG DataStore commands: the table's size, a host file written into
// the table, the table read into a dump buffer, and who may read and write
// it. Writing the table or its access holds the device-operation lock;
// reading does not.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cmdlib/cmdlib_bufdump.h"
#include "cmdlib/cmdlib_tcg.h"
#include "devlib/qorlib_logbuffer.h"

namespace QordexCmdlib {

class QorDexTcgDataStoreBase : public QorDexTcgOps {
 public:
  QorDexTcgDataStoreBase(std::string deviceId, unsigned int timeout, bool lock);
  // The table's size in bytes; 0 when it cannot be had.
  uint32_t getDataStoreTableSize();
};

// Writes a host file into the table at an offset, as Admin1 (ADMIN, whose
// number is taken as 0) or User 1-1023 on Opal and Pyrite drives, or as
// BandMaster 0-1023 on Enterprise drives. The file must exist at
// construction (context "datafile") and is read whole at every execute.
class QorDexTcgDataStoreSave : public QorDexTcgDataStoreBase {
 public:
  QorDexTcgDataStoreSave(std::string deviceId, std::string dataFile, _QorTcgAuthorityType type, uint16_t number,
                         uint32_t offset, std::string password, unsigned int timeout);
  qor_status_t execute() override;

 private:
  // The whole file into data: 16 when its size cannot be read, 6 for an
  // empty file or one of 4 GiB or more, the mapping's status.
  qor_status_t readDataFile(DezozuDevlib::QorBuffer& data);

  std::string m_dataFile;
  uint16_t m_number;
  DezozuDevlib::QorSecretText m_password;
  uint32_t m_offset;
};

// Reads length bytes of the table from offset (0: to its end) into the
// dump's one buffer. A failing execute keeps what an earlier one read.
class QorDexTcgDataStore : public QorDexTcgDataStoreBase, public QorDevBufDump {
 public:
  QorDexTcgDataStore(std::string deviceId, uint32_t offset, uint32_t length, uint16_t number, std::string password,
                     std::string dumpFolder, unsigned int timeout);
  qor_status_t execute() override;
  // The table read, or an empty buffer named "TCG Datastore table".
  DezozuDevlib::QorLogBuffer& getDataStoreBuffer();

 private:
  uint32_t m_offset;
  uint32_t m_length;
  uint16_t m_number;
  DezozuDevlib::QorSecretText m_password;
  DezozuDevlib::QorLogBuffer m_empty;
};

// Sets the authorities that may read and write the table (Opal and Pyrite).
class QorDexTcgDataStoreAcs : public QorDexTcgDataStoreBase {
 public:
  QorDexTcgDataStoreAcs(std::string deviceId, std::vector<_QorTcgUserAcs>& readList,
                        std::vector<_QorTcgUserAcs>& writeList, bool forceRead, bool forceWrite,
                        std::string password, unsigned int timeout);
  qor_status_t execute() override;

 private:
  std::vector<_QorTcgUserAcs> m_readList;
  std::vector<_QorTcgUserAcs> m_writeList;
  bool m_forceRead;
  bool m_forceWrite;
  DezozuDevlib::QorSecretText m_password;
};

}  // namespace QordexCmdlib
