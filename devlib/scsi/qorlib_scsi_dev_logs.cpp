// QorScsiDev's log pages: the whole-page reader every log slot goes
// through, the directory of supported pages and subpages, the reading of
// one page, and the uncorrected-error totals of the error-counter pages.
#include <algorithm>
#include <memory>
#include <string>

#include "devlib/qorlib_layout.h"
#include "devlib/qorlib_logbuffer.h"
#include "devlib/scsi/qorlib_scsi_dev.h"
#include "devlib/scsi/qorlib_scsi_error_counter_page.h"
#include "devlib/scsi/qorlib_scsi_log_layout.h"
#include "devlib/scsi/qorlib_scsi_log_names.h"
#include "devlib/scsi/qorlib_scsi_log_pages.h"
#include "osl/osl_log.h"

// Reads SCSI log pages in two LOG SENSE commands: the first fetches the header to learn the page's
// length, the second fills a buffer cut to what one command can return. The supported-page lists,
// single-page reads and error totals are all built on that reader, so its length rule and failure
// behaviour reach them all. The directory joins two such lists, one of pages and one of page and
// subpage pairs, and does without the second if the drive refuses it. Bodies run inside the
// command set's guarded wrapper and report through a status, where zero means success.
#define QOR_STATUS_UNIT "qorlib_scsi"

