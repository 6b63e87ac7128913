// CSMI storage ports: controller drivers that hide their drives from the OS
// disk list but answer CSMI requests over the SCSI miniport I/O control. This
// finds such ports among the storage ports, lists the SATA and SAS end devices
// on their phys and the NVMe members of Intel RST RAID sets, answers the
// identity of a CSMI device id ("SCSI<port>:p<phy>", "SCSI<port>:r<target>")
// and carries ATA commands to a SATA drive on a phy by STP pass-through.
//
// Every count the driver reports (phys, drives of a RAID set) is clamped to
// the buffer it indexes, and a request whose CSMI return code is not 0 has
// failed even when the I/O control itself succeeded.
#pragma once

#include <cstdint>

#include "osl/host/csmi_ioctl.h"
#include "osl/osl_dev.h"
#include "osl/qor_status.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

// Storage ports looked at by a walk: the port index is kept in 8 bits.
constexpr unsigned OSL_CSMI_MAX_PORTS = 256;
// RAID members listed from one port, and the keys that keep a member of
// several sets from being listed twice.
constexpr unsigned OSL_CSMI_MAX_RAID_ENTRIES = 256;
constexpr unsigned OSL_CSMI_RAID_KEYS = 256;
constexpr uint32_t OSL_CSMI_DEFAULT_TIMEOUT = QorWin::CSMI_SAS_TIMEOUT;  // seconds, for a request timeout of 0
// The ATA response taken from the status FIS (taskfile layout, registers 0 to 6).
constexpr unsigned OSL_CSMI_ATA_RESPONSE_SIZE = 13;

// ---- Requests ----

// Copies the 8-byte signature of a control code; code 19 for a code without one.
qor_status_t osl_csmi_signature(uint32_t control_code, uint8_t signature[8]);

// Fills the SRB_IO_CONTROL header of a request (signature, timeout or 300 s
// for 0, control code, Length = size - header) and passes the whole buffer in
// and out of IOCTL_SCSI_MINIPORT. Returns the I/O control status (code 19 for
// a code without signature, nothing sent); os_error and return_code (either
// may be null) receive the OS error and the header's CSMI return code.
qor_status_t osl_csmi_ioctl(const _OSL_PDEV* device, void* buffer, uint32_t size, uint32_t control_code,
                            uint32_t timeout, uint32_t* os_error, uint32_t* return_code);

// One CSMI request with the default timeout. A failing I/O control, or a
// nonzero CSMI return code (code 1), is logged at Error with the OS error and
// the return code.
qor_status_t osl_csmi_send_request(const _OSL_PDEV* device, void* buffer, uint32_t size, uint32_t control_code);

// GET PHY INFO; phys receives bNumberOfPhys clamped to the phy table.
qor_status_t osl_csmi_read_phy_info(const _OSL_PDEV* device, QorWin::CSMI_SAS_PHY_INFO_BUFFER* info,
                                    unsigned* phys);

// The IOCTL failure line and "Error: CSMI Return code: 0x%X\n" at Error, or
// both at Warning when not loud (a quiet request).
void osl_csmi_log_failure(bool loud, uint32_t os_error, uint32_t return_code);

// ---- Ports ----

// 0 when the device answers the driver-information request (a CSMI port).
qor_status_t osl_csmi_probe(const _OSL_PDEV* device);

// Opens the storage port whose enumeration index is the record's port and
// probes it; on failure the record holds no handle. No such port: code 43.
qor_status_t osl_csmi_open_port(_OSL_PDEV* device);

// The index of the first storage port that answers the probe, remembered for
// the life of the process. port is written only on success; no port answering
// gives the last port's failure, or code 43 when there was none.
qor_status_t osl_csmi_find_port(uint32_t* port);

// ---- Listing ----

// Appends the drives of every CSMI storage port to the list: the end devices
// on the phys and the NVMe RAID members. 0 when something was found, else
// code 5; a port that cannot be opened stops the walk with code 13.
qor_status_t osl_csmi_list_ports(_osl_dev_info* list);

