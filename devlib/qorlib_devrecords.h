// The plain records and enumerations that the device interface (QorGenDev)
// hands out. The command library keeps them in its command objects and the
// console program copies them by value, so both deliverables are built from
// this one declaration. Records own their memory only through standard
// strings and vectors; drive buffers belong to the result holders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "devlib/qorlib_dataitem.h"
#include "devlib/qorlib_drive_judge.h"
#include "devlib/qorlib_field.h"
#include "devlib/qorlib_unit_readiness.h"
#include "osl/osl_dev.h"
#include "osl/qor_status.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib {

class QorBuffer;

namespace DezozuDevlibScsi::DezozuDevlibScsiInternal {
class QorModeParam;
}

// Drive-model index: selects the per-model layouts of the maker's internal
// logs. 0-7 are the SATA families, 8-13 the SAS families.
enum _QorDriveModel : uint32_t {
  QOR_MODEL_SATA_RQ41 = 0,
  QOR_MODEL_SATA_RQ42 = 1,
  QOR_MODEL_SATA_RQ43 = 2,
  QOR_MODEL_SATA_RQ44 = 3,
  QOR_MODEL_SATA_RQ45_THT = 4,
  QOR_MODEL_SATA_RQ45_TKT = 5,
  QOR_MODEL_SATA_RQ46 = 6,
  QOR_MODEL_SATA_RQ47 = 7,
  QOR_MODEL_SAS_RQ43 = 8,
  QOR_MODEL_SAS_RQ44 = 9,
  QOR_MODEL_SAS_RQ45_PHT = 10,
  QOR_MODEL_SAS_RQ45_PKT = 11,
  QOR_MODEL_SAS_RQ46 = 12,
  QOR_MODEL_SAS_RQ47 = 13,
};

// Log access of a log read or a log directory.
enum _QorDevLogType : uint32_t {
  QOR_LOG_TYPE_AUTO = 0,       // the device picks the access
  QOR_LOG_TYPE_ATA_GPL = 1,    // ATA general-purpose log
  QOR_LOG_TYPE_ATA_SMART = 2,  // ATA SMART log
  QOR_LOG_TYPE_SCSI = 3,       // SCSI log page
};

// Internal-log modes: 1-8 name the SAS modes, 12-14 the SATA areas.
enum _QorInternalLogMode : uint32_t {
  QOR_INTLOG_DRIVE_STATUS = 1,
  QOR_INTLOG_DRIVE_INTERNAL = 2,
  QOR_INTLOG_COMMAND = 3,
  QOR_INTLOG_CONTROLLER_INTERNAL = 4,
  QOR_INTLOG_EXT_DRIVE_HISTORY = 5,
  QOR_INTLOG_DRIVE_CURRENT_STATUS = 6,
  QOR_INTLOG_TIME_LINE = 7,
  QOR_INTLOG_INSIDE_INFORMATION = 8,
  QOR_INTLOG_AREA1 = 12,
  QOR_INTLOG_AREA2 = 13,
  QOR_INTLOG_AREA3 = 14,
  QOR_INTLOG_ALL = 255,
};

enum _QorLogParseTestType : uint32_t {
  QOR_LOG_PARSE_ALL = 0,
  QOR_LOG_PARSE_DRIVE_HEALTH = 1,  // also selects the combined internal-log read
  QOR_LOG_PARSE_DIAGNOSTICS = 2,
  QOR_LOG_PARSE_FIR_DUMP = 3,
};

enum _QorVendorLogMode : uint32_t {
  QOR_VENDOR_LOG_CSL = 1,  // command sequence log
  QOR_VENDOR_LOG_FIR = 2,  // FIR dump
};

enum _QorSelfTestCmd : uint32_t {
  QOR_SELFTEST_OFFLINE = 0,
  QOR_SELFTEST_SHORT = 1,
  QOR_SELFTEST_EXTENDED = 2,
  QOR_SELFTEST_CONVEYANCE = 3,
  QOR_SELFTEST_SELECTIVE = 4,
  QOR_SELFTEST_ABORT = 5,
};

enum _QorSelfTestStatus : uint32_t {
  QOR_SELFTEST_COMPLETED = 0,  // also "not running" for the current test
  QOR_SELFTEST_ACTIVE = 1,
  QOR_SELFTEST_COMPONENT_ERROR = 2,
  QOR_SELFTEST_LBA_ERROR = 3,
  QOR_SELFTEST_ABORTED = 4,
  QOR_SELFTEST_UNKNOWN = 5,
  QOR_SELFTEST_HARDWARE_ERROR = 6,
};

