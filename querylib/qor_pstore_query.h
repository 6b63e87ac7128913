// Drives behind PMC RAID controllers, reached through the PMC arcSDK storage
// library (loaded through the host layer by `init`). This class is its only
// user: it creates the SDK, reads the configuration once, walks the object
// tree for hard drives, finds the drive behind a device record and passes
// SCSI commands (ATA commands as SAT ATA PASS-THROUGH CDBs) to it. The query
// front calls it for every device record whose handle is OSL_HANDLE_PMC.
//
// Drive ids are "raid_p<controller>:<device>", where the controller number
// packs the arcSDK address as (adapter id << 4) | channel id. A drive whose
// channel id is 16 or more, adapter id 2^28 or more or device id beyond 31
// bits cannot be named that way and is not listed.
#pragma once

#include <cstdint>

#include "osl/osl_dev.h"
#include "osl/qor_status.h"
#include "querylib/arcsdk_api.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace QordexQuerylib {

class QorGenQuery;

class QorPStoreQuery {
 public:
  QorPStoreQuery() {}
  ~QorPStoreQuery() {}
  QorPStoreQuery(const QorPStoreQuery&) = default;
  QorPStoreQuery& operator=(const QorPStoreQuery&) { return *this; }

  // Creates the SDK and reads the configuration; status 8 (after a Debug
  // line) when no SDK could be created, for example when the library is
  // absent.
  static qor_status_t init();
  // Destroys the SDK and unloads the library.
  static qor_status_t deinit();

  qor_status_t driveList(_osl_dev_info* list);
  qor_status_t driveQuery(_OSL_PDEV* dev, _osl_dev_info* list);
  qor_status_t getBusDevtype(_OSL_PDEV* dev, osl_bus_type* bus, osl_dev_type* type, osl_bus_type* transport);
  // Always 131072 bytes.
  uint32_t getMaxTransferSize(_OSL_PDEV* dev);
  // OSL_CMD_SCSI and OSL_CMD_ATA_SAT (an ATA PASS-THROUGH CDB) go to the
  // drive as SCSI commands; the time-out is not passed on. A rejected
  // command returns status 1 with its sense data.
  qor_status_t sendCommand(_OSL_PDEV* dev, osl_cmd_type type, uint8_t* cdb, uint8_t cdb_len, uint8_t dir,
                           void* data, uint32_t data_len, uint8_t* sense, uint16_t sense_len, uint32_t timeout,
                           uint8_t quiet);

 private:
  friend class QorGenQuery;

  // The controller number of a drive id: (adapter id << 4) | channel id.
  static constexpr unsigned kChannelBits = 4;
  static constexpr uint32_t adapterOf(uint32_t ctrlNum) { return ctrlNum >> kChannelBits; }
  static constexpr uint32_t channelOf(uint32_t ctrlNum) { return ctrlNum & ((1u << kChannelBits) - 1); }

  static bool isPstoreInit();
  // Appends the hard drives below object, depth first, to the list.
  static qor_status_t pstorelibCtlrInfo(arcSDK::RaidObject* object, _osl_dev_info* list);
  static void pstorelibSetHdInfo(uint32_t ctrlNum, uint32_t devId, arcSDK::HardDrive* drive,
                                 _osl_dev_identity* entry);
  static qor_status_t pstorelibGetHardDrive(_OSL_PDEV* dev, arcSDK::HardDrive** out);
  static qor_status_t pstorelibPhyDevInfo(_OSL_PDEV* dev, _osl_dev_identity* entry);
  static qor_status_t pstorelibScsiCommand(_OSL_PDEV* dev, uint8_t* cdb, uint8_t cdb_len, uint8_t dir, void* data,
                                           uint32_t data_len, uint8_t* sense, uint16_t sense_len, uint32_t timeout,
                                           uint8_t quiet);
  static void pstorelibLogScsiStatus(int priority, const _OSL_PDEV* dev, uint8_t scsiStatus,
                                     const arcSDK::Buffer& senseBuffer, uint8_t* sense, uint16_t sense_len);
  // The command for a SATA drive whose interface type is 5; status 83 for
  // any other drive.
  static qor_status_t pstorelibSataCommand(_OSL_PDEV* dev, uint8_t* cdb, uint8_t cdb_len, uint8_t dir, void* data,
                                           uint32_t data_len, uint8_t* sense, uint16_t sense_len, uint32_t timeout,
                                           uint8_t quiet);

  static arcSDK::StorLibSDK* s_pStorLibSDK;
  static arcSDK::StorLib* s_pStorLib;
  static arcSDK::System* s_pSystem;
};

}  // namespace QordexQuerylib

QORDEX_API_END