namespace DezozuDevlib::DezozuDevlibScsi {

using namespace DezozuDevlibScsiInternal;

namespace {

constexpr uint8_t kSupportedPages = 0x00;
// Subpage 00h of page 00h lists one-byte page codes, while subpage FFh lists two-byte pairs of
// page and subpage. The entry sizes 1 and 2 in readLogDir must match.
constexpr uint8_t kPageList = 0x00;
constexpr uint8_t kPairList = 0xFF;
constexpr uint8_t kWriteErrors = 0x02;
constexpr uint8_t kReadErrors = 0x03;
constexpr uint8_t kVerifyErrors = 0x05;
// The page code is the low six bits of its byte, so 59h yields page 19h.
constexpr uint8_t kPageCodeMask = 0x3F;
constexpr unsigned short kOutOfMemory = 8;
constexpr unsigned short kInvalidParameter = 35;
constexpr uint16_t kLargestSubpage = 0xFF;

qor_status_t invalidOption(const char* option) {
  osl_log_print(3, "Error: %s\n", (std::string("Invalid Parameter ") + option).c_str());
  return QOR_LIB_STATUS(kInvalidParameter);
}

// Shared by the write, read and verify counters, which differ only in page code. When the page
// can't be read, count and found keep the caller's values.
qor_status_t uncorrectedErrors(QorScsiDev& dev, uint8_t page, uint64_t& count, bool& found) {
  return QorScsiCmdSet::guarded([&] {
    std::unique_ptr<QorLogBuffer> data;
    if (qor_status_t status = dev.readLogPage(page, 0, qorlib_scsi_error_log_name(page), data)) return status;
    QorScsiErrorCounterPage counters(*data);
    return counters.sumUncorrectedErrors(count, found);
  });
}

}  // namespace

// Gives the whole page size, header included, because the Page Length field counts only the bytes
// after the header. A page without parameters therefore still yields the header's length, not
// zero.
qor_status_t QorScsiDev::getLogPageLength(uint8_t page, uint8_t subpage, uint32_t& length) {
  return QorScsiCmdSet::guarded([&] {
    QorBuffer probe(kQorScsiLogPageHeaderLength, QOR_BIG_ENDIAN);
    if (qor_status_t status = cmdSet.logSense(page, subpage, probe, timeout, quiet())) return status;
    length = uint32_t(QorBufRecord(probe, kQorScsiLogPageHeader).value("Page Length")) + kQorScsiLogPageHeaderLength;
    return qor_status_t(0);
  });
}

qor_status_t QorScsiDev::readLogPage(uint8_t page, uint8_t subpage, std::string name,
                                     std::unique_ptr<QorLogBuffer>& out) {
  return QorScsiCmdSet::guarded([&] {
    uint32_t length = 0;
    if (qor_status_t status = getLogPageLength(page, subpage, length)) return status;
    // A page may be up to 3 bytes longer than one LOG SENSE can return;
    // its parameter walk then ends at the buffer, not past it.
    auto buffer = std::make_unique<QorLogBuffer>(std::min(length, kQorScsiLogSenseMaxLength), QOR_BIG_ENDIAN, page,
                                                 subpage, std::move(name));
    if (qor_status_t status = cmdSet.logSense(page, subpage, *buffer, timeout, quiet())) return status;
    // The caller's pointer is replaced only after both commands succeed; on failure it still holds
    // what it held before.
    out = std::move(buffer);
    return qor_status_t(0);
  });
}

qor_status_t QorScsiDev::readSupportedLogPages(QorLogBuffer& out, uint8_t subpage) {
  return QorScsiCmdSet::guarded([&] {
    std::unique_ptr<QorLogBuffer> list;
    if (qor_status_t status = readLogPage(kSupportedPages, subpage, qorlib_scsi_log_page_name(kSupportedPages, subpage),
                                          list))
      return status;
    out = *list;
    return qor_status_t(0);
  });
}

qor_status_t QorScsiDev::readLogPageList(QorLogBuffer& out) { return readSupportedLogPages(out, kPageList); }

qor_status_t QorScsiDev::readLogSubpageList(QorLogBuffer& out) { return readSupportedLogPages(out, kPairList); }

qor_status_t QorScsiDev::readLogDir(QorDevGenData<_QorDirEntry>& out, _QorDevLogType, bool) {
  return QorScsiCmdSet::guarded([&] {
    auto pages = std::make_unique<QorLogBuffer>();
    if (qor_status_t status = readLogPageList(*pages)) return status;
    // Many drives have no subpages at all and refuse the pair list: that is
    // no fault worth a log line, and the directory is whole without it.
    auto pairs = std::make_unique<QorLogBuffer>();
    // Errors are ignored for this one command only. The status is kept and judged after
    // unsetIgnoreError, so a refusal can't leave the setting on.
    setIgnoreError();
    qor_status_t pairStatus = readLogSubpageList(*pairs);
    unsetIgnoreError();
    // Out of memory is the one failure of the pair list that ends the call, and nothing has been
    // added to the directory yet.
    if (pairStatus != 0 && qor_status_code(pairStatus) == kOutOfMemory) return pairStatus;

    pages->setIdentification(kSupportedPages, kPageList, "Supported Log Pages");
    // The reference is taken before release(), which leaves the unique_ptr null; the walk below
    // still needs the buffer now handed to the directory.
    const QorLogBuffer& pageList = *pages;
    out.addBuffer(pages.release());
    qorlib_scsi_find_log_list_entry(pageList, 1, [&](const unsigned char* entry) {
      uint8_t code = entry[0] & kPageCodeMask;
      // Each page starts with subpage 0 in its list; the pair walk below appends to it.
      out.addItem(_QorDirEntry{code, {0}, qorlib_scsi_log_dir_name(code), 0});
      return false;
    });
    if (pairStatus != 0) return qor_status_t(0);

    pairs->setIdentification(kSupportedPages, kPairList, "Supported Log Pages and Subpages");
    const QorLogBuffer& pairList = *pairs;
    out.addBuffer(pairs.release());
    qorlib_scsi_find_log_list_entry(pairList, 2, [&](const unsigned char* entry) {
      uint8_t code = entry[0] & kPageCodeMask;
      uint8_t subpage = entry[1];
      // Subpage 0 was entered with the page itself, so adding it here would duplicate it. Pairs
      // 19h/00h and 19h/01h leave page 19h with subpages 0 and 1.
      if (subpage == 0) return false;
      auto known = std::find_if(out.items.begin(), out.items.end(), [&](const _QorDirEntry& e) { return e.id == code; });
      if (known != out.items.end())
        known->sub_ids.push_back(subpage);
      else
        out.addItem(_QorDirEntry{code, {subpage}, qorlib_scsi_log_dir_name(code), 0});
      return false;
    });
    return qor_status_t(0);
  });
}

qor_status_t QorScsiDev::readLog(uint8_t page, uint16_t subPage, std::vector<QorLogBuffer*>& pages,
                                 _QorDevLogType& type, bool, uint16_t, uint32_t offset, uint32_t count) {
  // Pages are read whole from their start, so a nonzero offset or count is refused before a
  // command is sent.
  if (offset != 0) return invalidOption("[-o]");
  if (count != 0) return invalidOption("[-c]");
  // LOG SENSE carries an 8-bit subpage; a wider one would read another page.
  if (subPage > kLargestSubpage) return QOR_LIB_STATUS(kInvalidParameter);
  return QorScsiCmdSet::guarded([&] {
    std::unique_ptr<QorLogBuffer> data;
    if (qor_status_t status = readLogPage(page, uint8_t(subPage), qorlib_scsi_log_page_name(page, subPage), data))
      return status;
    // The pointer is stored before it is released: if push_back throws, data still frees the
    // buffer. Afterwards the buffer belongs to the holder of the vector.
    pages.push_back(data.get());
    data.release();
    type = QOR_LOG_TYPE_SCSI;
    return qor_status_t(0);
  });
}

qor_status_t QorScsiDev::getWriteErrCount(uint64_t& count, bool& valid) {
  return uncorrectedErrors(*this, kWriteErrors, count, valid);
}

qor_status_t QorScsiDev::getReadErrCount(uint64_t& count, bool& valid) {
  return uncorrectedErrors(*this, kReadErrors, count, valid);
}

qor_status_t QorScsiDev::getVerifyErrCount(uint64_t& count, bool& valid) {
  return uncorrectedErrors(*this, kVerifyErrors, count, valid);
}

}  // namespace DezozuDevlib::DezozuDevlibScsi
