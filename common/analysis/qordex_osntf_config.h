// The on-site NTF configuration: the object "ntfs" of a configuration file,
// which selects one NTF type (short, full, full with zero fill), an optional
// customer variant ("mode") and the steps the suite runs with their
// arguments. The reader validates every key it reads against one table and
// reports the first fault; the suite and the template generator share it.
#pragma once

#include <cstdint>
#include <string>

#include "cli/cli_item.h"
#include "common/diagnostics/qordex_custom_tests.h"
#include "osl/qor_status.h"

namespace QordexHandlers {

// The NTF types, as bits of a mask of types.
enum OsNtfType : int {
  OSNTF_SHORT = 1,
  OSNTF_FULL = 2,
  OSNTF_FULLZ = 4,
};

// The customer variant that replaces the random read compare step by the
// firmware-table check and the firmware update of the surface write.
inline constexpr int kOsNtfFwTableMode = 1;

// Every setting of the file, with the value the suite holds when a key is
// not read.
struct OsNtfConfig {
  int ntfTypeBits = 0;  // 0 until a type was selected, then one OsNtfType
  int ntfMode = 0;

  bool identify = false;
  bool smartDataCheck = false;
  uint32_t ltLimit = 0;
  uint8_t mtLimit = 0;
  uint32_t edLimit = 0;
  uint32_t pcLimit = 0;
  uint32_t lulcLimit = 0;
  bool gList = false;
  uint8_t gListThreshold = 0;
  bool smartStatusCheck = false;
  bool senseCode = false;
  bool errorDupCheck = false;
  bool dstShort = false;
  bool allSurfaceVerify = false;
  bool rndRd = false;
  uint32_t rndRdTime = 300;
  bool seqRdWr = false;
  uint32_t seqRdWrCycle = 500;
  uint64_t seqRdWrStartLba = 0;
  bool butterfly = false;
  uint32_t butterflyCycle = 500;
  uint64_t butterflyStartLba = 0;
  uint64_t butterflyEndLba = 0;
  bool randRdWr = false;
  uint32_t randRdWrCycle = 5000;
  bool randRdWrCmp = false;
  uint32_t randRdWrCmpCycle = 5000;
  bool postGList = false;
  uint8_t postGListThreshold = 0;
  bool postSmartStatusCheck = false;
  bool allWr = false;
  CliFwTableEntry fwTable;
  bool obaTest = false;
  uint32_t obaTestTime = 300;
  bool rndRdCmp = false;
  uint32_t rndRdCmpTime = 300;
  bool detail = false;
  bool smartAttribute = false;
  bool readStreamErrorLog = false;
  bool writeStreamErrorLog = false;
  bool deviceStatisticsLog = false;
  bool pendingDefectsLog = false;
  bool hdaTemperatureSct = false;
};

// The one validation rule of every key. item is the key's item (null when
// absent), named name in messages ("rnd_rd", "rnd_rd:time"). Absent: code
// 30, with "JSON %s is not found" unless quiet; quietly, an absent key that
// requiredTypes (a mask of OsNtfType) does not require for selectedType is
// not needed and answers 0. Another item type: code 25 and "JSON %s is not
// valid". A number outside minimum..maximum: code 25 with the range message.
// Messages go to standard error and the application log.
qor_status_t osntf_check_item(const CliItem* item, int expectedType, bool quiet, const std::string& name,
                              uint32_t minimum, uint64_t maximum, int requiredTypes, int selectedType);

// Reads the configuration tree (its child "ntfs") into config, key by key
// in reading order; the first fault ends the reading and is answered, the
// values read before it stay. A selected type whose key is false answers 0
// with no step read.
qor_status_t osntf_read_config(const CliContainerItem& root, OsNtfConfig& config);

// The configuration key of a type ("sntfs", "fntfs", "fntfsz"); null for any
// other value.
const char* osntf_type_key(int type);

}  // namespace QordexHandlers