enum _QorSanitizeMode : uint32_t {
  QOR_SANITIZE_CRYPTO_SCRAMBLE = 1,
  QOR_SANITIZE_BLOCK_ERASE = 2,
  QOR_SANITIZE_OVERWRITE = 3,
  QOR_SANITIZE_EXIT_FAILURE = 4,   // the program's leaving of the failure state
  QOR_SANITIZE_SECURITY_ERASE = 5, // an ATA security erase, never a sanitize
};

enum _QorSecEraseMode : uint32_t {
  QOR_SEC_ERASE_NORMAL = 0,
  QOR_SEC_ERASE_ENHANCED = 1,
};

enum _QorSanitizeDeviceState : uint32_t {
  QOR_SANITIZE_STATE_IN_PROGRESS = 0,
  QOR_SANITIZE_STATE_FROZEN = 1,
  QOR_SANITIZE_STATE_COMPLETED = 2,
  QOR_SANITIZE_STATE_FAILED = 3,
  QOR_SANITIZE_STATE_NONE = 15,
};

// Feature identifiers of the feature slots.
enum _QorDevFeatureId : uint32_t {
  QOR_FEATURE_WRITE_CACHE = 1,
  QOR_FEATURE_READ_CACHE = 2,
  QOR_FEATURE_SMART = 3,
  QOR_FEATURE_SECURITY = 4,
  QOR_FEATURE_ENHANCED_SECURITY = 5,
  QOR_FEATURE_SENSE_DATA_REPORTING = 6,
  QOR_FEATURE_SECURITY_PROTOCOLS = 7,  // trusted computing
  QOR_FEATURE_POWER_STATE = 9,
  QOR_FEATURE_SMART_INFO = 25,
  QOR_FEATURE_EVENT_COUNTERS = 26,
  QOR_FEATURE_STATISTICS = 27,
  QOR_FEATURE_SSD_STATISTICS = 28,
  QOR_FEATURE_SSC = 29,
  QOR_FEATURE_THROTTLE_TEMPS = 30,  // MT1 in bits 16-31, MT2 in bits 0-15, kelvin
  QOR_FEATURE_MT1 = 31,
  QOR_FEATURE_MT2 = 32,
};

enum _QorDevDumpDataType : uint32_t {
  QOR_DUMP_DEVICE_INFO = 0,
  QOR_DUMP_IDENTIFY = 1,  // INQUIRY data for SAS drives
  QOR_DUMP_SMART = 2,
  QOR_DUMP_LOG_PAGE = 3,
  QOR_DUMP_MODE_PAGE = 4,
  QOR_DUMP_VPD_PAGE = 5,
  QOR_DUMP_FEATURE = 6,
  QOR_DUMP_INTERNAL_LOG = 7,
  QOR_DUMP_CSL_HEADER = 8,
  QOR_DUMP_CSL_DATA = 9,
};

enum _QorModeSetInputType : uint32_t {
  QOR_MODE_SET_ITEMS = 0,   // apply the items' values to the page first
  QOR_MODE_SET_BUFFER = 1,  // send the page buffer as the caller changed it
};

enum _QorDataDirection : uint32_t {
  QOR_DATA_OUT = 1,  // to the drive
  QOR_DATA_IN = 2,   // from the drive
};

enum _QorNsAttachAction : uint32_t {
  QOR_NS_ATTACH = 0,
  QOR_NS_DETACH = 1,
};

// NVMe namespace and controller entries of slots 74 and 75. No drive class
// of this system fills them; the slots answer "Feature unsupported".
struct _QorNvmNsItem {
  uint32_t nsid = 0;
};
struct _QorNvmCtlItem {
  uint16_t controller_id = 0;
};

