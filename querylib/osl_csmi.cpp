// CSMI requests over the SCSI miniport I/O control, and opening a CSMI port.
#include "querylib/osl_csmi.h"

#include <cstring>

#include "osl/host/csmi_ioctl.h"
#include "osl/host/host.h"
#include "osl/osl_log.h"
#include "querylib/osl_util_ioctl.h"

#define QOR_STATUS_UNIT "osl_csmi"

namespace {

struct SignatureRow {
  uint32_t control_code;
  char signature[9];
};

const SignatureRow kSignatures[] = {
    {QorWin::CC_CSMI_SAS_GET_DRIVER_INFO, "CSMIALL"},    {QorWin::CC_CSMI_SAS_GET_CNTLR_CONFIG, "CSMIALL"},
    {QorWin::CC_CSMI_SAS_GET_CNTLR_STATUS, "CSMIALL"},   {QorWin::CC_CSMI_SAS_GET_RAID_INFO, "CSMIARY"},
    {QorWin::CC_CSMI_SAS_GET_RAID_CONFIG, "CSMIARY"},    {QorWin::CC_CSMI_SAS_GET_PHY_INFO, "CSMISAS"},
    {QorWin::CC_CSMI_SAS_STP_PASSTHRU, "CSMISAS"},       {QorWin::CC_CSMI_SAS_GET_SATA_SIGNATURE, "CSMISAS"},
    {QorWin::CC_CSMI_SAS_GET_SCSI_ADDRESS, "CSMISAS"},   {QorWin::CC_CSMI_SAS_PHY_CONTROL, "CSMIPHY"},
    {0xF0000040u, "IntelFw "},                           {0xF0002808u, "IntelNvm"},
};

}  // namespace

qor_status_t osl_csmi_signature(uint32_t control_code, uint8_t signature[8]) {
  for (const SignatureRow& row : kSignatures) {
    if (row.control_code == control_code) {
      std::memcpy(signature, row.signature, 8);
      return 0;
    }
  }
  return QOR_OSL_STATUS(19);
}

qor_status_t osl_csmi_send_request(const _OSL_PDEV* device, void* buffer, uint32_t size, uint32_t control_code) {
  auto* header = static_cast<QorWin::SRB_IO_CONTROL*>(buffer);
  if (qor_status_t status = osl_csmi_signature(control_code, header->Signature)) {
    osl_util_log_ioctl_failure(OSL_LOG_ERROR, 0);
    osl_log_print(OSL_LOG_ERROR, "Error: CSMI Return code: 0x%X\n", 0u);
    return status;
  }
  header->HeaderLength = sizeof *header;
  header->Timeout = QorWin::CSMI_SAS_TIMEOUT;
  header->ControlCode = control_code;
  header->Length = size - uint32_t(sizeof *header);
  uint32_t os_error = 0;
  qor_status_t status = osl_util_ioctl(device, QorWin::IOCTL_SCSI_MINIPORT, buffer, size, buffer, size, &os_error);
  if (status != 0) {
    osl_util_log_ioctl_failure(OSL_LOG_ERROR, os_error);
    osl_log_print(OSL_LOG_ERROR, "Error: CSMI Return code: 0x%X\n", header->ReturnCode);
  }
  return status;
}

qor_status_t osl_csmi_probe(const _OSL_PDEV* device) {
  QorWin::CSMI_SAS_DRIVER_INFO_BUFFER request;
  std::memset(&request, 0, sizeof request);
  return osl_csmi_send_request(device, &request, sizeof request, QorWin::CC_CSMI_SAS_GET_DRIVER_INFO);
}

qor_status_t osl_csmi_open_port(_OSL_PDEV* device) {
  if (device == nullptr) return QOR_OSL_STATUS(35);
  device->handle = OSL_HANDLE_NONE;
  QorHost::Host& host = QorHost::host();
  std::vector<QorHost::PortInterface> ports = host.storagePortInterfaces();
  if (device->port >= ports.size()) return QOR_OSL_STATUS(43);
  uint32_t os_error = 0;
  QorHost::Handle handle = host.open(ports[device->port].path.c_str(), &os_error);
  if (handle == QorHost::kNoHandle) return QOR_OSL_STATUS(13);
  device->handle = handle;
  qor_status_t status = osl_csmi_probe(device);
  if (status != 0) {
    host.close(handle);
    device->handle = OSL_HANDLE_NONE;
  }
  return status;
}
