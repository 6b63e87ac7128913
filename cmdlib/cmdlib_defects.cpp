// Defect counters of a drive.
#include "cmdlib/cmdlib_defects.h"

#include <utility>

#include "cmdlib/cmdlib_codes.h"

#define QOR_STATUS_UNIT "cmdlib_devinfo"

namespace QordexCmdlib {

using namespace DezozuDevlib;

namespace {

// The item that holds the grown-defect count, by device type, as the drive
// classes fill it.
struct GlistItem {
  osl_dev_type type;
  int32_t id;
};
constexpr GlistItem kGlistItems[] = {
    {OSL_DEV_ATA, 258},   // "Reassign sector count", SMART attribute 5 raw
    {OSL_DEV_SCSI, 514},  // "Grown defect count"
};
constexpr char kPendingName[] = "Pending sector count";
constexpr char kReassignedName[] = "Reassign sector count";

}  // namespace

DezOzuDevErr::DezOzuDevErr(std::string deviceId, unsigned int timeout)
    : QorDexCmd(std::move(deviceId), timeout, 0, false, false) {}

DezOzuDevErr::~DezOzuDevErr() = default;

qor_status_t DezOzuDevErr::execute() {
  qor_status_t status = m_device->getDefectCounts(m_data);
  m_device->getCmdSenseCode(m_senseCode);
  return status;
}

qor_status_t DezOzuDevErr::getGlistCount(uint64_t& value) const {
  value = 0;
  const osl_dev_type type = getDeviceType();
  if (type == OSL_DEV_NVME) return QOR_LIB_STATUS(kCmdUnsupportedDevice);
  int32_t id = 0;  // no such item: another device type reports none
  for (const GlistItem& row : kGlistItems)
    if (row.type == type) id = row.id;
  for (const _QorDataItem& item : m_data.items)
    if (item.id == id) {
      value = item.value;
      return 0;
    }
  return QOR_LIB_STATUS(kCmdFailed);
}

qor_status_t DezOzuDevErr::getPendingReassignCount(uint64_t& pending, uint64_t& reassigned) const {
  for (const _QorDataItem& item : m_data.items) {
    if (item.name == kPendingName) pending = item.value;
    if (item.name == kReassignedName) reassigned = item.value;
  }
  return 0;
}

}  // namespace QordexCmdlib
