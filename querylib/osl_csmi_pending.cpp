// Stand-ins for the CSMI drive functions the native queries call, until the
// CSMI listing and STP pass-through land (their file replaces this one): no
// port answers, no CSMI drive is listed, and every request is refused.
#include "querylib/osl_csmi.h"

#define QOR_STATUS_UNIT "osl_csmi"

qor_status_t osl_csmi_list_ports(_osl_dev_info*) { return QOR_OSL_STATUS(5); }

qor_status_t osl_csmi_find_port(uint32_t*) { return QOR_OSL_STATUS(43); }

qor_status_t osl_csmi_get_phy_identity(const _OSL_PDEV*, _osl_dev_identity*) { return QOR_OSL_STATUS(43); }

qor_status_t osl_csmi_get_raid_identity(const _OSL_PDEV*, _osl_dev_identity*) { return QOR_OSL_STATUS(43); }

qor_status_t osl_csmi_drive_query_raid(const _OSL_PDEV*, _osl_dev_info*) { return QOR_OSL_STATUS(43); }

qor_status_t osl_csmi_send_command(const _OSL_PDEV*, const uint8_t*, uint8_t, uint8_t, void*, uint32_t, uint8_t*,
                                   uint16_t, osl_cmd_type, uint32_t, uint8_t) {
  return QOR_OSL_STATUS(83);
}
