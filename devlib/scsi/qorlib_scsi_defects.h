// READ DEFECT DATA answers of a SAS drive (SBC): the defect list header of
// the 10- and 12-byte commands, the list-not-found sense that means a drive
// keeps no such list, and the entries of a list.
#pragma once

#include <cstdint>

#include "devlib/qorlib_buffer.h"
#include "devlib/qorlib_dataitem.h"
#include "devlib/qorlib_devrecords.h"
#include "devlib/qorlib_layout.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib::DezozuDevlibScsi {

inline constexpr QorFieldSpec kQorScsiDefectHeader10[] = {
    {"PLISTV", 1, 1, qorBit(4)},
    {"GLISTV", 1, 1, qorBit(3)},
    {"List Format", 1, 1, qorBits(0, 2)},
    {"List Length", 2, 2, kQorBigEndian},
};
inline constexpr QorFieldSpec kQorScsiDefectHeader12[] = {
    {"PLISTV", 1, 1, qorBit(4)},
    {"GLISTV", 1, 1, qorBit(3)},
    {"List Format", 1, 1, qorBits(0, 2)},
    {"List Length", 4, 4, kQorBigEndian},
};
static_assert(qorLayoutValid(kQorScsiDefectHeader10) && qorLayoutSize(kQorScsiDefectHeader10) == 4);
static_assert(qorLayoutValid(kQorScsiDefectHeader12) && qorLayoutSize(kQorScsiDefectHeader12) == 8);

// The list type an entry record carries.
inline constexpr uint32_t kQorDefectListPrimary = 2;
inline constexpr uint32_t kQorDefectListGrown = 1;

// False only for sense data saying the defect list was not found (ASC 1Ch,
// ASCQ 00h, fixed or descriptor format); any other sense is a real error.
bool qorlib_scsi_is_defect_read_error(const QorBuffer& sense);

// Appends one record (the entry as one big-endian number, listType) per
// whole entry of the list from offset on: 4 bytes each in list format 0
// (short block), 8 in every other format. The format is read from the
// header; a list too short for it gives no entries.
void qorlib_scsi_parse_defect_list(const QorBuffer& list, QorDevGenData<_QorSmartErrEntry>& out, uint32_t listType,
                                   unsigned offset);

}  // namespace DezozuDevlib::DezozuDevlibScsi

QORDEX_API_END
