// The registers an ATA pass-through returns in its sense data (descriptor
// format with the ATA Status Return descriptor, fixed format in the SAT and
// the libata layouts), and the check of a pass-through CDB's data length.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "devlib/ata/qorlib_ata_sense_regs.h"
#include "osl/host/linux_sat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 512) return 0;
  // An exact copy, so that a read past the sense is a read past the heap block.
  std::vector<uint8_t> sense(data, data + size);
  DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal::qorAtaSenseRegisters(sense.data(), sense.size());
  osl_linux::AtaTaskFiles registers;
  osl_linux::SatCommand asked;
  asked.registers_asked = true;
  osl_linux::SgResult result{uint8_t(size != 0 ? data[0] : 0), uint8_t(size < 255 ? size : 255), 0};
  osl_linux::sat_read_response(asked, result, sense.data(), &registers);
  osl_linux::sat_cdb_moves_no_data(sense.data(), uint8_t(size < 255 ? size : 255));
  return 0;
}
