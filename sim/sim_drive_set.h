// A set of simulated drives, described in JSON.
//
//   {"drives": [
//     {"type": "sata", "attach": "sata", "model": "RQ44THT800", "serial": "96SATA0001",
//      "firmware": "RT04A010", "lba_count": 15628053168,
//      "logical_sector_size": 512, "physical_sector_size": 4096, "rpm": 7200,
//      "faults": [{"type": "ata_error", "ata_command": "0xEC", "error": 4, "times": 1}]},
//     {"type": "sas", "vendor": "MAKER", "model": "RQ45PKT1200", ...}]}
//
// Drive keys: "type" ("sata" or "sas"), "model", "serial", "firmware",
// "lba_count" (required); "attach", how the host reaches the drive (default:
// the type): "sata" a SATA port and "ata" a parallel ATA port (native ATA
// pass-through, no vendor text), "sat" a SATA port that shows the drive
// through SCSI translation, "sas", "scsi", "usb", "nvme" and "raid" (an OS
// RAID port) a SCSI-class adapter (SCSI pass-through; a SAS drive sits only
// on these); "device_number" (the disk's number n of PHYSICALDRIVEn, 0 to
// 99999, unique in the set; default: the drive's place in the set),
// "parent_instance_id" (the parent device's instance id, e.g.
// "USB\\VID_152D&PID_2338\\1" in JSON; default: one of the attach's own),
// "host_restarts" (whether the host starts the disk again by itself when
// one of its commands finds the unit stopped, as Linux does for a disk whose
// scsi_disk allows restarts; default: true for a SATA drive, false for a SAS
// drive, as on a SAS adapter), "max_transfer" (adapter's maximum transfer
// length, 131072),
// "physical_pages" (33), "alignment_mask" (1), "partition_style" ("raw",
// "mbr" or "gpt"; default "raw"), "partitions" (partition numbers in table
// order, e.g. [1, 2]),
// "vendor" (SCSI vendor of a SAS drive, default "MAKER"; "" reports none),
// "logical_sector_size" (512), "physical_sector_size" (4096), "rpm" (7200; 1
// is solid state), "oui" (default: the maker's), "unique_id" (36-bit part of
// the world wide name, default: from the serial), "descriptor_sense"
// (false),
// "medium_errors" (LBAs that read as unrecoverable until written, e.g.
// [1000, 1001]; a read that fails on one leaves its trace,
// sim_read_failures.h; with the defects that reproduce, at most 1024
// ranges of blocks), "write_errors" (LBAs whose writes fail, e.g. [2048]),
// "verify_errors" (LBAs whose VERIFY fails while their reads succeed, e.g.
// [4096]), "stale_blocks" (LBAs that read back every byte inverted from what
// was written: a write the drive acknowledged and lost, e.g. [8192]),
// "defects" (grown defects, each with what the drive does about it, e.g.
// [{"lba": 5000, "write": "reallocate", "self_test": true}]; keys in
// sim_defects.h), "ready_after_stop" (a drive that accepts a stop but
// keeps spinning and reports ready; false),
// "medium_error_information" (what a SAS drive's MEDIUM ERROR names in its
// INFORMATION field: "first_failing" block, the failed command's
// "transfer_start", or "none"; "first_failing"),
// "unsupported_opcodes" (SCSI commands the drive is modelled without),
// "unsupported_vpd_pages" (VPD pages a SAS drive is modelled without),
// "power_condition_page" (a SAS drive's Power Condition mode page 1Ah, "full"
// (40 bytes) or "short" (the 12 bytes of older drives: idle and standby
// timers only); default: the drive has no such page), "ata_information_page" (a SAS drive's ATA Information VPD page
// 89h, the bytes as hex text, e.g. "0089023c..."; at least its 4-byte header;
// default: none), "refused_page_controls" (the MODE SENSE page controls, 1-3,
// a SAS drive refuses, e.g. [3] for the saved values; none),
// "log_subpages" (false: a SAS drive that refuses every log subpage, the
// Supported Log Pages and Subpages list too; true), "csl_length" (bytes of
// a SAS drive's Command Sequence Log; 0: it keeps none; 8192),
// "internal_log_modes" (the modes of a SAS drive's internal log, in
// directory order, e.g. [{"mode": 1, "size": 413700}]; a mode the list
// leaves out is refused; default 01h, 02h, 04h, 08h and 10h),
// "internal_log_sas" (a SAS drive's internal log generated whole for the
// family 8 to 13 as sim_sas_log_image.h lays it out; none), "spt"
// (the SPT field of a SAS drive's Extended INQUIRY Data page, 0 to 7, and
// so the protection types its FORMAT UNIT accepts; 0: no protection),
// "ext_inquiry_vendor_bit" (the maker's bit 4 of byte 56 of that page;
// false), "tcg" (a TPer: the drive speaks the TCG security protocols; its
// keys are in sim_tper_config.h),
// "part_number" and "part_number_revision" (the customer part number a SAS
// drive reports in its page DCh, a SATA drive in its log 9Ah; default
// none), "smart_trip" (a drive whose SMART status reports a threshold
// exceeded: a SATA drive's SMART RETURN STATUS, and the failure prediction
// of its Area 1 log, a SAS drive's Informational Exceptions page; false), "health" (the attributes, self-test entries,
// error counters and internal log a drive reports, sim_health.h),
// "smart_data" (the power-on hours, maximum temperature, power cycles and
// load/unload cycles a drive reports, sim_smart_data.h), "standby" (a SATA drive that starts spun down, in
// standby; false), "media_cache_usage" (a SATA drive with the maker's media
// cache, holding that usage; default: no media cache), "identify_words" (IDENTIFY DEVICE words of a SATA drive
// replaced after it is built, e.g. {"83": "0x7401"}; the integrity word is
// made to fit again; word 255 cannot be given; word 128 may start the drive
// with security enabled, locked or frozen), "security_password" (the user
// password, 1 to 32 characters, of a SATA drive that word 128 starts with
// security enabled, held as its password field holds it: the text, then
// zero bytes; default: 32 zero bytes), "dco" (a SATA drive with the
// Device Configuration Overlay feature set; false), "firmware_after_download"
// (the revision a drive reports once downloaded microcode runs; default:
// it keeps its revision), "offset_boundary" (the exponent a SAS drive's
// WRITE BUFFER offsets are aligned to, 0-255; 9), "fast_format" (a SAS
// drive that takes FORMAT UNIT with FFMT; true), "stops_after_access" (a SAS
// drive whose spindle stops after each read, write or verify it takes, so
// that the next one finds it stopped; false), "sanitize_steps" (status queries a SATA drive's
// sanitize operation stays in progress for; 0), "sanitize_failure" (the
// failure reason, 1-255, a SATA drive's sanitize operations end with;
// default: they succeed), "temperature_history" (the samples, -128 to 127,
// at most 478, of a SATA drive's SCT temperature history; -128 marks an
// invalid sample; default: the drive has no such table),
// "phy_event_reset_refused" (a SATA drive that refuses to reset its PHY
// event counters; false), "internal_status_areas" (the last pages of Areas
// 1-3 of a SATA drive's internal status log 24h, e.g. [100, 250, 250];
// default: no such log), "internal_log_area1" (a drive-model index 0-7:
// log 24h holds a generated Area 1 log of that model, sim_ata_area1.h;
// it replaces "internal_status_areas"), "internal_log_sense" (the sense log
// records of a drive's internal log, the SATA Area 1 log's or a SAS drive's
// mode 01h, e.g. [{"record": 0, "time": 7200, "key": 3, "asc": "0x11",
// "lba": 4096}], keys in sim_sense_record.h; []: none; default: none), "csl_blocks" (the length in blocks a SATA drive's
// command sequence log reports; default: no such log), "fir_dump" (a SATA
// drive that takes the FIR dump action; false), "fixed_mode_bits" (mode page bits
// a SAS drive holds at a value and reports not changeable, e.g. [{"page": 8,
// "byte": 2, "bit": 2, "value": 0}]; sim_mode_fixed.h), "stream_errors"
// (the error counts of a SATA drive's Write and Read Stream Error logs 21h
// and 22h, e.g. {"write": 3, "read": 0}; 0), "absent_logs" (log addresses,
// 1-255, a SATA drive does not keep: its log directory lists no page of
// them and it aborts their reads, e.g. [12]; none), "gpl" (false: a SATA
// drive without General Purpose Logging, which answers only SMART READ LOG;
// true), "smart_log_directory" (false: a SATA drive that aborts a SMART READ
// LOG of the log directory, address 00h; true), "ext_errors" (the entries
// of a SATA drive's Extended Comprehensive Error log 03h, oldest first, at
// most four, e.g. [{"command": "0x25", "count": 8, "lba": 100, "lba_mode":
// true, "error": "0x04", "status": "0x51", "feature": 0}]; a drive without
// GPL keeps them in its summary error log 01h; none), "faults".
// Fault keys: "type" ("check_condition", "busy", "status", "unit_attention",
// "ioctl_failure", "ata_error", "registers_dropped": an ATA command that
// completes but whose registers never reach the host), "opcode" and
// "ata_command" (which commands it
// hits; none: all), "times" (0: always), "after" (matching commands that
// pass before it fires; 0), "seconds" (it fires only while the drive's
// clock is within that many seconds of the first command it fired on, e.g.
// a drive becoming ready for 10 s: {"type": "check_condition",
// "sense_key": 2, "asc": 4, "ascq": 1, "seconds": 10}; 0: no time limit),
// "sense_key", "asc", "ascq",
// "format" ("fixed" or "descriptor"), "sense" (raw sense bytes as hex text),
// "status" (SCSI status for "status"; ATA status for "ata_error"),
// "os_error", "error" (ATA error register).
// Numbers may be written as JSON numbers or as texts ("0x1F").
//
// Serial ports, and the power switch board on one of them:
//
//   {"drives": [{..., "channel": 3}],
//    "serial_ports": [{"name": "COM1"}, {"name": "COM3", "power_board": true}]}
//
// Port keys: "name" (required; opened as "\\.\" + name), "power_board"
// (false: a port that never answers). A drive with "channel" (1 to 24) draws
// its power from that channel of the board: it is present only while the
// channel is on (all are on at start). "channel" needs a board in the set.
//
// Storage ports, among them CSMI ports with drives on their phys:
//
//   {"drives": [{..., "csmi": {"port": 1, "phy": 2}}],
//    "storage_ports": [{"csmi": false}, {"phys": 8, "raid_sets": [[{"model": "NVMe X",
//      "serial": "S1", "firmware": "F1", "sas_address": "00 00 00 02 00 00 00 00"}]]}]}
//
// Storage port keys: "csmi" (true; false: a port that does not answer CSMI),
// "phys" (1 to 32, default 8), "raid_sets" (the sets of an Intel RST port,
// each a list of members; without it the port refuses the RAID requests),
// "status_fis" (true; false: a port whose STP pass-through succeeds but
// leaves the status FIS zeroed, the drive's registers lost).
// Member keys: "sas_address" (8 bytes as hex text, byte 3 the target;
// required), "model", "firmware", "serial", "status" (bDriveStatus, 0 OK). A
// drive with "csmi" sits on phy "phy" (0 to 31) of CSMI storage port "port"
// and is no disk of the host.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "osl/qor_status.h"
#include "sim/sim_csmi_port.h"
#include "sim/sim_drive.h"
#include "sim/sim_power_board.h"

