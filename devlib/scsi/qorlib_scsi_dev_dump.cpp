// QorScsiDev's device-dump collection: every piece of raw drive data a
// device dump keeps (INQUIRY data, all mode pages in the four page
// controls, the log directory and pages, the VPD pages, the internal-log
// modes and, when asked, the command sequence log), each piece with its own
// status. Only collected here: the command library writes and decodes it.
//
// A dump is most wanted from a drive that is failing, so one piece that
// fails is recorded with its status and the collection goes on.
#include <algorithm>
#include <iterator>
#include <memory>

#include "devlib/qorlib_layout.h"
#include "devlib/qorlib_logbuffer.h"
#include "devlib/scsi/qorlib_scsi_dev.h"
#include "devlib/scsi/qorlib_scsi_inquiry.h"
#include "devlib/scsi/qorlib_scsi_intlog.h"
#include "devlib/scsi/qorlib_scsi_log_layout.h"
#include "devlib/scsi/qorlib_scsi_log_pages.h"

#define QOR_STATUS_UNIT "qorlib_scsi"

namespace DezozuDevlib::DezozuDevlibScsi {

using namespace DezozuDevlibScsiInternal;

namespace {

constexpr unsigned short kOutOfMemory = 8;

constexpr uint8_t kSupportedPages = 0x00;
constexpr uint8_t kPairList = 0xFF;
constexpr uint8_t kAllModePages = 0x3F;
constexpr uint8_t kAllSubpages = 0xFF;
constexpr uint8_t kPageControls = 4;  // current, changeable, default, saved
constexpr unsigned kPageControlShift = 16;

// Standard log pages a dump keeps, in dump order; then the vendor pages.
constexpr uint8_t kStandardLogPages[] = {0x0F, 0x19, 0x2F, 0x07, 0x06, 0x03, 0x04, 0x10,
                                         0x0E, 0x0D, 0x05, 0x02, 0x15, 0x08, 0x0C, 0x11};
constexpr uint8_t kFirstVendorLogPage = 0x30;
constexpr uint8_t kLastVendorLogPage = 0x3E;
constexpr uint8_t kLastSubpage = 0xFE;

constexpr uint8_t kVpdSupportedPages = 0x00;
constexpr uint8_t kVpdDeviceIdentification = 0x83;
constexpr uint8_t kVpdExtendedInquiry = 0x86;
constexpr uint8_t kFirstVendorVpdPage = 0xC0;
constexpr unsigned kVpdHeaderLength = 4;

constexpr unsigned kCslHeaderLength = 16;
constexpr uint8_t kCslCode = 1;

struct LogCandidate {
  uint8_t page;
  uint8_t subpage;
};

// The pages of the candidate list the directory holds, in dump order.
std::vector<LogCandidate> listedLogPages(const QorBuffer& directory, bool pairs) {
  auto listed = [&](uint8_t page, uint8_t subpage) {
    return pairs ? qorlib_scsi_has_log_subpage(directory, page, subpage)
                 : subpage == 0 && qorlib_scsi_has_log_page(directory, page);
  };
  std::vector<LogCandidate> pages;
  for (uint8_t page : kStandardLogPages)
    if (listed(page, 0)) pages.push_back({page, 0});
  for (unsigned page = kFirstVendorLogPage; page <= kLastVendorLogPage; ++page)
    for (unsigned subpage = 0; subpage <= (pairs ? kLastSubpage : 0); ++subpage)
      if (listed(uint8_t(page), uint8_t(subpage))) pages.push_back({uint8_t(page), uint8_t(subpage)});
  return pages;
}

}  // namespace

qor_status_t QorScsiDev::getVpdPageLength(uint8_t page, uint32_t& length) {
  return QorScsiCmdSet::guarded([&] {
    QorBuffer header(kVpdHeaderLength, QOR_BIG_ENDIAN);
    if (qor_status_t status = cmdSet.inquiryVpd(page, header, timeout, quiet())) return status;
    length = uint32_t(QorBufRecord(header, kQorScsiVpdHeader).value("Page length")) + kVpdHeaderLength;
    return qor_status_t(0);
  });
}

qor_status_t QorScsiDev::collectDevDumpData(std::vector<_QorDevDumpData>& sections, bool withCsl) {
  // Appends one piece; the element owns its buffer from here on.
  auto append = [&](_QorDevDumpDataType type, qor_status_t status, uint8_t code, uint32_t qualifier,
                    std::unique_ptr<QorBuffer> data) {
    sections.push_back(_QorDevDumpData{type, status, code, qualifier, data.get()});
    data.release();
  };
  // Reads one piece: a status thrown while it is read is its status.
  auto piece = [&](auto&& read) {
    std::unique_ptr<QorBuffer> data;
    qor_status_t status = QorScsiCmdSet::guarded([&] { return read(data); });
    return std::make_pair(status, std::move(data));
  };

  // Directories: without them nothing is collected.
  auto logDirectory = std::make_unique<QorLogBuffer>();
  bool pairs = true;
  {
    QorIgnoreErrorScope probing(*this);
    if (readLogSubpageList(*logDirectory) != 0) {
      pairs = false;
      if (qor_status_t status = readLogPageList(*logDirectory)) return status;
    }
  }
  QorScsiVpdDirectory vpdDirectory;
  if (qor_status_t status = cmdSet.inquiryVpd(kVpdSupportedPages, vpdDirectory, timeout, quiet())) return status;

  // INQUIRY data.
  {
    auto [status, data] = piece([&](std::unique_ptr<QorBuffer>& out) {
      if (!inquiry) return QOR_LIB_STATUS(kOutOfMemory);
      out = std::make_unique<QorBuffer>(static_cast<const QorBuffer&>(*inquiry));
      return qor_status_t(0);
    });
    if (status != 0) data.reset();
    append(QOR_DUMP_IDENTIFY, status, 0, 0, std::move(data));
  }

  // All mode pages, in each page control. The length is probed with block
  // descriptors as they are read, so that no page's tail is cut off.
  {
    uint16_t length = 0;
    qor_status_t failure = 0;
    {
      QorIgnoreErrorScope probing(*this);
      failure = getModeDataLength(kAllModePages, kAllSubpages, true, length);
    }
    for (uint8_t control = 0; control < kPageControls; ++control) {
      uint32_t qualifier = uint32_t(control) << kPageControlShift | kAllSubpages;
      if (failure != 0) {
        append(QOR_DUMP_MODE_PAGE, failure, kAllModePages, qualifier, nullptr);
        continue;
      }
      auto [status, data] = piece([&](std::unique_ptr<QorBuffer>& out) {
        out = std::make_unique<QorBuffer>(length, QOR_BIG_ENDIAN);
        return cmdSet.modeSense(kAllModePages, kAllSubpages, true, control, *out, timeout, true);
      });
      failure = status;
      append(QOR_DUMP_MODE_PAGE, status, kAllModePages, qualifier, std::move(data));
    }
  }

  // The log directory and every listed page of the candidate list.
  const QorLogBuffer& directory = *logDirectory;
  append(QOR_DUMP_LOG_PAGE, 0, kSupportedPages, pairs ? kPairList : 0, std::move(logDirectory));
  for (const LogCandidate& candidate : listedLogPages(directory, pairs)) {
    uint32_t length = 0;
    qor_status_t status = 0;
    {
      QorIgnoreErrorScope probing(*this);
      status = getLogPageLength(candidate.page, candidate.subpage, length);
    }
    std::unique_ptr<QorBuffer> data;
    if (status == 0) {
      std::tie(status, data) = piece([&](std::unique_ptr<QorBuffer>& out) {
        // One LOG SENSE returns at most 65535 bytes of a page.
        out = std::make_unique<QorBuffer>(std::min(length, kQorScsiLogSenseMaxLength), QOR_BIG_ENDIAN);
        return cmdSet.logSense(candidate.page, candidate.subpage, *out, timeout, true);
      });
    }
    append(QOR_DUMP_LOG_PAGE, status, candidate.page, candidate.subpage, std::move(data));
  }

  // The VPD directory as read, then the pages it lists.
  {
    auto [status, data] = piece([&](std::unique_ptr<QorBuffer>& out) {
      uint32_t length = uint32_t(vpdDirectory.value("Page length")) + kVpdHeaderLength;
      out = std::make_unique<QorBuffer>(std::min(length, vpdDirectory.getLength()), QOR_BIG_ENDIAN);
      return out->copyData(vpdDirectory, out->getLength(), 0);
    });
    if (status != 0) data.reset();
    append(QOR_DUMP_VPD_PAGE, status, kVpdSupportedPages, 0, std::move(data));
  }
  std::vector<uint8_t> vpdPages = {kVpdDeviceIdentification};
  QorScsiCmdSet::guarded([&] {  // a page length past the list ends the search
    if (vpdDirectory.isPageSupported(kVpdExtendedInquiry)) vpdPages.push_back(kVpdExtendedInquiry);
    for (unsigned page = kFirstVendorVpdPage; page <= 0xFF; ++page)
      if (vpdDirectory.isPageSupported(uint8_t(page))) vpdPages.push_back(uint8_t(page));
    return qor_status_t(0);
  });
  for (uint8_t page : vpdPages) {
    uint32_t length = 0;
    qor_status_t status = 0;
    {
      QorIgnoreErrorScope probing(*this);
      status = getVpdPageLength(page, length);
    }
    std::unique_ptr<QorBuffer> data;
    if (status == 0) {
      std::tie(status, data) = piece([&](std::unique_ptr<QorBuffer>& out) {
        out = std::make_unique<QorBuffer>(length, QOR_BIG_ENDIAN);
        return cmdSet.inquiryVpd(page, *out, timeout, true);
      });
    }
    append(QOR_DUMP_VPD_PAGE, status, page, 0, std::move(data));
  }

  // Every supported internal-log mode, whole.
  std::vector<uint8_t> modes = internalLogModeList();
  cmdSet.rezero(timeout);
  for (uint8_t code : modes) {
    if (!isInternalLogModeSupported(code)) continue;
    logParseTestType = QOR_LOG_PARSE_ALL;
    auto [status, data] = piece([&](std::unique_ptr<QorBuffer>& out) {
      auto log = std::make_unique<QorLogBuffer>();
      qor_status_t read =
          readInternalLogByMode(_QorInternalLogMode(qorlib_scsi_intlog_mode_of_code(code)), *log, 0, 0);
      out = std::move(log);
      return read;
    });
    if (status != 0) data.reset();
    append(QOR_DUMP_INTERNAL_LOG, status, code, 0, std::move(data));
  }

  // The command sequence log: its header, and its data when the header
  // gave a size.
  if (withCsl) {
    uint32_t size = 0;
    auto [status, header] = piece([&](std::unique_ptr<QorBuffer>& out) {
      auto log = std::make_unique<QorLogBuffer>(kCslHeaderLength, QOR_LITTLE_ENDIAN, kCslCode, 0, std::string());
      qor_status_t read = readCslHeader(QOR_VENDOR_LOG_CSL, *log, size);
      out = std::move(log);
      return read;
    });
    if (status != 0) header.reset();
    append(QOR_DUMP_CSL_HEADER, status, kCslCode, 0, std::move(header));
    if (status == 0 && size != 0) {
      auto [dataStatus, data] = piece([&](std::unique_ptr<QorBuffer>& out) {
        auto log = std::make_unique<QorLogBuffer>(size, QOR_LITTLE_ENDIAN, kCslCode, 0, std::string());
        qor_status_t read = readCslData(QOR_VENDOR_LOG_CSL, *log, size);
        out = std::move(log);
        return read;
      });
      if (dataStatus != 0) data.reset();
      append(QOR_DUMP_CSL_DATA, dataStatus, kCslCode, 1, std::move(data));
    }
  }
  return 0;
}

}  // namespace DezozuDevlib::DezozuDevlibScsi
