// CSMI requests over the SCSI miniport I/O control, and the storage ports
// that answer them: probing, opening, finding and walking them.
#include "querylib/osl_csmi.h"

#include <algorithm>
#include <cstring>
#include <vector>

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

// The storage port that answered first, for the Intel RST NVMe disks; -1
// until a port was found. It is a port of the host backend in use when it
// was found (a process has one; the tests install several).
int32_t g_rst_port = -1;
uint64_t g_rst_port_host = 0;

// An open storage port, closed again when the walk leaves it.
class OpenPort {
 public:
  OpenPort(const QorHost::PortInterface& port, unsigned index) {
    uint32_t os_error = 0;
    record_.handle = QorHost::host().open(port.path.c_str(), &os_error);
    record_.port = index;
    record_.target = -1;
    record_.type = 0;
  }
  ~OpenPort() {
    if (isOpen()) QorHost::host().close(record_.handle);
  }
  OpenPort(const OpenPort&) = delete;
  OpenPort& operator=(const OpenPort&) = delete;

  bool isOpen() const { return record_.handle != QorHost::kNoHandle; }
  const _OSL_PDEV* record() const { return &record_; }

 private:
  _OSL_PDEV record_{};
};

// The storage ports a walk looks at.
std::vector<QorHost::PortInterface> walkedPorts() {
  std::vector<QorHost::PortInterface> ports = QorHost::host().storagePortInterfaces();
  if (ports.size() > OSL_CSMI_MAX_PORTS) ports.resize(OSL_CSMI_MAX_PORTS);
  return ports;
}

// The drives of one CSMI port; true when it holds a RAID set or an end device.
bool listPort(const _OSL_PDEV* port, _osl_dev_info* list) {
  bool found = false;
  uint32_t sets = 0;
  if (osl_csmi_list_raid(port, list, &sets) == 0 && sets != 0) found = true;
  const uint16_t before = list->count;
  if (osl_csmi_list_phys(port, list) == 0 && list->count > before) found = true;
  return found;
}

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

qor_status_t osl_csmi_ioctl(const _OSL_PDEV* device, void* buffer, uint32_t size, uint32_t control_code,
                            uint32_t timeout, uint32_t* os_error, uint32_t* return_code) {
  if (os_error != nullptr) *os_error = 0;
  if (return_code != nullptr) *return_code = 0;
  if (buffer == nullptr || size < sizeof(QorWin::SRB_IO_CONTROL)) return QOR_OSL_STATUS(35);
  auto* header = static_cast<QorWin::SRB_IO_CONTROL*>(buffer);
  if (qor_status_t status = osl_csmi_signature(control_code, header->Signature)) return status;
  header->HeaderLength = sizeof *header;
  header->Timeout = timeout != 0 ? timeout : OSL_CSMI_DEFAULT_TIMEOUT;
  header->ControlCode = control_code;
  header->ReturnCode = 0;
  header->Length = size - uint32_t(sizeof *header);
  qor_status_t status = osl_util_ioctl(device, QorWin::IOCTL_SCSI_MINIPORT, buffer, size, buffer, size, os_error);
  if (return_code != nullptr) *return_code = header->ReturnCode;
  return status;
}

qor_status_t osl_csmi_send_request(const _OSL_PDEV* device, void* buffer, uint32_t size, uint32_t control_code) {
  uint32_t os_error = 0;
  uint32_t return_code = 0;
  qor_status_t status = osl_csmi_ioctl(device, buffer, size, control_code, 0, &os_error, &return_code);
  // A driver that refuses a request in its return code leaves the buffer
  // unfilled, so that counts as a failure too.
  if (status == 0 && return_code != 0) status = QOR_OSL_STATUS(1);
  // A host without the request at all (Linux has no CSMI) has no such
  // transport; asking whether a disk is a CSMI port is no failure there.
  if (status != 0 && os_error == QorHost::kNoSuchRequest)
    osl_log_print(OSL_LOG_DEBUG, "Debug: No CSMI on this host (error: %u)\n", os_error);
  else if (status != 0)
    osl_csmi_log_failure(true, os_error, return_code);
  return status;
}

qor_status_t osl_csmi_read_phy_info(const _OSL_PDEV* device, QorWin::CSMI_SAS_PHY_INFO_BUFFER* info,
                                    unsigned* phys) {
  std::memset(info, 0, sizeof *info);
  *phys = 0;
  qor_status_t status = osl_csmi_send_request(device, info, sizeof *info, QorWin::CC_CSMI_SAS_GET_PHY_INFO);
  if (status == 0) *phys = std::min<unsigned>(info->Information.bNumberOfPhys, std::size(info->Information.Phy));
  return status;
}

void osl_csmi_log_failure(bool loud, uint32_t os_error, uint32_t return_code) {
  if (loud) {
    osl_util_log_ioctl_failure(OSL_LOG_ERROR, os_error);
    osl_log_print(OSL_LOG_ERROR, "Error: CSMI Return code: 0x%X\n", return_code);
  } else {
    osl_util_log_ioctl_failure(OSL_LOG_WARNING, os_error);
    osl_log_print(OSL_LOG_WARNING, "Warning: CSMI Return code: 0x%X\n", return_code);
  }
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

qor_status_t osl_csmi_find_port(uint32_t* port) {
  if (port == nullptr) return QOR_OSL_STATUS(35);
  if (g_rst_port >= 0 && g_rst_port_host == QorHost::hostGeneration()) {
    *port = uint32_t(g_rst_port);
    return 0;
  }
  qor_status_t status = QOR_OSL_STATUS(43);
  std::vector<QorHost::PortInterface> ports = walkedPorts();
  for (unsigned i = 0; i < ports.size(); ++i) {
    OpenPort open(ports[i], i);
    if (!open.isOpen()) {
      status = QOR_OSL_STATUS(13);
      continue;
    }
    status = osl_csmi_probe(open.record());
    if (status == 0) {
      g_rst_port = int32_t(i);
      g_rst_port_host = QorHost::hostGeneration();
      *port = i;
      return 0;
    }
  }
  return status;
}

qor_status_t osl_csmi_list_ports(_osl_dev_info* list) {
  if (list == nullptr) return QOR_OSL_STATUS(35);
  bool found = false;
  std::vector<QorHost::PortInterface> ports = walkedPorts();
  for (unsigned i = 0; i < ports.size(); ++i) {
    OpenPort open(ports[i], i);
    if (!open.isOpen()) return QOR_OSL_STATUS(13);
    if (osl_csmi_probe(open.record()) == 0 && listPort(open.record(), list)) found = true;
  }
  return found ? 0 : QOR_OSL_STATUS(5);
}
