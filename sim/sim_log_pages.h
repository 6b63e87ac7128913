// The log pages of a simulated SAS drive (SPC/SBC): Supported Log Pages and
// the Supported Log Pages and Subpages list, the error counter pages
// (write, read, verify, non-medium), Temperature, Self-Test Results, Start-Stop Cycle Counter,
// Solid State Media (solid-state drives only), Background Scan Results, Protocol Specific Port,
// General Statistics and Performance with two of its subpages,
// Informational Exceptions and the vendor SMART page 38h, each a list of
// parameters with their cumulative values.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sim/sim_bytes.h"
#include "sim/sim_sense.h"

namespace QordexSim {

// The error counter pages and the counter of each that the drive's failed
// commands raise, total uncorrected errors (32 bits here). LOG SELECT
// resets the counters of every counter page with page 00h.
constexpr uint8_t kSimAllCounterPages = 0x00;
constexpr uint8_t kSimWriteErrorPage = 0x02;
constexpr uint8_t kSimReadErrorPage = 0x03;
constexpr uint8_t kSimVerifyErrorPage = 0x05;
constexpr uint16_t kSimTotalUncorrected = 0x0006;

class SimLogPages {
 public:
  explicit SimLogPages(bool solidState = false);

  // The page as LOG SENSE returns it, from parameter pointer on: the
  // cumulative values (page control 1 or 3) or zero thresholds (0 or 2).
  // Page 00h lists the pages (subpage 00h) or the page and subpage pairs
  // (FFh). None for a page the drive lacks, and for every subpage of a
  // drive without subpages.
  std::optional<Bytes> page(uint8_t code, uint8_t subpage, unsigned pageControl, uint16_t parameterPointer) const;

  // LOG SELECT with PCR: resets the counters of one counter page, or of all
  // with page 00h. False for a page the drive lacks.
  bool reset(uint8_t code);
  // LOG SELECT with a parameter list: every page in it must be known and
  // every parameter exist with its own length; then the values are taken.
  std::optional<SimAsc> select(std::span<const uint8_t> list);

  // A parameter's value (tests and generators set counters through it);
  // the first parameter of that code of the page's subpage 0.
  void setValue(uint8_t code, uint16_t parameter, uint64_t value);
  // One big-endian field inside that parameter's value (a parameter that
  // holds several numbers).
  void setField(uint8_t code, uint16_t parameter, SimField field, uint64_t value);
  uint64_t value(uint8_t code, uint16_t parameter) const;

  // Shapes a test chooses: a further parameter at the end of a page (also
  // a second one with a code already there, or a short one), and a page
  // added whole, which listed false leaves out of the Supported Log Pages
  // list (as some firmware does).
  void addParameter(uint8_t code, uint8_t subpage, uint16_t parameter, Bytes value);
  // Self-Test Results (10h): twenty parameters of 16 bytes, the newest
  // result in parameter 0001h; unused ones are all zero. A new result moves
  // the older ones down by one, the oldest drops out.
  void recordSelfTest(Bytes result);
  // The results' values, newest first (none for a drive without the page);
  // and the same put back, false (nothing changed) unless they are as many
  // and as long as the page holds.
  std::vector<Bytes> selfTestResults() const;
  bool setSelfTestResults(const std::vector<Bytes>& results);
  void addPage(uint8_t code, uint8_t subpage, bool listed = true);
  // A drive without subpages refuses every LOG SENSE with a subpage other
  // than 0, the pair list too.
  void setSubpagesSupported(bool supported) { subpages_ = supported; }

 private:
  struct Parameter {
    uint16_t code;
    uint8_t control;
    Bytes value;
  };
  struct Page {
    uint8_t code;
    uint8_t subpage;
    bool counters;  // reset by PCR
    std::vector<Parameter> parameters;
    bool listed = true;
  };
  const Page* find(uint8_t code, uint8_t subpage) const;
  Page* find(uint8_t code, uint8_t subpage);
  static Parameter* findParameter(Page& page, uint16_t code);
  Bytes pageList() const;
  Bytes pairList() const;

  std::vector<Page> pages_;
  bool subpages_ = true;
};

}  // namespace QordexSim
