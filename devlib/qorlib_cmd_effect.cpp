// The tables of what each command does to the drive.
#include "devlib/qorlib_cmd_effect.h"

#include <iterator>
#include <string_view>

#include "devlib/ata/qorlib_ata_cmd.h"

namespace DezozuDevlib {

namespace {

struct ScsiRow {
  uint8_t opcode;
  int serviceAction;  // -1: any
  _QorCmdEffect effect;
};
// Anything not listed changes the drive. READ BUFFER is left out: some of
// its modes make the drive take a new snapshot of its error history.
constexpr ScsiRow kScsi[] = {
    {0x00, -1, QOR_CMD_READS},    // TEST UNIT READY
    {0x03, -1, QOR_CMD_READS},    // REQUEST SENSE
    {0x12, -1, QOR_CMD_READS},    // INQUIRY
    {0x1A, -1, QOR_CMD_READS},    // MODE SENSE(6)
    {0x5A, -1, QOR_CMD_READS},    // MODE SENSE(10)
    {0x1C, -1, QOR_CMD_READS},    // RECEIVE DIAGNOSTIC RESULTS
    {0x25, -1, QOR_CMD_READS},    // READ CAPACITY(10)
    {0x37, -1, QOR_CMD_READS},    // READ DEFECT DATA(10)
    {0xB7, -1, QOR_CMD_READS},    // READ DEFECT DATA(12)
    {0x4D, -1, QOR_CMD_READS},    // LOG SENSE
    {0x5E, -1, QOR_CMD_READS},    // PERSISTENT RESERVE IN
    {0x9E, 0x10, QOR_CMD_READS},  // READ CAPACITY(16)
    {0x9E, 0x12, QOR_CMD_READS},  // GET LBA STATUS
    {0xA3, 0x0C, QOR_CMD_READS},  // REPORT SUPPORTED OPERATION CODES
    {0xA3, 0x0D, QOR_CMD_READS},  // REPORT SUPPORTED TASK MANAGEMENT FUNCTIONS
    {0xAB, 0x01, QOR_CMD_READS},  // READ MEDIA SERIAL NUMBER
    {0x08, -1, QOR_CMD_MEDIA},    // READ(6)
    {0x28, -1, QOR_CMD_MEDIA},    // READ(10)
    {0xA8, -1, QOR_CMD_MEDIA},    // READ(12)
    {0x88, -1, QOR_CMD_MEDIA},    // READ(16)
    {0x2F, -1, QOR_CMD_MEDIA},    // VERIFY(10)
    {0xAF, -1, QOR_CMD_MEDIA},    // VERIFY(12)
    {0x8F, -1, QOR_CMD_MEDIA},    // VERIFY(16)
    {0x0A, -1, QOR_CMD_MEDIA},    // WRITE(6)
    {0x2A, -1, QOR_CMD_MEDIA},    // WRITE(10)
    {0xAA, -1, QOR_CMD_MEDIA},    // WRITE(12)
    {0x8A, -1, QOR_CMD_MEDIA},    // WRITE(16)
};

struct AtaRow {
  uint8_t command;
  int feature;  // -1: any
  _QorCmdEffect effect;
};
constexpr AtaRow kAta[] = {
    {0xEC, -1, QOR_CMD_READS},    // IDENTIFY DEVICE
    {0xA1, -1, QOR_CMD_READS},    // IDENTIFY PACKET DEVICE
    {0xB0, 0xD0, QOR_CMD_READS},  // SMART READ DATA
    {0xB0, 0xD1, QOR_CMD_READS},  // SMART READ ATTRIBUTE THRESHOLDS
    {0xB0, 0xD5, QOR_CMD_READS},  // SMART READ LOG
    {0xB0, 0xDA, QOR_CMD_READS},  // SMART RETURN STATUS
    {0x2F, -1, QOR_CMD_READS},    // READ LOG EXT
    {0x47, -1, QOR_CMD_READS},    // READ LOG DMA EXT
    {0xE5, -1, QOR_CMD_READS},    // CHECK POWER MODE
    {0x0B, -1, QOR_CMD_READS},    // REQUEST SENSE DATA EXT
    {0x27, -1, QOR_CMD_READS},    // READ NATIVE MAX ADDRESS EXT
    {0x78, 0x0000, QOR_CMD_READS},  // GET NATIVE MAX ADDRESS EXT
    {0xB1, 0xC2, QOR_CMD_READS},  // DEVICE CONFIGURATION IDENTIFY
    {0x20, -1, QOR_CMD_MEDIA},    // READ SECTORS
    {0x24, -1, QOR_CMD_MEDIA},    // READ SECTORS EXT
    {0x25, -1, QOR_CMD_MEDIA},    // READ DMA EXT
    {0xC8, -1, QOR_CMD_MEDIA},    // READ DMA
    {0x60, -1, QOR_CMD_MEDIA},    // READ FPDMA QUEUED
    {0x40, -1, QOR_CMD_MEDIA},    // READ VERIFY SECTORS
    {0x42, -1, QOR_CMD_MEDIA},    // READ VERIFY SECTORS EXT
    {0x30, -1, QOR_CMD_MEDIA},    // WRITE SECTORS
    {0x34, -1, QOR_CMD_MEDIA},    // WRITE SECTORS EXT
    {0x35, -1, QOR_CMD_MEDIA},    // WRITE DMA EXT
    {0xCA, -1, QOR_CMD_MEDIA},    // WRITE DMA
    {0x61, -1, QOR_CMD_MEDIA},    // WRITE FPDMA QUEUED
};
constexpr uint8_t kSanitize = 0xB4;
constexpr uint16_t kSanitizeStatus = 0x0000;
constexpr uint16_t kClearFailure = 0x0001;  // Count bit 0: leave the failure state

// The effect of the ATA command an ATA PASS-THROUGH CDB of that layout
// carries (its Command, Feature and Count fields).
_QorCmdEffect carriedEffect(const uint8_t* cdb, QorLayout layout) {
  auto field = [&](std::string_view name) -> uint64_t {
    for (const QorFieldSpec& f : layout) {
      if (f.name != name) continue;
      return qorWordBits(qorReadWord(cdb + f.offset, f.length, QOR_BIG_ENDIAN), f.form.lowBit, f.highBit());
    }
    return 0;
  };
  return qorAtaCommandEffect(uint8_t(field("Command")), uint16_t(field("Feature")), uint16_t(field("Sector Count")));
}

}  // namespace

_QorCmdEffect qorAtaCommandEffect(uint8_t command, uint16_t feature, uint16_t count) {
  // SANITIZE STATUS EXT reads, unless it clears the failure state.
  if (command == kSanitize && feature == kSanitizeStatus)
    return (count & kClearFailure) != 0 ? QOR_CMD_CHANGES : QOR_CMD_READS;
  for (const AtaRow& row : kAta)
    if (row.command == command && (row.feature < 0 || uint16_t(row.feature) == feature)) return row.effect;
  return QOR_CMD_CHANGES;
}

_QorCmdEffect qorScsiCommandEffect(const uint8_t* cdb, size_t length) {
  if (cdb == nullptr || length == 0) return QOR_CMD_CHANGES;
  const uint8_t opcode = cdb[0];
  // ATA PASS-THROUGH(16) and (12): the command, Feature and Count they carry.
  using namespace DezozuDevlibSata::DezozuDevlibSataInternal;
  if (opcode == kQorSatpOpcode && length >= qorLayoutSize(kQorSatpPassthroughLayout))
    return carriedEffect(cdb, kQorSatpPassthroughLayout);
  if (opcode == kQorSatp12Opcode && length >= 12) return carriedEffect(cdb, kQorSatp12Layout);
  const int serviceAction = length > 1 ? cdb[1] & 0x1F : -1;
  for (const ScsiRow& row : kScsi)
    if (row.opcode == opcode && (row.serviceAction < 0 || row.serviceAction == serviceAction)) return row.effect;
  return QOR_CMD_CHANGES;
}

}  // namespace DezozuDevlib