// Appends the end devices on the phys of an open port ("SCSI<port>:p<phy>");
// with a target of 0 or more only that phy. SATA and STP targets get bus,
// device type and transport 8/1/8, others 255/255/255.
qor_status_t osl_csmi_list_phys(const _OSL_PDEV* port, _osl_dev_info* list);

// Appends the NVMe members of the RAID sets of an open port
// ("SCSI<port>:r<target>"), each once; sets receives the number of sets.
qor_status_t osl_csmi_list_raid(const _OSL_PDEV* port, _osl_dev_info* list, uint32_t* sets);

// One RAID set: appends its healthy NVMe members whose key (port, SAS
// address bytes 2, 1, 0) is not yet in keys, adding their keys.
qor_status_t osl_csmi_list_raid_set(const _OSL_PDEV* port, uint32_t set_index, uint32_t drives_per_set,
                                    _osl_dev_info* list, uint32_t keys[OSL_CSMI_RAID_KEYS], uint32_t* key_count);

// ---- Identity of an open CSMI device ----

// The types of the drive on the record's phy: valid is set (bus and transport
// 8, device type 1 for a SATA or STP target, else 255, media type 3) only when
// an end device sits there; 0 also when none does.
qor_status_t osl_csmi_get_phy_identity(const _OSL_PDEV* device, _osl_dev_identity* entry);

// The types of the NVMe drive with the record's target: searched among the
// RAID members, or among the native disks when the port has no RAID set.
// 0 when found, else code 43.
qor_status_t osl_csmi_get_raid_identity(const _OSL_PDEV* device, _osl_dev_identity* entry);

// Appends the entry of an open 'r' device (texts included): 0, or code 43
// when the port holds no such drive; code 1 for a device without handle.
qor_status_t osl_csmi_drive_query_raid(const _OSL_PDEV* device, _osl_dev_info* list);

// The RAID-set search of the identity query: sets receives the set count.
qor_status_t osl_csmi_search_raid_sets(const _OSL_PDEV* device, _osl_dev_identity* entry, uint32_t* sets);
qor_status_t osl_csmi_search_raid_set(const _OSL_PDEV* device, uint32_t set_index, uint32_t drives_per_set,
                                      _osl_dev_identity* entry);
// Copies the native disk entry of an NVMe drive behind Intel RST whose
// target is the record's (entry left as it is when there is none).
qor_status_t osl_csmi_find_native_entry(const _OSL_PDEV* device, _osl_dev_identity* entry);

// ---- Commands ----

// The CSMI route of a command: ATA requests (types 2 and 3, an interleaved
// taskfile) go by STP pass-through; anything else is refused with code 83.
qor_status_t osl_csmi_send_command(const _OSL_PDEV* device, const uint8_t* cdb, uint8_t cdb_len, uint8_t data_in,
                                   void* data, uint32_t data_len, uint8_t* response, uint16_t response_len,
                                   osl_cmd_type type, uint32_t timeout, uint8_t quiet);

// One ATA command to the SATA drive on the record's phy. The taskfile (14 to
// 16 bytes, interleaved as for native ATA pass-through) becomes the command
// FIS; up to 13 response bytes come from the status FIS. A missing taskfile
// gives code 83, a wrong length code 6, data length without buffer code 3.
// A failing I/O control gives its status, a nonzero CSMI return code code 1.
qor_status_t osl_csmi_stp_passthru(const _OSL_PDEV* device, const uint8_t* taskfile, uint8_t taskfile_len,
                                   uint8_t data_in, void* data, uint32_t data_len, uint8_t* response,
                                   uint16_t response_len, uint32_t timeout, uint8_t quiet);

// The phy, port and SAS address of the drive on the record's phy; code 43
// when the port has no such phy.
qor_status_t osl_csmi_get_stp_address(const _OSL_PDEV* device, QorWin::CSMI_SAS_STP_PASSTHRU* parameters);

// Writes up to 13 response bytes from a device-to-host register FIS (fewer
// when response_len is smaller; none for a null response) and logs its
// register line at the priority.
void osl_csmi_log_ata_response(int priority, const uint8_t status_fis[20], uint8_t* response, uint16_t response_len);

QORDEX_API_END
