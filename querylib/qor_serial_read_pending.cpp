// Stand-in for the serial-number read of the SATA device class, until that
// class lands (its file replaces this one). It sends its one command
// straight through the query front.
#include <cstring>
#include <vector>

#include "querylib/qor_gen_query.h"
#include "querylib/qor_serial_read.h"

#define QOR_STATUS_UNIT "osl_util"

namespace {

constexpr uint32_t kTimeoutSeconds = 5;
constexpr unsigned kSerialLength = QORLIB_SERIAL_TEXT_SIZE - 1;

// IDENTIFY DEVICE: as an interleaved taskfile (count 1, command ECh) and as
// ATA PASS-THROUGH(16), PIO data-in, one block of 512 bytes.
constexpr uint8_t kIdentifyTaskfile[16] = {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xEC, 0, 0, 0};
constexpr uint8_t kIdentifyPassThrough[16] = {0x85, 0x08, 0x0E, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xEC, 0};
constexpr unsigned kIdentifySerialOffset = 20;  // words 10-19

// Buses whose ATA commands travel as SCSI ATA PASS-THROUGH CDBs.
bool ataThroughScsi(osl_bus_type bus) {
  return bus == OSL_BUS_SAS || bus == OSL_BUS_SCSI || bus == OSL_BUS_BROADCOM || bus == OSL_BUS_PMC ||
         bus == OSL_BUS_USB;
}

qor_status_t readBlock(_OSL_PDEV* device, osl_bus_type bus, osl_cmd_type type, const uint8_t* block,
                       uint8_t length, uint8_t quiet, std::vector<uint8_t>* data) {
  std::vector<uint8_t> command(block, block + length);
  uint8_t sense[32] = {};
  _osl_dev_cmd cmd{};
  cmd.cdb = command.data();
  cmd.cdb_len = length;
  cmd.data_in = 1;
  cmd.data = data->data();
  cmd.data_len = uint32_t(data->size());
  cmd.sense = sense;
  cmd.sense_len = sizeof sense;
  cmd.timeout = kTimeoutSeconds;
  cmd.quiet = quiet;
  return QordexQuerylib::QorGenQuery::send_command(device, &cmd, bus, type);
}

}  // namespace

qor_status_t qorlib_sata_read_serial_number(_OSL_PDEV* device, osl_bus_type bus, int, int, char* serial) {
  std::vector<uint8_t> identify(512);
  bool scsi = ataThroughScsi(bus);
  qor_status_t status = readBlock(device, bus, scsi ? OSL_CMD_ATA_SAT : OSL_CMD_ATA,
                                  scsi ? kIdentifyPassThrough : kIdentifyTaskfile, 16, 0, &identify);
  if (status != 0) return status;
  for (unsigned i = 0; i < kSerialLength; i += 2) {
    serial[i] = char(identify[kIdentifySerialOffset + i + 1]);
    serial[i + 1] = char(identify[kIdentifySerialOffset + i]);
  }
  serial[kSerialLength] = '\0';
  return 0;
}
