// One record of the sense log that the maker's drives keep in their internal
// log, the same on both transports: a 112-byte record (shorter in the two
// oldest SAS layouts) with the time the error happened, the fixed-format
// sense the drive returned, where on the medium it happened, the failing
// LBA and a record of the command.
//
//   byte  0  accumulated time [s], little-endian 32 bits
//         4  power-on time [s], little-endian 32 bits
//         8  fixed-format sense: key at +2, INFORMATION at +3 (big-endian),
//            ASC at +12, ASCQ at +13
//        31  head; 34 cylinder (big-endian 32); 38 sector (big-endian 16);
//        41  zone; 44 temperature [deg C]
//        56  error LBA, big-endian 64 bits      } the 112-byte
//        64  reassigned LBA, big-endian 64 bits } records only
//   command offset: the drive's 16-byte command record, little-endian: the
//            SCSI operation code, then the address (48 bits at byte 8, or
//            64 bits at byte 4 in the layout that keeps wide addresses)
#pragma once

#include <rapidjson/document.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sim/sim_bytes.h"
#include "sim/sim_read_failures.h"

namespace QordexSim {

struct SimSenseRecord {
  uint32_t time = 0;         // accumulated time of the error
  uint32_t powerOnTime = 0;  // time since the last power-on
  uint8_t key = 0;
  uint8_t asc = 0;
  uint8_t ascq = 0;
  uint32_t information = 0;  // the sense's INFORMATION field; all ones: none
  uint64_t lba = 0;          // the record's own LBA field
  uint64_t reassignLba = 0;
  uint8_t head = 0;
  uint32_t cylinder = 0;
  uint16_t sector = 0;
  uint8_t zone = 0;
  uint8_t temperature = 0;
  uint8_t opcode = 0;  // of the failed command, when command is empty
  Bytes command;       // the command record as given (up to 16 bytes); empty: built from opcode and lba

  bool operator==(const SimSenseRecord&) const = default;
};

// Where the record's parts lie in one layout.
struct SimSenseRecordShape {
  unsigned size;           // bytes of a record
  unsigned commandOffset;  // of the command record
  bool hasLba;             // the 64-bit LBA fields at bytes 56 and 64
  bool wideAddress;        // the command record keeps a 64-bit address at byte 4
};
inline constexpr SimSenseRecordShape kSimSenseRecord112{112, 88, true, false};

// Writes r into record (shape.size bytes).
void simPutSenseRecord(std::span<uint8_t> record, const SimSenseRecord& r, const SimSenseRecordShape& shape);

// The sense log is circular: record n of a list lies at place n modulo the
// places it has, so that past the last place the newest overwrite the
// oldest. The place of each of count records, none for the records
// overwritten since.
std::vector<std::optional<size_t>> simSenseLogPlaces(size_t count, size_t places);

// The record a drive keeps of a self-test that failed (opcode: the command
// that ran it): a read-element failure as MEDIUM ERROR, UNRECOVERED READ
// ERROR at the failing LBA, any other as HARDWARE ERROR, DIAGNOSTIC FAILURE
// of the failed segment. The test's log keeps the low 16 bits of its hour;
// the record is dated at the latest hour up to nowHours that has them, so a
// drive past 65535 hours dates it right, and never past nowSeconds.
SimSenseRecord simSelfTestSenseRecord(bool readFailure, uint64_t lba, uint8_t segment, uint16_t hourStamp,
                                      uint64_t nowHours, uint32_t nowSeconds, uint8_t opcode);
// The record of a host read the drive failed: MEDIUM ERROR, UNRECOVERED
// READ ERROR at the failing block, dated when it failed.
SimSenseRecord simReadFailureSenseRecord(const SimReadFailure& failure);
// The records a drive adds to its sense log as it runs, oldest first: those
// of its failed self-tests and of its failed reads (but for those its
// self-tests met, which their self-test's record shows), a self-test's
// before a read's of the same second.
std::vector<SimSenseRecord> simRecentSenseRecords(std::vector<SimSenseRecord> selfTests,
                                                  const SimReadFailures& failures);

// Sense records of a description, by place in the log:
// [{"record": 0, "time": 3600, "key": 3, "asc": "0x11", "ascq": 0, "lba": 4096,
//   "opcode": "0x28", "head": 1, "zone": 2, "temperature": 40}, ...]. Only
// "record" (0-239, each at most once) is required; "information" defaults
// to the LBA where it fits 32 bits, and "opcode" to READ(16). [] is a log
// without records. The result holds records 0 to the highest given, those
// not given empty.
bool simReadSenseRecords(const rapidjson::Value& v, std::vector<SimSenseRecord>* out);

}  // namespace QordexSim