// What one drive is, as the command library reports it. The fields from
// dev_num to zoned are those of the drive-list entry, in its order and types;
// the command library zero-fills the record ({}) before filling it.
struct _QorDevProperty {
  uint16_t dev_num;
  char dev_id[32];
  char fw_rev[9];
  char model[41];
  char reserved[9];
  char serial[21];
  osl_bus_type bus_type;
  osl_dev_type dev_type;
  osl_bus_type transport;
  int16_t lun;
  uint32_t media_type;  // 1 solid state, 2 rotating, 3 undetermined
  uint8_t valid;
  uint8_t zoned;
  int16_t reserved16;
  uint32_t max_xfer_len;  // bytes
  uint8_t unit_ready;
  uint8_t op_locked;  // the device-operation lock is held by another instance
  // Capability byte 1.
  uint8_t smart_supported : 1;
  uint8_t smart_enabled : 1;
  uint8_t self_test_supported : 1;
  uint8_t security_supported : 1;        // SCSI: block erase
  uint8_t enhanced_erase_supported : 1;  // SCSI: cryptographic erase
  uint8_t security_enabled : 1;
  uint8_t security_locked : 1;
  uint8_t security_frozen : 1;
  // Capability byte 2.
  uint8_t write_cache_supported : 1;
  uint8_t write_cache_enabled : 1;
  uint8_t read_cache_supported : 1;
  uint8_t read_cache_enabled : 1;
  uint8_t fw_download_supported : 1;
  uint8_t deferred_fw_download_supported : 1;
  uint8_t fw_download_dma_supported : 1;
  uint8_t provision_supported : 1;
  // Capability byte 3.
  uint8_t read_log_supported : 1;
  uint8_t sense_data_reporting : 1;
  uint8_t details_valid : 1;  // the capability bits were filled
  uint8_t crypto_scramble_supported : 1;
  uint8_t ext_inq_vendor_bit : 1;
  uint8_t spt_type2_only : 1;
  // Why the drive list could not open and identify a drive the host lists
  // (its IDENTIFY or INQUIRY failed or was refused, or a command of its open
  // was refused); 0 when it could.
  qor_status_t identify_status;
  // Why the drive refused a command of its open for a reason it gave
  // (reserved by another host, a format under way...): the failure of an
  // unidentified drive, or a property an identified one did not report;
  // its refusal is QOR_REFUSAL_NONE otherwise.
  _QorFailureJudgement identify_refusal;
  // Why the unit was not ready (unit_ready 0) when the drive list tested it:
  // in standby, stopped, becoming ready, a format or sanitize under way...
  _QorUnitReadiness unit_readiness;
};

#define QOR_SAME_IDENTITY_FIELD(field)                                            \
  static_assert(offsetof(_QorDevProperty, field) == offsetof(_osl_dev_identity, field) && \
                sizeof(_QorDevProperty::field) == sizeof(_osl_dev_identity::field))
QOR_SAME_IDENTITY_FIELD(dev_num);
QOR_SAME_IDENTITY_FIELD(dev_id);
QOR_SAME_IDENTITY_FIELD(fw_rev);
QOR_SAME_IDENTITY_FIELD(model);
QOR_SAME_IDENTITY_FIELD(reserved);
QOR_SAME_IDENTITY_FIELD(serial);
QOR_SAME_IDENTITY_FIELD(bus_type);
QOR_SAME_IDENTITY_FIELD(dev_type);
QOR_SAME_IDENTITY_FIELD(transport);
QOR_SAME_IDENTITY_FIELD(lun);
QOR_SAME_IDENTITY_FIELD(media_type);
QOR_SAME_IDENTITY_FIELD(valid);
QOR_SAME_IDENTITY_FIELD(zoned);
#undef QOR_SAME_IDENTITY_FIELD

// One entry of a log or mode-page directory.
struct _QorDirEntry {
  uint8_t id = 0;                 // page code (ATA: log address)
  std::vector<uint16_t> sub_ids;  // subpage codes; empty for an ATA log, whose pages page_count gives
  std::string name;
  uint64_t value = 0;  // 0 for SCSI pages; the ATA directories fill it
  // ATA log directories: the log's page count as the directory gives it, its
  // pages being 0 .. page_count - 1. A directory may claim 65535 pages for
  // each of its 256 logs, so the pages are counted, never listed.
  uint16_t page_count = 0;
};

// One mode parameter as the mode-page slots hand it out.
struct _QorModeItem {
  std::string name;      // long name
  std::string mnemonic;  // short name, the key for setting it
  uint64_t mask = 0;     // all ones over the field's width; 0 when not settable
  uint64_t value = 0;    // current value
  uint64_t default_value = 0;
  uint64_t saved_value = 0;
  uint8_t changeable = 0;
  uint8_t read_only = 0;  // header items, never written back
  // Whether the drive gave the default, saved and changeable values: a drive
  // may refuse a page control (many refuse saved values), and the column it
  // did not give holds 0.
  uint8_t has_default = 1;
  uint8_t has_saved = 1;
  uint8_t has_changeable = 1;

