// The attaches of simulated drives.
#include "sim/sim_placement.h"

#include "osl/host/win_ioctl.h"

namespace QordexSim {
namespace {

using namespace QorWin;

// Each prefix gets the drive number appended as it stands. Most end in a backslash, so the number
// becomes its own part; the USB one does not, so drive 3 ends in QORDEXSIM3. The Sata row stays
// first because simAttachRow falls back to it.
constexpr SimAttachRow kAttaches[] = {
    {SimAttach::Sata, "sata", BusTypeSata, true, false, "QORDEXSIM\\SATAPORT\\"},
    {SimAttach::Ata, "ata", BusTypeAta, true, false, "QORDEXSIM\\ATAPORT\\"},
    {SimAttach::Sat, "sat", BusTypeSata, false, false, "QORDEXSIM\\SATAPORT\\"},
    {SimAttach::Sas, "sas", BusTypeSas, false, true, "QORDEXSIM\\SASPORT\\"},
    {SimAttach::Scsi, "scsi", BusTypeScsi, false, true, "QORDEXSIM\\SCSIPORT\\"},
    {SimAttach::Usb, "usb", BusTypeUsb, false, true, "USB\\VID_FFFF&PID_0001\\QORDEXSIM"},
    {SimAttach::Nvme, "nvme", BusTypeNvme, false, true, "QORDEXSIM\\NVMEPORT\\"},
    {SimAttach::Raid, "raid", BusTypeRAID, false, true, "QORDEXSIM\\RAIDPORT\\"},
};

}  // namespace

// The match is exact, case included. An unknown name gives null.
const SimAttachRow* simAttachByName(std::string_view name) {
  for (const SimAttachRow& row : kAttaches)
    if (name == row.name) return &row;
  return nullptr;
}

const SimAttachRow& simAttachRow(SimAttach attach) {
  for (const SimAttachRow& row : kAttaches)
    if (row.attach == attach) return row;
  return kAttaches[0];
}

// A given id is returned without the number; otherwise Sas with n = 2 gives QORDEXSIM\SASPORT\2.
std::string simParentInstanceId(const SimPlacement& placement, size_t n) {
  if (!placement.parentInstanceId.empty()) return placement.parentInstanceId;
  return simAttachRow(placement.attach).parentPrefix + std::to_string(n);
}

}  // namespace QordexSim
