// One simulated drive's record in the kept-state file (sim_kept_state.h):
// taken from the drive, written as JSON, read back strictly (exactly the
// keys a record has, with values in range) and given to a drive again only
// when it fits the drive as described.
//
// Runs at the same time that change one drive merge their changes into its
// record field by field: a new field merges as one value (the run that
// changed it last wins) unless kKeptFieldMerges (sim_kept_merge.h) names a
// finer way for it: by key (an object of independent settings), by slot (a
// list of fixed length), by entry (a list runs add to independently, as a
// log's entries or a list of blocks) or by block range (the medium). A
// field merged by entry may come out longer than either run's list: its
// reader keeps what the drive can hold rather than refuse the record.
#pragma once

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/sim_identity.h"
#include "sim/sim_kept_media.h"
#include "sim/sim_kept_settings.h"
#include "sim/sim_sas_commands.h"
#include "sim/sim_sas_drive.h"

namespace QordexSim {

class SimDrive;

// A background self-test under way: its test, start and length on the
// drives' clock.
struct SimKeptRunning {
  uint8_t test = 0;
  int64_t startMs = 0;
  int64_t durationMs = 0;
  bool operator==(const SimKeptRunning&) const = default;
};

// A SAS format or sanitize started with IMMED: the additional sense code
// the drive answers with meanwhile, the progress in 65536ths the polls
// moved it on by, and its start on the drives' clock.
struct SimKeptOperation {
  uint8_t asc = 0;
  uint8_t ascq = 0;
  uint32_t progress = 0;
  int64_t startMs = 0;
  bool operator==(const SimKeptOperation&) const = default;
};

// A SATA drive's sanitize: the last operation, the status queries left
// before one in progress ends and its start on the drives' clock, and how
// the last one ended.
struct SimKeptSanitize {
  uint16_t subcommand = 0;
  uint64_t queriesLeft = 0;
  int64_t startMs = 0;
  bool completed = false;
  bool failed = false;
  bool operator==(const SimKeptSanitize&) const = default;
};

// The reads the drive failed (sim_read_failures.h): the latest, how many
// failed before them by what met the block, and the blocks they left
// pending. In the file fields of the record, each list merged entry by
// entry when runs save at once: "failed_reads" ([lba, first block, blocks,
// command, power-on seconds] each, oldest first, whatever met the block),
// "failed_reads_earlier", "failed_verifies_earlier",
// "failed_self_tests_earlier" and "pending_blocks". A record written before
// the earlier failures were counted apart has the first of those counts
// alone, of every earlier failure: they count as host reads, as they were
// shown then.
struct SimKeptFailures {
  std::vector<SimReadFailure> recent;
  SimFailureCounts earlier;
  std::vector<uint64_t> pending;
  bool empty() const { return recent.empty() && earlier == SimFailureCounts{}; }
  bool operator==(const SimKeptFailures&) const = default;
};

// One drive's record: what capture takes from the drive and apply gives it.
struct SimKeptRecord {
  std::optional<SimKeptRunning> selfTest;
  std::vector<Bytes> selfTestLog;
  uint8_t executionStatus = 0;
  SimKeptSettings settings;
  SimModeValues modes;
  std::optional<SimErasure> erasure;
  std::optional<SimKeptOperation> operation;
  SimKeptSanitize sanitize;
  SimKeptFailures readFailures;
  // The medium, once it changed from what the description made; and the
  // medium's change count it was taken at.
  std::optional<SimKeptMedia> media;
  uint64_t mediaChanges = 0;
  bool operator==(const SimKeptRecord&) const = default;
};

// The drive's state but its medium, which mediaChanges stands for: a
// write's bytes are read for the record only when it is saved.
SimKeptRecord simCaptureKeptRecord(SimDrive& drive);
// Whether two records differ in nothing but what reads and writes change:
// the medium and the failed reads.
bool simSameButReadsAndWrites(const SimKeptRecord& a, SimKeptRecord b);
std::string simKeptRecordJson(const SimKeptRecord& r, SimDriveKind kind);
// A list of byte strings under key, each as hex text (the logs' pages, the
// mode pages).
void simWriteHexList(rapidjson::Writer<rapidjson::StringBuffer>& w, const char* key, const std::vector<Bytes>& list);
// Such a list read back; false for anything else.
bool simReadHexList(const rapidjson::Value& v, std::vector<Bytes>& out);
// False for a key unknown or a value of another type or out of range.
bool simReadKeptRecord(const rapidjson::Value& v, SimKeptRecord& r);
// Gives the drive the record: false, changing nothing, when it does not fit
// the drive as described (its logs of another length, a mode page it would
// refuse, a test it does not run in the background, an operation it does
// not run).
bool simApplyKeptRecord(SimDrive& drive, const SimKeptRecord& r);

}  // namespace QordexSim