  _QorModeItem() = default;
  _QorModeItem(std::string name, std::string mnemonic, uint64_t value, uint64_t mask, uint8_t read_only)
      : name(std::move(name)), mnemonic(std::move(mnemonic)), mask(mask), value(value), read_only(read_only) {}
  // An item that only shows a field (mask 0): the field's current value.
  _QorModeItem(std::string name, const QorBufField* field, std::string mnemonic, uint8_t read_only)
      : _QorModeItem(std::move(name), std::move(mnemonic), field->value(), 0, read_only) {}
  // A settable parameter: its long name, mnemonic, mask and current value.
  // Defined with the mode parameter classes.
  explicit _QorModeItem(const DezozuDevlibScsi::DezozuDevlibScsiInternal::QorModeParam& param);
};

struct _QorFwSlot {
  uint8_t slot = 0;
  std::string revision;
  uint8_t read_only = 0;  // set when the slot takes no firmware download
};

struct _QorFwInfo {
  std::string revision;  // running firmware
  std::vector<_QorFwSlot> slots;
  uint8_t current_slot = 0;
  uint8_t next_slot = 0;  // slot active after the next reset; 0 = none
};

// One self-test log entry.
struct _QorSelfTestResult {
  uint16_t number = 0;
  _QorSelfTestCmd type = QOR_SELFTEST_OFFLINE;
  uint32_t captive = 0;
  _QorSelfTestStatus status = QOR_SELFTEST_COMPLETED;
  uint64_t failing_lba = 0;
  uint16_t power_on_hours = 0;
  uint32_t reserved32 = 0;
  uint8_t checkpoint = 0;  // ATA failure checkpoint; 0 from SCSI drives
};

struct _QorSmartAttr {
  uint8_t id = 0;
  std::string name;
  uint16_t flags = 0;
  uint8_t value = 0;
  uint8_t worst = 0;
  uint64_t raw = 0;  // the whole raw value, not cut to 16 bits

  _QorSmartAttr() = default;
  _QorSmartAttr(uint8_t id, std::string name, uint16_t flags, uint8_t value, uint8_t worst, uint64_t raw)
      : id(id), name(std::move(name)), flags(flags), value(value), worst(worst), raw(raw) {}
};

struct _QorSmartAttrThreshold {
  uint8_t id = 0;
  std::string name;
  uint8_t threshold = 0;

  _QorSmartAttrThreshold() = default;
  _QorSmartAttrThreshold(uint8_t id, std::string name, uint8_t threshold)
      : id(id), name(std::move(name)), threshold(threshold) {}
};

// One command record of an ATA extended comprehensive SMART error entry.
struct _QorSmartErrCmd {
  uint8_t device_control;
  uint16_t feature;
  uint16_t count;
  uint64_t lba;
  uint8_t device;
  uint8_t command;
  uint32_t timestamp_ms;
};

// The ATA view: one entry of the extended comprehensive SMART error log.
struct _QorSmartErrAta {
  _QorSmartErrCmd commands[5];
  uint8_t command_count;  // records used, at most 5
  uint8_t transport;
  uint8_t error;
  uint16_t err_count;
  uint64_t err_lba;
  uint8_t err_device;
  uint8_t status;
  uint32_t device_state;
  uint16_t life_hours;
};

// The SAS view: one defect of the primary or grown defect list.
struct _QorSmartErrDefect {
  uint64_t defect;     // the defect-list entry as read, big-endian
  uint32_t list_type;  // 2 primary, 1 grown
};

// One entry of slot 11: ATA drives fill the ata view, SAS drives the defect
// view. A new entry is all zero, so the unused rest of a defect entry is too.
struct _QorSmartErrEntry {
  union {
    _QorSmartErrAta ata;
    _QorSmartErrDefect defect;
  };
  _QorSmartErrEntry() : ata{} {}
};

// One decoded part of a log, such as "Event log file".
struct _QorInternalLogDataTuple {
  std::string name;
  std::vector<_QorDataItem> items;
};

// One piece of a device dump. Once appended to a dump list the element owns
// its buffer; the command library deletes it with the dump.
struct _QorDevDumpData {
  _QorDevDumpDataType type = QOR_DUMP_DEVICE_INFO;
  qor_status_t status = 0;
  uint8_t code = 0;        // page or mode code
  uint32_t qualifier = 0;  // subpage, page number or parameter
  QorBuffer* data = nullptr;
};

// A calendar date as the generic device's date operations take it.
struct _QorDate {
  uint8_t day = 0;    // 1-31
  uint8_t month = 0;  // 1-12
  uint16_t year = 0;  // full year, at most 2050
};

}  // namespace DezozuDevlib

QORDEX_API_END
