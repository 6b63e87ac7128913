// The mode pages of a simulated SAS drive (SPC/SBC): for every page its
// current, changeable, default and saved values, and MODE SELECT's rules for
// changing them. Pages are kept in the page_0 format or, for a subpage, in
// the subpage format (SPF set, subpage code in byte 1, a 16-bit length).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sim/sim_bytes.h"
#include "sim/sim_sense.h"

namespace QordexSim {

enum SimPageControl : unsigned { kPcCurrent = 0, kPcChangeable = 1, kPcDefault = 2, kPcSaved = 3 };

class SimModePages {
 public:
  static constexpr uint8_t kAllPages = 0x3F;
  static constexpr uint8_t kAllSubpages = 0xFF;

  SimModePages();

  // The pages MODE SENSE returns for a page and subpage code (3Fh: every
  // page; subpage FFh: the page with all its subpages) for one page
  // control, as the drive returns them (PS set), in ascending order; empty
  // when the drive has none of them.
  std::vector<Bytes> sense(uint8_t code, uint8_t subpage, unsigned pageControl) const;

  // Checks one page of a MODE SELECT parameter list: a known page in its own
  // format, PS clear, its own length, and no bit changed that is not
  // changeable. Returns the sense code of the first fault, or none.
  std::optional<SimAsc> check(std::span<const uint8_t> page) const;
  // Takes a checked page as the current values (and saved ones with save).
  void apply(std::span<const uint8_t> page, bool save);

  // One bit of the current values of a page without subpage (byte of the
  // page, bit).
  bool currentBit(uint8_t code, unsigned byte, unsigned bit) const;
  void setCurrentBit(uint8_t code, unsigned byte, unsigned bit, bool on);
  // Makes one bit of a page without subpage fixed at a value: current,
  // default and saved values hold it, and it is not changeable. False when
  // the drive has no such page or the byte lies past it.
  bool fixBit(uint8_t code, unsigned byte, unsigned bit, bool on);

  // Adds the Power Condition page: the 40-byte form, or with shortForm the
  // 12-byte form of older drives (idle and standby timers only).
  void addPowerCondition(bool shortForm);
  // Adds a page: its default values with the header (in the subpage format
  // when SPF is set), and the mask of its changeable bits after the header.
  void addPage(const Bytes& defaults, const Bytes& changeable);

  // A drive may refuse page controls other than the current values: one
  // that keeps no saved values shows its pages not saveable (PS clear) and
  // refuses saved values; some also refuse default or changeable values.
  void refusePageControl(unsigned pageControl) { refused_.push_back(pageControl); }
  bool refuses(unsigned pageControl) const;

 private:
  struct Page {
    uint8_t code;
    uint8_t subpage;
    Bytes values[4];  // by page control, with the header
  };
  // defaults with the header; changeable: mask of the bytes after it.
  void add(uint8_t code, uint8_t subpage, const Bytes& defaults, const Bytes& changeable);
  const Page* find(uint8_t code, uint8_t subpage) const;
  Page* find(uint8_t code, uint8_t subpage);
  const Page* findFor(std::span<const uint8_t> page) const;

  std::vector<Page> pages_;
  std::vector<unsigned> refused_;
};

// The size of the page at the start of bytes from its header (2 + length,
// or 4 + length in the subpage format); 0 when the header is cut.
size_t simModePageSize(std::span<const uint8_t> bytes);

}  // namespace QordexSim
