// The walk over the entries of the internal log's sense log.
#include "devlib/scsi/qorlib_scsi_sense_log.h"

#include <algorithm>
#include <iterator>

#include "devlib/scsi/qorlib_scsi_intlog.h"

#define QOR_STATUS_UNIT "qorlib_scsi"

namespace DezozuDevlib::DezozuDevlibScsi {
namespace {

constexpr unsigned kEntriesOffset = 8;
constexpr uint32_t kNoInformation = 0xFFFFFFFFu;
constexpr uint64_t kNoLba = ~uint64_t(0);
// The layouts whose entries carry their own 64-bit LBA.
constexpr uint8_t kVariantsWithLba[] = {1, 2, 3, 31, 32, 33};
// The one layout whose command record keeps a 64-bit address.
constexpr uint8_t kVariantWideAddress = 1;

bool hasLba(uint8_t variant) {
  return std::find(std::begin(kVariantsWithLba), std::end(kVariantsWithLba), variant) != std::end(kVariantsWithLba);
}

}  // namespace

qor_status_t qorlib_scsi_walk_sense_log(QorBuffer& log, unsigned maxEntries, const QorScsiSenseLogVisit& visit) {
  uint8_t variant = 0;
  uint32_t sectionOffset = 0, sectionSize = 0, entrySize = 0, commandOffset = 0;
  if (qor_status_t status =
          qorlib_scsi_locate_sense_log(log, variant, sectionOffset, sectionSize, entrySize, commandOffset))
    return status;
  if (qorlib_scsi_sense_log_scrambled(variant))
    if (qor_status_t status = qorlib_scsi_unscramble_sense_log(log, sectionOffset, sectionSize)) return status;

  unsigned char* section = log.getBuffer() + sectionOffset;
  for (unsigned n = 0; n < maxEntries; ++n) {
    uint64_t at = kEntriesOffset + uint64_t(n) * entrySize;
    // An entry that ends exactly at the section's end is still whole.
    if (at + entrySize > sectionSize) break;
    QorBufRecord entry(section + at, entrySize, QOR_BIG_ENDIAN, kQorScsiSenseLogEntry);
    QorBufRecord command(section + at + commandOffset, entrySize - commandOffset, QOR_BIG_ENDIAN,
                         kQorScsiSenseLogCommand);
    QorScsiSenseLogEntry e;
    e.time = uint32_t(entry.value("Time Stamp"));
    e.key = uint8_t(entry.value("Sense Key"));
    e.asc = uint8_t(entry.value("Additional Sense Code"));
    e.ascq = uint8_t(entry.value("Additional Sense Code Qualifier"));
    e.opcode = uint8_t(command.value("Operation Code"));
    e.senseArea = section + at + kQorScsiSenseAreaOffset;
    e.lba = hasLba(variant) ? entry.value("LBA") : entry.value("Information");
    // The drive did not know the address when it wrote the sense; the
    // command record still has it.
    if (e.lba == kNoInformation || e.lba == kNoLba)
      e.lba = command.value(variant == kVariantWideAddress ? "Address64" : "Address48");
    if (!visit(e)) break;
  }
  return 0;
}

}  // namespace DezozuDevlib::DezozuDevlibScsi
