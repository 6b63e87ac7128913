// Generated internal logs ("Area 1") of the simulated SATA drives, per
// drive-model index (0 RQ41, 1 RQ42, 2 RQ43, 3 RQ44, 4 and 5 RQ45, 6 RQ46,
// 7 RQ47), as the drive keeps log 24h before enciphering it.
//
// An image is the header page (log address 24h, the last page of each
// area), then the sections at the places the drive's documentation gives
// for the model, all zero but for one anchor value per section that a test
// finds again under its item, the Sense Log records a test asks for, and
// workload records with increasing log numbers. From RQ43 on the log pages
// from byte 512 are also a chain of blocks (length at byte 4, tag at bytes
// 16-19): the first block spans the sections (Area 1), the second is the
// workload block "WLL " (Area 2); byte 1024 holds "LOG". RQ41 and RQ42
// keep one area (both area words equal, as those drives report them).
#pragma once

#include <rapidjson/document.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sim/sim_bytes.h"
#include "sim/sim_sense_record.h"

namespace QordexSim {

struct SimArea1Options {
  unsigned model = 7;
  // RQ41: 512-byte logical sectors, one per physical sector (else the other
  // geometry's places).
  bool native512 = true;
  // From RQ43 on: the "WLL " block, second in the chain. Without it the
  // chain ends after the first block and Area 2 is a single page.
  bool workloadBlock = true;
  // The workload block's data bytes (0: the model's workload length).
  uint32_t workloadBytes = 0;
  // The image grows to at least this many bytes, the workload block taking
  // the growth.
  uint32_t minimumLength = 0;
  // Records of the workload (the block's, else the table's place) given
  // log numbers from 1 on; the first one's is the anchor.
  uint32_t workloadRecords = 1;
  std::string mark = "LOG";  // bytes 1024-1026, from RQ43 on
  // From RQ43 on: the Error Code of Failure Prediction Data, non-zero in a
  // drive that predicted its own failure (the ASC and ASCQ of its report).
  uint32_t predictionCode = 0;
  // The Sense Log's records, record n at place n of its 240, past the last
  // place round again (sim_sense_record.h); none: a drive that has met no
  // error.
  std::vector<SimSenseRecord> sense;
  // The Timer's accumulated power-on time and the Environment Event Log's
  // highest and lowest temperatures since shipment: a drive builds them
  // from the figures it reports elsewhere (sim_ata_life.h).
  uint32_t powerOnSeconds = 2000 * 3600;
  uint8_t highestTemperature = 46;
  uint8_t lowestTemperature = 20;

  bool operator==(const SimArea1Options&) const = default;
};

// A value placed where one item of one section is read from.
struct SimArea1Anchor {
  std::string part;   // "Event log file", "Workload log file", "Defects (R and Angle) log file"
  std::string title;  // the title item the section opens with ("" for none)
  std::string item;
  uint64_t value;
  bool needsEnable;   // shown only while the container enables the section
};

struct SimArea1Image {
  Bytes bytes;
  std::vector<SimArea1Anchor> anchors;
  // Distinct medium-error (key 3) LBAs of the Sense Log's places 0-89, in
  // place order.
  std::vector<uint64_t> mediumErrorLbas;
  uint32_t workloadOffset = 0, workloadLength = 0;  // the workload the decode should take
  uint32_t blockWorkloadOffset = 0, blockWorkloadLength = 0;  // the "WLL " block's data, if any
  uint32_t tableWorkloadOffset = 0, tableWorkloadLength = 0;
};

SimArea1Image simArea1Image(const SimArea1Options& options);

// Enciphers an internal log image in place as the drive stores it: bytes
// 512 to the end of the later of Areas 1 and 2, with the build's key.
void simEncipherInternalStatus(Bytes& image);

}  // namespace QordexSim
