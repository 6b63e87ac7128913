// Defect list headers, entries and the list-not-found sense.
#include "devlib/scsi/qorlib_scsi_defects.h"

#include "devlib/scsi/qorlib_scsi_sense.h"

namespace DezozuDevlib::DezozuDevlibScsi {
namespace {

constexpr uint8_t kAscDefectListNotFound = 0x1C;
constexpr uint8_t kAscqDefectListNotFound = 0x00;
constexpr uint64_t kShortBlockFormat = 0;
constexpr unsigned kShortEntry = 4;
constexpr unsigned kLongEntry = 8;

}  // namespace

bool qorlib_scsi_is_defect_read_error(const QorBuffer& sense) {
  _osl_cmd_sense_code code{};
  // Sense data that yields no code counts as a real error, so an unreadable answer is not mistaken
  // for a missing list.
  if (!DezozuDevlibScsiInternal::qorScsiSenseCode(sense.getBuffer(), sense.getLength(), code)) return true;
  return !(code.asc == kAscDefectListNotFound && code.ascq == kAscqDefectListNotFound);
}

// The caller picks offset to skip the header: 4 bytes for the 10-byte command, 8 for the 12-byte
// one. The header's List Length is not consulted; the buffer's length alone bounds the entries.
void qorlib_scsi_parse_defect_list(const QorBuffer& list, QorDevGenData<_QorSmartErrEntry>& out, uint32_t listType,
                                   unsigned offset) {
  // Both headers keep the list format in byte 1.
  QorBufRecord header(list.getBuffer(), list.getLength(), QOR_BIG_ENDIAN,
                      kQorScsiDefectHeader10);
  if (!header.has("List Format")) return;
  unsigned size = header.value("List Format") == kShortBlockFormat ? kShortEntry : kLongEntry;
  QorFieldSpec entry{"Defect", 0, size, kQorBigEndian};
  // The 64-bit position keeps the sum from wrapping. With offset 4, size 4 and 18 bytes, entries
  // start at 4, 8 and 12; the last 2 bytes are dropped.
  for (uint64_t at = offset; at + size <= list.getLength(); at += size) {
    QorBufRecord bytes(list.getBuffer() + at, size, QOR_BIG_ENDIAN, QorLayout(&entry, 1));
    _QorSmartErrEntry record;
    record.defect.defect = bytes.value(entry);
    record.defect.list_type = listType;
    out.addItem(record);
  }
}

}  // namespace DezozuDevlib::DezozuDevlibScsi
