// Generated internal logs of the maker's SAS drives (families 8 to 13), as
// the vendor command FEh returns them: mode areas one after the other,
// each a 4-byte header (mode number, data size in 24 bits big-endian) and
// its data, "LOG" at bytes 8 to 10.
//
// The sections lie in the areas of modes 1, 16, 32 and 2 at the places the
// drive's documentation gives for each family; this file keeps its own
// copy of those places. Mode 01h has the size of its family's layout
// (841944 bytes for families 8-9, 1026264 for 10-11, 1550560 for 12 and
// 1669344 for 13), which tells a reader where its sense log lies: eight
// bytes into the "Sense Log" section, after the section's own head. Every section a healthy drive fills gets an anchor,
// a plausible value distinct from the others at a field the decoder names,
// and the workload areas get records with running log numbers, so a test
// can tell each section was read from its own bytes. The sense log and the
// failure prediction hold what the request asks for, nothing by default;
// the memory corrections stay 0. The variants make the malformed logs a decoder has to refuse.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/sim_bytes.h"
#include "sim/sim_sense_record.h"

namespace QordexSim {

class SimInternalLog;

enum class SasLogVariant {
  Whole,
  AreaMissing,  // the area of missingMode is left out; an area of another mode takes its place
  ModeTwice,    // the last area carries mode 16 again, with other data
  TooFewAreas,  // the last area is left out
  BadLogText,   // bytes 8 to 10 read "LOX"
  Short,        // the log is cut to half its length
};

struct SasLogRequest {
  int model = 12;
  SasLogVariant variant = SasLogVariant::Whole;
  uint8_t missingMode = 0x20;
  uint32_t workloadSectors = 2;    // of 4096 bytes, after the 4 bytes that open area 16
  uint32_t workload02Sectors = 2;  // in area 2, families 10-12
  // Stored as the Timer's accumulated power-on time (mode 01h bytes 32-35
  // for families 10-13): it tells the drive how much of mode 10h its
  // combined read appends.
  uint32_t powerOnSeconds = 2 * 11 * 3600;
  // The Environment Event Log's highest temperature since shipment [deg C].
  uint8_t highestTemperature = 46;
  // A drive that predicted its own failure: the Failure Prediction Data's
  // qualifier (the ASCQ of its 5Dh report) and reason, dated at the power-on
  // time; 0: a drive that predicted none.
  uint8_t predictionAscq = 0;
  uint8_t predictionReason = 0;
  // The records of mode 01h's sense log, entry n at place n; none: a drive
  // that has met no error.
  std::vector<SimSenseRecord> sense;
};

enum class SasLogPart { Event, Workload, Defects };

// A value the generator wrote, and where a decoder shows it: the item named
// item after the occurrence-th title item named title of part (an empty
// title: from the part's start).
struct SasLogAnchor {
  std::string section;  // the section's name in the log
  SasLogPart part;
  std::string title;
  unsigned occurrence;
  std::string item;
  uint64_t value;
  uint64_t logOffset;  // of the value's first byte
};

struct SasLogArea {
  uint8_t mode;
  Bytes data;  // after the header
};

struct SasLogImage {
  std::vector<SasLogArea> areas;
  std::vector<SimSenseRecord> sense;  // as the request gave them, also in area 1's bytes
  std::vector<SasLogAnchor> anchors;
  uint32_t cutTo = 0;  // Short: the log's length

  Bytes bytes() const;
  // The first data byte of the first area of mode; 0 when there is none.
  uint64_t areaBase(uint8_t mode) const;
};

// The log of request.model (8-13); an empty image for another model.
SasLogImage simSasLogImage(const SasLogRequest& request);

// The drive keeps the image's areas as its internal-log modes, in order.
void simServeSasLog(SimInternalLog& log, const SasLogImage& image);

}  // namespace QordexSim
