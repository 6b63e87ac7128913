// QorScsiDev's capacity slots. A SAS drive's accessible capacity is the
// number of logical blocks of its mode parameter block descriptor: MODE
// SELECT of a new count changes it, and all ones in the field asks for the
// drive's full native capacity. REZERO UNIT sits here as the other slot
// that moves no data.
#include <cstdio>
#include <memory>

#include "devlib/scsi/qorlib_scsi_dev.h"
#include "devlib/scsi/qorlib_scsi_mode_pages.h"
#include "osl/osl_log.h"

#define QOR_STATUS_UNIT "qorlib_scsi"

namespace DezozuDevlib::DezozuDevlibScsi {

using namespace DezozuDevlibScsiInternal;

namespace {

constexpr unsigned short kInvalidParameter = 35;
constexpr unsigned short kBadModeSense = 127;
constexpr uint64_t kNativeCapacity = ~uint64_t(0);

// The texts go both to the log and to the operator's console.
void tellFieldTooSmall(uint64_t largest) {
  osl_log_print(6, "Info: Requested LBA count is more than the drive's block descriptor holds (%llu).\n",
                (unsigned long long)largest);
  std::printf("Requested LBA count is more than the drive's block descriptor holds (%llu).\n",
              (unsigned long long)largest);
}

}  // namespace

qor_status_t QorScsiDev::checkMaxLbaChange(uint64_t blocks) {
  std::unique_ptr<QorScsiModeBuffer> data;
  bool savePages = false;
  return prepareMaxLba(blocks == 0 ? kNativeCapacity : blocks, data, savePages);
}

qor_status_t QorScsiDev::setMaxLba(uint64_t blocks) {
  std::unique_ptr<QorScsiModeBuffer> data;
  bool savePages = false;
  if (qor_status_t status = prepareMaxLba(blocks, data, savePages)) return status;
  if (qor_status_t status = cmdSet.modeSelect(savePages, *data, timeout, quiet())) return status;
  return readInquiry();
}

qor_status_t QorScsiDev::prepareMaxLba(uint64_t blocks, std::unique_ptr<QorScsiModeBuffer>& data, bool& savePages) {
  uint8_t pageCode = kRwErrRecoveryPageLayout.pageCode;
  uint16_t length = 0;
  if (qor_status_t status = getModeDataLength(pageCode, 0, true, length)) return status;
  if (qor_status_t status = QorScsiCmdSet::guarded([&] {
        data = std::make_unique<QorScsiGenericModeBuffer>(length, cmdSet.modeForm(timeout), 0, 0, "", "");
        return qor_status_t(0);
      }))
    return status;
  if (qor_status_t status = cmdSet.modeSense(pageCode, 0, true, kModeCurrentValues, *data, timeout, quiet()))
    return status;
  return QorScsiCmdSet::guarded([&] {
        // The 10-byte form asks for a long LBA descriptor, so it must
        // return 16 bytes of descriptors; the count goes into the first.
        const QorScsiModeHdr& header = data->getHeader();
        uint64_t needed = header.getModeSize() == kModeCmd6 ? QorScsiModeBlkDescShortLba::kLength
                                                            : QorScsiModeBlkDescLongLba::kLength;
        if (header.getBlockDescLength() < needed) return QOR_LIB_STATUS(kBadModeSense);
        std::unique_ptr<QorScsiModeBlkDesc> desc;
        try {
          desc.reset(data->createBlockDesc());
        } catch (qor_status_t) {
          return QOR_LIB_STATUS(kBadModeSense);  // mode data that end inside the descriptor
        }
        QorModeParam& count = desc->param("NLB");
        // A count the field cannot hold is refused rather than cut to its
        // low bits, which would set a capacity nobody asked for. All ones
        // means the native capacity in either width, so the largest count
        // is one less.
        if (blocks != kNativeCapacity && blocks >= count.getMask()) {
          tellFieldTooSmall(count.getMask() - 1);
          return QOR_LIB_STATUS(kInvalidParameter);
        }
        count.setValue(blocks & count.getMask());
        data->createPage();
        savePages = data->isSaveable();
        return qor_status_t(0);
      });
}

qor_status_t QorScsiDev::resetMaxLba() { return setMaxLba(kNativeCapacity); }

qor_status_t QorScsiDev::rezero() { return cmdSet.rezero(timeout); }

}  // namespace DezozuDevlib::DezozuDevlibScsi
