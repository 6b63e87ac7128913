// The tables of what each command does to the drive.
#include "devlib/qorlib_cmd_effect.h"

#include <cstdio>
#include <iterator>
#include <string_view>

#include "devlib/ata/qorlib_ata_cmd.h"

namespace DezozuDevlib {

namespace {

// Sorts a command into one that only reads the drive, one that reads, writes or verifies media
// blocks, and one that changes the drive, and finds its name. A SCSI CDB is looked up in kScsi by
// opcode and service action; an ATA PASS-THROUGH CDB is unpacked by carriedCommand and then takes
// the same path as a plain ATA command, through kAta. Both searches stop at the first matching
// row, which infoOf copies into a _QorCmdInfo. A command without a row keeps that struct's
// defaults, QOR_CMD_CHANGES and a null name, so a gap in the tables errs towards not repeating it.
struct ScsiRow {
  uint8_t opcode;
  int serviceAction;  // -1: any
  _QorCmdEffect effect;
  const char* name;
  // Rows leave out trailing flags that are false. A row that sets writes must give asksState
  // first, as WRITE(10) does with false, true; a single true would mark it as a state query
  // instead.
  bool asksState = false;
  bool writes = false;  // a media command that writes its blocks
};
// Anything not listed changes the drive. READ BUFFER changes it: some of its
// modes make the drive take a new snapshot of its error history. The
// maker's internal-log command FEh only reads, as the SATA drive's
// internal-log pages are read with READ LOG EXT.
constexpr ScsiRow kScsi[] = {
    {0x00, -1, QOR_CMD_READS, "TEST UNIT READY", true},
    {0x03, -1, QOR_CMD_READS, "REQUEST SENSE", true},
    {0x12, -1, QOR_CMD_READS, "INQUIRY"},
    {0x1A, -1, QOR_CMD_READS, "MODE SENSE(6)"},
    {0x5A, -1, QOR_CMD_READS, "MODE SENSE(10)"},
    {0x1C, -1, QOR_CMD_READS, "RECEIVE DIAGNOSTIC RESULTS"},
    {0x25, -1, QOR_CMD_READS, "READ CAPACITY(10)"},
    {0x37, -1, QOR_CMD_READS, "READ DEFECT DATA(10)"},
    {0xB7, -1, QOR_CMD_READS, "READ DEFECT DATA(12)"},
    {0x4D, -1, QOR_CMD_READS, "LOG SENSE"},
    {0x5E, -1, QOR_CMD_READS, "PERSISTENT RESERVE IN"},
    {0x9E, 0x10, QOR_CMD_READS, "READ CAPACITY(16)"},
    {0x9E, 0x12, QOR_CMD_READS, "GET LBA STATUS"},
    {0xA3, 0x0C, QOR_CMD_READS, "REPORT SUPPORTED OPERATION CODES"},
    {0xA3, 0x0D, QOR_CMD_READS, "REPORT SUPPORTED TASK MANAGEMENT FUNCTIONS"},
    {0xAB, 0x01, QOR_CMD_READS, "READ MEDIA SERIAL NUMBER"},
    {0xFE, -1, QOR_CMD_READS, "READ INTERNAL LOG"},
    {0x08, -1, QOR_CMD_MEDIA, "READ(6)"},
    {0x28, -1, QOR_CMD_MEDIA, "READ(10)"},
    {0xA8, -1, QOR_CMD_MEDIA, "READ(12)"},
    {0x88, -1, QOR_CMD_MEDIA, "READ(16)"},
    {0x2F, -1, QOR_CMD_MEDIA, "VERIFY(10)"},
    {0xAF, -1, QOR_CMD_MEDIA, "VERIFY(12)"},
    {0x8F, -1, QOR_CMD_MEDIA, "VERIFY(16)"},
    {0x0A, -1, QOR_CMD_MEDIA, "WRITE(6)", false, true},
    {0x2A, -1, QOR_CMD_MEDIA, "WRITE(10)", false, true},
    {0xAA, -1, QOR_CMD_MEDIA, "WRITE(12)", false, true},
    {0x8A, -1, QOR_CMD_MEDIA, "WRITE(16)", false, true},
    {0x04, -1, QOR_CMD_CHANGES, "FORMAT UNIT"},
    {0x07, -1, QOR_CMD_CHANGES, "REASSIGN BLOCKS"},
    {0x15, -1, QOR_CMD_CHANGES, "MODE SELECT(6)"},
    {0x55, -1, QOR_CMD_CHANGES, "MODE SELECT(10)"},
    {0x1B, -1, QOR_CMD_CHANGES, "START STOP UNIT"},
    {0x1D, -1, QOR_CMD_CHANGES, "SEND DIAGNOSTIC"},
    {0x35, -1, QOR_CMD_CHANGES, "SYNCHRONIZE CACHE(10)"},
    {0x91, -1, QOR_CMD_CHANGES, "SYNCHRONIZE CACHE(16)"},
    {0x3B, -1, QOR_CMD_CHANGES, "WRITE BUFFER"},
    {0x3C, -1, QOR_CMD_CHANGES, "READ BUFFER(10)"},
    {0x9B, -1, QOR_CMD_CHANGES, "READ BUFFER(16)"},
    {0x48, -1, QOR_CMD_CHANGES, "SANITIZE"},
    {0x4C, -1, QOR_CMD_CHANGES, "LOG SELECT"},
    {0x9F, 0x11, QOR_CMD_CHANGES, "WRITE LONG(16)"},
    {0xA2, -1, QOR_CMD_CHANGES, "SECURITY PROTOCOL IN"},
    {0xB5, -1, QOR_CMD_CHANGES, "SECURITY PROTOCOL OUT"},
    {0x5F, -1, QOR_CMD_CHANGES, "PERSISTENT RESERVE OUT"},
};

struct AtaRow {
  uint8_t command;
  // An int, so that -1 stays apart from every 16-bit Feature value: FFFFh compares as 65535.
  int feature;  // -1: any
  _QorCmdEffect effect;
  const char* name;
  bool asksState = false;
  bool writes = false;  // a media command that writes its blocks
};
// Order matters where a command has both a row for one Feature and a row for any: the narrow row
// comes first. For 78h, Feature 0000h stops at GET NATIVE MAX ADDRESS EXT and 0001h goes on to the
// row that changes the drive; swapped, both would count as changes. B1h with C2h works the same
// way. B0h has no row for any Feature, so a SMART subcommand not listed gets the default, a
// change.
constexpr AtaRow kAta[] = {
    {0xEC, -1, QOR_CMD_READS, "IDENTIFY DEVICE"},
    {0xA1, -1, QOR_CMD_READS, "IDENTIFY PACKET DEVICE"},
    {0xB0, 0xD0, QOR_CMD_READS, "SMART READ DATA"},
    {0xB0, 0xD1, QOR_CMD_READS, "SMART READ ATTRIBUTE THRESHOLDS"},
    {0xB0, 0xD5, QOR_CMD_READS, "SMART READ LOG"},
    {0xB0, 0xDA, QOR_CMD_READS, "SMART RETURN STATUS"},
    {0x2F, -1, QOR_CMD_READS, "READ LOG EXT"},
    {0x47, -1, QOR_CMD_READS, "READ LOG DMA EXT"},
    {0xE5, -1, QOR_CMD_READS, "CHECK POWER MODE", true},
    {0x0B, -1, QOR_CMD_READS, "REQUEST SENSE DATA EXT", true},
    {0x27, -1, QOR_CMD_READS, "READ NATIVE MAX ADDRESS EXT"},
    {0x78, 0x0000, QOR_CMD_READS, "GET NATIVE MAX ADDRESS EXT"},
    {0xB1, 0xC2, QOR_CMD_READS, "DEVICE CONFIGURATION IDENTIFY"},
    {0x20, -1, QOR_CMD_MEDIA, "READ SECTORS"},
    {0x24, -1, QOR_CMD_MEDIA, "READ SECTORS EXT"},
    {0x25, -1, QOR_CMD_MEDIA, "READ DMA EXT"},
    {0xC8, -1, QOR_CMD_MEDIA, "READ DMA"},
    {0x60, -1, QOR_CMD_MEDIA, "READ FPDMA QUEUED"},
    {0x40, -1, QOR_CMD_MEDIA, "READ VERIFY SECTORS"},
    {0x42, -1, QOR_CMD_MEDIA, "READ VERIFY SECTORS EXT"},
    {0x30, -1, QOR_CMD_MEDIA, "WRITE SECTORS", false, true},
    {0x34, -1, QOR_CMD_MEDIA, "WRITE SECTORS EXT", false, true},
    {0x35, -1, QOR_CMD_MEDIA, "WRITE DMA EXT", false, true},
    {0xCA, -1, QOR_CMD_MEDIA, "WRITE DMA", false, true},
    {0x61, -1, QOR_CMD_MEDIA, "WRITE FPDMA QUEUED", false, true},
    {0xEF, -1, QOR_CMD_CHANGES, "SET FEATURES"},
    {0xB0, 0xD4, QOR_CMD_CHANGES, "SMART EXECUTE OFF-LINE IMMEDIATE"},
    {0xB0, 0xD6, QOR_CMD_CHANGES, "SMART WRITE LOG"},
    {0xB0, 0xD8, QOR_CMD_CHANGES, "SMART ENABLE OPERATIONS"},
    {0xB0, 0xD9, QOR_CMD_CHANGES, "SMART DISABLE OPERATIONS"},
    {0x3F, -1, QOR_CMD_CHANGES, "WRITE LOG EXT"},
    {0x57, -1, QOR_CMD_CHANGES, "WRITE LOG DMA EXT"},
    {0x45, -1, QOR_CMD_CHANGES, "WRITE UNCORRECTABLE EXT"},
    {0x78, -1, QOR_CMD_CHANGES, "ACCESSIBLE MAX ADDRESS CONFIGURATION"},
    {0xB1, -1, QOR_CMD_CHANGES, "DEVICE CONFIGURATION OVERLAY"},
    {0xB4, -1, QOR_CMD_CHANGES, "SANITIZE DEVICE"},
    {0x92, -1, QOR_CMD_CHANGES, "DOWNLOAD MICROCODE"},
    {0x93, -1, QOR_CMD_CHANGES, "DOWNLOAD MICROCODE DMA"},
    {0xEA, -1, QOR_CMD_CHANGES, "FLUSH CACHE EXT"},
    {0xE0, -1, QOR_CMD_CHANGES, "STANDBY IMMEDIATE"},
    {0xE1, -1, QOR_CMD_CHANGES, "IDLE IMMEDIATE"},
    {0xE2, -1, QOR_CMD_CHANGES, "STANDBY"},
    {0xE3, -1, QOR_CMD_CHANGES, "IDLE"},
    {0xE6, -1, QOR_CMD_CHANGES, "SLEEP"},
    {0xF1, -1, QOR_CMD_CHANGES, "SECURITY SET PASSWORD"},
    {0xF2, -1, QOR_CMD_CHANGES, "SECURITY UNLOCK"},
    {0xF3, -1, QOR_CMD_CHANGES, "SECURITY ERASE PREPARE"},
    {0xF4, -1, QOR_CMD_CHANGES, "SECURITY ERASE UNIT"},
    {0xF5, -1, QOR_CMD_CHANGES, "SECURITY FREEZE LOCK"},
    {0xF6, -1, QOR_CMD_CHANGES, "SECURITY DISABLE PASSWORD"},
    {0x5C, -1, QOR_CMD_CHANGES, "TRUSTED RECEIVE"},
    {0x5E, -1, QOR_CMD_CHANGES, "TRUSTED SEND"},
};
constexpr uint8_t kSanitize = 0xB4;
// This Feature is answered before kAta is searched, so the table's B4h row serves the other
// Feature values.
constexpr uint16_t kSanitizeStatus = 0x0000;
constexpr uint16_t kClearFailure = 0x0001;  // Count bit 0: leave the failure state

// The ATA command an ATA PASS-THROUGH CDB of that layout carries (its
// Command, Feature and Count fields).
_QorCmdInfo carriedCommand(const uint8_t* cdb, QorLayout layout) {
  // Finds a field by its name, so one routine serves both the 12-byte and the 16-byte layout. A
  // name the layout lacks gives 0; command 00h has no row in kAta and would come out as a change.
  // The CDB's length is not known here, so the caller must have checked that it covers the layout.
  auto field = [&](std::string_view name) -> uint64_t {
    for (const QorFieldSpec& f : layout) {
      if (f.name != name) continue;
      return qorWordBits(qorReadWord(cdb + f.offset, f.length, QOR_BIG_ENDIAN), f.form.lowBit, f.highBit());
    }
    return 0;
  };
  return qorAtaCommandInfo(uint8_t(field("Command")), uint16_t(field("Feature")), uint16_t(field("Sector Count")));
}

// Serves both tables because the two row types share the names of the fields copied here. Their
// key fields differ, so the callers do the matching.
template <class Row>
_QorCmdInfo infoOf(const Row& row, bool ata, uint8_t code) {
  _QorCmdInfo info;
  info.effect = row.effect;
  info.asksState = row.asksState;
  info.writes = row.writes;
  info.ata = ata;
  info.code = code;
  info.name = row.name;
  return info;
}

}  // namespace

_QorCmdInfo qorAtaCommandInfo(uint8_t command, uint16_t feature, uint16_t count) {
  // SANITIZE STATUS EXT reads, unless it clears the failure state.
  if (command == kSanitize && feature == kSanitizeStatus) {
    _QorCmdInfo info;
    // Only bit 0 of Count decides: 0000h gives a read, 0001h a change. Either way the command
    // still asks for the drive's state.
    info.effect = (count & kClearFailure) != 0 ? QOR_CMD_CHANGES : QOR_CMD_READS;
    info.asksState = true;
    info.ata = true;
    info.code = command;
    info.name = "SANITIZE STATUS EXT";
    return info;
  }
  // Feature is compared over all 16 bits: 00D0h finds SMART READ DATA, while 01D0h matches no row
  // and gets the defaults below.
  for (const AtaRow& row : kAta)
    if (row.command == command && (row.feature < 0 || uint16_t(row.feature) == feature)) return infoOf(row, true, command);
  _QorCmdInfo info;
  // Set here as well, since qorCommandText would otherwise call the unnamed command a SCSI one.
  info.ata = true;
  info.code = command;
  return info;
}

_QorCmdInfo qorScsiCommandInfo(const uint8_t* cdb, size_t length) {
  // Without an opcode the defaults stand: a change, with code 0 and no name.
  if (cdb == nullptr || length == 0) return {};
  const uint8_t opcode = cdb[0];
  // ATA PASS-THROUGH(16) and (12): the command, Feature and Count they carry.
  using namespace DezozuDevlibSata::DezozuDevlibSataInternal;
  // carriedCommand is given no length, so a CDB shorter than its layout must not reach it. Such a
  // CDB goes on to the search below, where kScsi has no pass-through row, and ends as an unnamed
  // SCSI command that changes the drive.
  if (opcode == kQorSatpOpcode && length >= qorLayoutSize(kQorSatpPassthroughLayout))
    return carriedCommand(cdb, kQorSatpPassthroughLayout);
  if (opcode == kQorSatp12Opcode && length >= 12) return carriedCommand(cdb, kQorSatp12Layout);
  // The service action is the low five bits of byte 1: 9Eh with 10h there is READ CAPACITY(16),
  // with 11h it has no row. A one-byte CDB gets -1, which matches only the rows that take any
  // service action.
  const int serviceAction = length > 1 ? cdb[1] & 0x1F : -1;
  for (const ScsiRow& row : kScsi)
    if (row.opcode == opcode && (row.serviceAction < 0 || row.serviceAction == serviceAction))
      return infoOf(row, false, opcode);
  _QorCmdInfo info;
  info.code = opcode;
  return info;
}

std::string qorCommandText(const _QorCmdInfo& info) {
  // The longest table name has 42 characters and the code adds 6, so it fits; snprintf would cut a
  // longer one.
  char text[96];
  if (info.name != nullptr)
    std::snprintf(text, sizeof text, "%s (%02Xh)", info.name, info.code);
  else
    std::snprintf(text, sizeof text, "%s command %02Xh", info.ata ? "ATA" : "SCSI", info.code);
  return text;
}

}  // namespace DezozuDevlib
