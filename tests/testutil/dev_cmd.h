// A request record over a test's own buffers: the command block, the data
// (from the drive unless data_in is 0) and the sense or response buffer.
#pragma once

#include <cstdint>
#include <vector>

#include "osl/osl_dev.h"

namespace QorTest {

inline _osl_dev_cmd devCmd(std::vector<uint8_t>& block, std::vector<uint8_t>& data, std::vector<uint8_t>& sense,
                           uint8_t data_in = 1) {
  _osl_dev_cmd cmd{};
  cmd.cdb = block.data();
  cmd.cdb_len = uint8_t(block.size());
  cmd.data_in = data_in;
  cmd.data = data.data();
  cmd.data_len = uint32_t(data.size());
  cmd.sense = sense.data();
  cmd.sense_len = uint16_t(sense.size());
  return cmd;
}

}  // namespace QorTest
