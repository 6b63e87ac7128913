// Drives behind Broadcom RAID and HBA controllers, reached through Broadcom
// StoreLib: its two libraries (storelib and storelibir-3) are loaded through
// the host layer by `init` and dropped again by `deinit`. This class is the
// only place that talks to them. The query front calls it for every device
// record whose handle is OSL_HANDLE_BROADCOM.
//
// When neither library can be loaded (the normal case on Linux) every list is
// empty, every query finds nothing and every command fails; only Debug lines
// are logged.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "osl/osl_dev.h"
#include "osl/qor_status.h"
#include "querylib/storelib_api.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace QordexQuerylib {

class QorGenQuery;

class QorBStoreQuery {
 public:
  QorBStoreQuery() {}
  ~QorBStoreQuery() {}
  QorBStoreQuery(const QorBStoreQuery&) = default;
  QorBStoreQuery& operator=(const QorBStoreQuery&) { return *this; }

  // Loads and initialises both libraries and builds the controller map.
  // Initialisation failures are only logged; returns 0.
  static qor_status_t init();
  // Shuts both libraries down and unloads them; status 1 when one reports a
  // failure. The controller map is kept.
  static qor_status_t deinit();

  // Appends every drive of every controller to the list (at most up to its
  // 768 entries).
  qor_status_t driveList(_osl_dev_info* list);
  // Appends the entry of the drive the record names (port: controller id,
  // target: device id).
  qor_status_t driveQuery(_OSL_PDEV* dev, _osl_dev_info* list);
  // Bus, device type and transport of the drive; outputs untouched when the
  // drive is not one this library lists.
  qor_status_t getBusDevtype(_OSL_PDEV* dev, osl_bus_type* bus, osl_dev_type* type, osl_bus_type* transport);
  // Largest transfer in bytes the drive's controller accepts.
  uint32_t getMaxTransferSize(_OSL_PDEV* dev);
  // One command: OSL_CMD_SCSI (a CDB of at most 16 bytes) or OSL_CMD_ATA_SAT
  // (an ATA PASS-THROUGH(16) CDB or a 20-byte Register Host-to-Device FIS).
  // dir non-zero: data from the drive. quiet lowers failure reports to
  // Warning. A command the drive rejects (CHECK CONDITION, or ERR in the
  // response FIS) returns status 1 with its sense data or response FIS in
  // sense.
  qor_status_t sendCommand(_OSL_PDEV* dev, osl_cmd_type type, uint8_t* cdb, uint8_t cdb_len, uint8_t dir,
                           void* data, uint32_t data_len, uint8_t* sense, uint16_t sense_len, uint32_t timeout,
                           uint8_t quiet);

 private:
  friend class QorGenQuery;

  // Routes one command record by its controller's library type and returns
  // the library's result.
  static uint32_t processStoreLibCmd(_SL_LIB_CMD_PARAM_T* command);
  static qor_status_t storelibCtrlList2();
  static qor_status_t storelibCtrlList(_osl_dev_info* list);
  static qor_status_t storelibPhyDevList(uint32_t ctrlId, _osl_dev_info* list);
  static qor_status_t storelibPhyDevInfo(uint32_t ctrlId, uint32_t devId, _osl_dev_identity* entry);
  static qor_status_t storelibCtrlInfo(uint32_t ctrlId, _MR_CTRL_INFO* info);
  static qor_status_t storelibSendScsiCommand(_OSL_PDEV* dev, uint8_t* cdb, uint8_t cdb_len, uint8_t dir,
                                              void* data, uint32_t data_len, uint8_t* sense, uint16_t sense_len,
                                              uint32_t timeout, uint8_t quiet);
  static qor_status_t storelibSendSataCommand(_OSL_PDEV* dev, uint8_t* cdb, uint8_t cdb_len, uint8_t dir,
                                              void* data, uint32_t data_len, uint8_t* sense, uint16_t sense_len,
                                              uint32_t timeout, uint8_t quiet);
  // Builds the FIS and protocol of the STP record from a FIS or an ATA
  // PASS-THROUGH(16) CDB, logs the FIS and fills the record's header.
  static void storelibFillSataCommand(_SL_STP_PASSTHRU_T* record, const _OSL_PDEV* dev, const uint8_t* cdb,
                                      uint8_t cdb_len, uint8_t dir, bool has_data, uint32_t length,
                                      uint32_t timeout);
  static void storelibLogScsiStatus(int priority, const _SL_SCSI_PASSTHRU_T* record, uint8_t* sense,
                                    uint16_t sense_len);
  static void storelibLogSataStatus(int priority, uint32_t result, const _SL_STP_PASSTHRU_T* record,
                                    uint8_t* sense, uint16_t sense_len);
  // Serial (20 characters from byte 36), firmware (3 from byte 32) and model
  // (15 from byte 16) from a standard INQUIRY image of at least 56 bytes.
  static void getDevIdentification(const uint8_t* inquiry, _osl_dev_identity* entry);

  // A zeroed heap block; null (after logging the allocation failure) when
  // memory is exhausted.
  struct FreeBlock {
    void operator()(void* block) const;
  };
  using Block = std::unique_ptr<uint8_t[], FreeBlock>;
  static Block allocBlock(size_t size);

  // The device number fields of the records are 16 bits wide (8 for SATA):
  // a larger or negative target would name another drive, so it is refused
  // (with an error line).
  static bool deviceIdFits(const _OSL_PDEV* dev, uint32_t limit);

  static bool m_bInit;
  // Controller id -> library type (the id's top byte).
  static std::map<uint64_t, uint8_t> s_ctrlLibType;
};

}  // namespace QordexQuerylib

QORDEX_API_END
