// Reading SCSI log page data: the parameter header, the walk over a page's
// parameters, the searches of the supported-pages lists, and the sense
// codes of a failed log command. Every reader stays inside the bytes the
// page holds: a page's parameters end at its own page length or at the end
// of the buffer, whichever comes first, so bytes the drive did not return
// are never read as parameters.
#pragma once

#include <cstdint>
#include <functional>

#include "devlib/qorlib_buffer.h"
#include "osl/qor_status.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib::DezozuDevlibScsi {

// The 4-byte header every log parameter starts with; the value bytes
// follow it, and the next parameter starts after them.
struct _QorScsiLogParamHdr {
  uint16_t code = 0;
  uint8_t du = 0;   // disable update
  uint8_t tsd = 0;  // target save disable
  uint8_t etc = 0;  // enable threshold comparison
  uint8_t tmc = 0;  // threshold met criteria
  uint8_t formatAndLinking = 0;
  uint8_t length = 0;  // of the value bytes
};

// Clears out, then fills it from the header at offset of page. Code 6 when
// the header does not lie inside the buffer.
qor_status_t qorlib_scsi_read_log_param_header(const QorBuffer& page, unsigned offset, _QorScsiLogParamHdr& out);

// Where the page's data ends: 4 + its page length, cut to the buffer's
// length (0 for a buffer shorter than the page header).
unsigned qorlib_scsi_log_page_end(const QorBuffer& page);

// Calls visit(header, parameter bytes, 4 + value length) for each
// parameter of the page, in order, until visit returns false. Code 6 when
// a parameter does not fit in the page's data, which ends the walk; the
// parameters before it have been visited.
using QorScsiLogParamVisit = std::function<bool(const _QorScsiLogParamHdr&, unsigned char*, unsigned)>;
qor_status_t qorlib_scsi_walk_log_params(const QorBuffer& page, const QorScsiLogParamVisit& visit);

// Searches of the Supported Log Pages page (one page code per byte, bits
// 0-5) and of the Supported Log Pages and Subpages page (page code, bits
// 0-5, and subpage byte pairs).
bool qorlib_scsi_has_log_page(const QorBuffer& list, uint8_t page);
// Calls visit(entry) for each whole entry of entryLength bytes (1: a page
// code, 2: a pair) of a list's data, in order, until visit returns true;
// true when it did.
bool qorlib_scsi_find_log_list_entry(const QorBuffer& list, unsigned entryLength,
                                     const std::function<bool(const unsigned char*)>& visit);
bool qorlib_scsi_has_log_subpage(const QorBuffer& list, uint8_t page, uint8_t subpage);

// Sense key, ASC and ASCQ of sense data by its response code (70h-73h);
// outputs unchanged for any other response code. Code 7 when the sense
// data is too short for its format; else 0.
qor_status_t qorlib_scsi_get_sense_codes(const QorBuffer& sense, uint8_t& key, uint8_t& asc, uint8_t& ascq);

}  // namespace DezozuDevlib::DezozuDevlibScsi

QORDEX_API_END
