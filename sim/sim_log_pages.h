// The log pages of a simulated SAS drive (SPC/SBC): the error counter pages
// (write, read, verify), Temperature, Informational Exceptions and the
// vendor SMART page 38h, each a list of parameters with their cumulative
// values.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sim/sim_bytes.h"
#include "sim/sim_sense.h"

namespace QordexSim {

class SimLogPages {
 public:
  SimLogPages();

  // The page as LOG SENSE returns it, from parameter pointer on: the
  // cumulative values (page control 1 or 3) or zero thresholds (0 or 2).
  // Page 00h lists the pages. None for a page the drive lacks.
  std::optional<Bytes> page(uint8_t code, unsigned pageControl, uint16_t parameterPointer) const;

  // LOG SELECT with PCR: resets the counters of one counter page, or of all
  // with page 00h. False for a page the drive lacks.
  bool reset(uint8_t code);
  // LOG SELECT with a parameter list: every page in it must be known and
  // every parameter exist with its own length; then the values are taken.
  std::optional<SimAsc> select(std::span<const uint8_t> list);

  // A parameter's value (tests and generators set counters through it).
  void setValue(uint8_t code, uint16_t parameter, uint64_t value);
  uint64_t value(uint8_t code, uint16_t parameter) const;

 private:
  struct Parameter {
    uint16_t code;
    uint8_t control;
    Bytes value;
  };
  struct Page {
    uint8_t code;
    bool counters;  // reset by PCR
    std::vector<Parameter> parameters;
  };
  const Page* find(uint8_t code) const;
  Page* find(uint8_t code);
  static Parameter* findParameter(Page& page, uint16_t code);

  std::vector<Page> pages_;
};

}  // namespace QordexSim
