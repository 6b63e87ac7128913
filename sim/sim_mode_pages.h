// The mode pages of a simulated SAS drive (SPC/SBC): for every page its
// current, changeable, default and saved values, and MODE SELECT's rules for
// changing them.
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
  SimModePages();

  // The page as MODE SENSE returns it (page code with PS set, page length,
  // parameters) for one page control, or none for a page the drive lacks.
  std::optional<Bytes> page(uint8_t code, unsigned pageControl) const;
  // The page codes in ascending order (for page 3Fh, all pages).
  std::vector<uint8_t> codes() const;

  // Checks one page of a MODE SELECT parameter list: a known page in the
  // page_0 format, PS clear, its own length, and no bit changed that is not
  // changeable. Returns the sense code of the first fault, or none.
  std::optional<SimAsc> check(std::span<const uint8_t> page) const;
  // Takes a checked page as the current values (and saved ones with save).
  void apply(std::span<const uint8_t> page, bool save);

  // One bit of the current values (byte of the page, bit).
  bool currentBit(uint8_t code, unsigned byte, unsigned bit) const;
  void setCurrentBit(uint8_t code, unsigned byte, unsigned bit, bool on);

 private:
  struct Page {
    uint8_t code;
    Bytes values[4];  // by page control
  };
  const Page* find(uint8_t code) const;
  Page* find(uint8_t code);

  std::vector<Page> pages_;
};

}  // namespace QordexSim