namespace QordexSim {

class SimDriveSet {
 public:
  // The setting of QORDEX_VIRTUAL_DRIVES: "builtin" for the demo set compiled
  // into the library, otherwise the path of a JSON description: a regular
  // file of at most 16 MiB, nested at most OSL_JSON_MAX_DEPTH (128) levels,
  // describing at most 256 drives. On failure the set stays empty and error
  // says what was wrong, with the file's path.
  static qor_status_t load(const char* setting, SimDriveSet* out, std::string* error);
  static qor_status_t parse(std::string_view json, SimDriveSet* out, std::string* error);
  static qor_status_t readFile(const std::string& path, SimDriveSet* out, std::string* error);
  // The demo set: two SATA drives (one on a SATA port, one behind a SAS
  // adapter) and two SAS drives.
  static std::string_view builtinJson();
  // Every key and fault type a description may use, of every kind of
  // object in it (the documentation above names each).
  static std::vector<std::string_view> descriptionKeys();

  struct SerialPortSpec {
    std::string name;
    bool powerBoard = false;
  };

  size_t size() const { return drives_.size(); }
  SimDrive& drive(size_t index) { return *drives_.at(index); }
  // channel: the board channel that powers the drive, 0 for none.
  void add(std::unique_ptr<SimDrive> drive, unsigned channel = 0) {
    drives_.push_back(std::move(drive));
    channels_.push_back(channel);
  }
  // Whether drive index is there for the host to see: not behind the board,
  // or its channel is on.
  bool present(size_t index) const;

  const std::vector<SerialPortSpec>& serialPorts() const { return serialPorts_; }
  void addSerialPort(SerialPortSpec port);
  // The board of the set; null when none is described.
  SimPowerBoard* powerBoard() { return board_.get(); }
  // Storage ports, in enumeration order.
  size_t storagePortCount() const { return storagePorts_.size(); }
  const SimCsmiPortSpec& storagePort(size_t index) const { return storagePorts_.at(index); }
  void addStoragePort(SimCsmiPortSpec port) { storagePorts_.push_back(std::move(port)); }

  // The device number of the drive at index.
  uint32_t deviceNumber(size_t index) const {
    return drives_.at(index)->placement().deviceNumber.value_or(uint32_t(index));
  }

 private:
  std::vector<std::unique_ptr<SimDrive>> drives_;
  std::vector<unsigned> channels_;
  std::vector<SerialPortSpec> serialPorts_;
  std::vector<SimCsmiPortSpec> storagePorts_;
  std::unique_ptr<SimPowerBoard> board_;
};

}  // namespace QordexSim
