// Log page data readers shared by every SCSI log slot.
#include "devlib/scsi/qorlib_scsi_log_pages.h"

#include <algorithm>

#include "devlib/qorlib_layout.h"
#include "devlib/scsi/qorlib_scsi_log_layout.h"
#include "devlib/scsi/qorlib_scsi_sense.h"

// Turns raw log page bytes into parameter headers, parameter visits, list matches and sense codes.
// The page end, worked out from the page's own header, bounds both the parameter walk and the list
// search, and the two list lookups differ only in entry length and match test. Failures come back
// as status codes, while the list searches report just found or not found.
#define QOR_STATUS_UNIT "qorlib_buffer_scsi"

namespace DezozuDevlib::DezozuDevlibScsi {

using namespace DezozuDevlibScsiInternal;

namespace {

constexpr unsigned kPairLength = 2;

}  // namespace

qor_status_t qorlib_scsi_read_log_param_header(const QorBuffer& page, unsigned offset, _QorScsiLogParamHdr& out) {
  out = {};
  // The offset is tested first because the unsigned subtraction would wrap for an offset past the
  // end. Offset 10 in a 12-byte buffer leaves 2 bytes, too few for the 4-byte header.
  if (offset >= page.getLength() || page.getLength() - offset < kQorScsiLogParamHeaderLength)
    return QOR_LIB_STATUS(6);
  QorBufRecord header(page.getBuffer() + offset, kQorScsiLogParamHeaderLength, QOR_BIG_ENDIAN,
                      kQorScsiLogParamHeader);
  out.code = uint16_t(header.value("Parameter Code"));
  out.du = uint8_t(header.value("DU"));
  out.tsd = uint8_t(header.value("TSD"));
  out.etc = uint8_t(header.value("ETC"));
  out.tmc = uint8_t(header.value("TMC"));
  out.formatAndLinking = uint8_t(header.value("Format and Linking"));
  out.length = uint8_t(header.value("Parameter Length"));
  return 0;
}

unsigned qorlib_scsi_log_page_end(const QorBuffer& page) {
  if (page.getLength() < kQorScsiLogPageHeaderLength) return 0;
  QorBufRecord header(page.getBuffer(), page.getLength(), QOR_BIG_ENDIAN, kQorScsiLogPageHeader);
  uint64_t end = kQorScsiLogPageHeaderLength + header.value("Page Length");
  // A page length of 12 gives 16 in a 64-byte buffer but 10 in a 10-byte one.
  return unsigned(std::min<uint64_t>(end, page.getLength()));
}

qor_status_t qorlib_scsi_walk_log_params(const QorBuffer& page, const QorScsiLogParamVisit& visit) {
  unsigned end = qorlib_scsi_log_page_end(page);
  for (unsigned at = kQorScsiLogPageHeaderLength; at < end;) {
    _QorScsiLogParamHdr header;
    // The header reader checks only against the buffer, so this check keeps a header from running
    // past the page end into later bytes.
    if (end - at < kQorScsiLogParamHeaderLength) return QOR_LIB_STATUS(6);
    if (qor_status_t status = qorlib_scsi_read_log_param_header(page, at, header)) return status;
    // At least 4 even for an empty value, so the walk moves forward on each pass; a value length
    // of 6 makes the next parameter start 10 bytes on.
    unsigned length = kQorScsiLogParamHeaderLength + header.length;
    if (length > end - at) return QOR_LIB_STATUS(6);
    // A visitor that stops the walk still yields 0, the same as reaching the end.
    if (!visit(header, page.getBuffer() + at, length)) break;
    at += length;
  }
  return 0;
}

bool qorlib_scsi_find_log_list_entry(const QorBuffer& list, unsigned entryLength,
                                     const std::function<bool(const unsigned char*)>& visit) {
  unsigned end = qorlib_scsi_log_page_end(list);
  // A trailing partial entry is skipped: with end 9 and pairs, entries at 4 and 6 are visited, and
  // 8 is not. entryLength must be above 0, since it is the step.
  for (unsigned at = kQorScsiLogPageHeaderLength; at + entryLength <= end; at += entryLength)
    if (visit(list.getBuffer() + at)) return true;
  return false;
}

bool qorlib_scsi_has_log_page(const QorBuffer& list, uint8_t page) {
  // The mask drops the top two bits of the entry only, so entry 0x8D matches page 0x0D, while a
  // page argument above 0x3F matches nothing.
  return qorlib_scsi_find_log_list_entry(list, 1, [&](const unsigned char* entry) { return (entry[0] & 0x3F) == page; });
}

bool qorlib_scsi_has_log_subpage(const QorBuffer& list, uint8_t page, uint8_t subpage) {
  return qorlib_scsi_find_log_list_entry(list, kPairLength,
                  [&](const unsigned char* entry) { return (entry[0] & 0x3F) == page && entry[1] == subpage; });
}

qor_status_t qorlib_scsi_get_sense_codes(const QorBuffer& sense, uint8_t& key, uint8_t& asc, uint8_t& ascq) {
  try {
    _osl_cmd_sense_code code{};
    // This also returns 0, so a caller must preset the outputs to tell it from decoded codes.
    if (!qorScsiSenseCode(sense, code)) return 0;
    key = code.key;
    asc = code.asc;
    ascq = code.ascq;
    return 0;
  } catch (qor_status_t status) {
    return status;
  }
}

}  // namespace DezozuDevlib::DezozuDevlibScsi
