// The maker's internal log of a simulated SAS drive, read one mode at a time
// with the vendor command FEh (byte 1 bits 0-6 the mode, bytes 3-5 the byte
// offset, bytes 6-8 the transfer length, all big-endian).
//
// Mode 00h is the directory: the 4-byte header, five reserved bytes, then
// the codes of the modes the drive keeps. Every other mode starts with the
// same header (its code, then the length after the header in 24 bits) and
// is generated when read, never stored whole: a byte pattern of the mode,
// with the runs a test placed over it. Mode 01h holds the sense log at the
// place its size calls for, scrambled in the layouts that keep it so. A
// mode the drive does not keep is refused as an invalid field in the CDB.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "sim/sim_sense.h"
#include "sim/sim_sense_record.h"
#include "sim/sim_types.h"

namespace QordexSim {

class SimInternalLog {
 public:
  struct Mode {
    uint8_t code;
    uint32_t size;  // total, header included
  };
  // One entry of mode 01h's sense log.
  using SenseEntry = SimSenseRecord;
  // Mode 01h's sense section as a drive of that mode size lays it out: its
  // offset in the mode and its bytes (stored scrambled where the layout
  // keeps it so); none for a size of no layout.
  struct SenseSection {
    uint32_t offset;
    Bytes bytes;
  };
  static std::optional<SenseSection> senseSection(uint32_t modeSize, const std::vector<SenseEntry>& entries,
                                                  bool variant4 = false);
  struct Refusal {
    uint8_t key;
    SimAsc code;
  };

  // The header every mode starts with: its code, then the length after the
  // header in 24 bits, big-endian.
  static constexpr unsigned kHeaderSize = 4;
  static Bytes header(uint8_t code, uint32_t dataLength);

  // Modes 01h (413700 bytes), 02h, 04h, 08h and 10h; no 20h.
  SimInternalLog();

  // The modes the drive keeps, in directory order.
  const std::vector<Mode>& modes() const { return modes_; }
  void setModes(std::vector<Mode> modes);
  // A mode (00h: the directory) answered with this sense instead.
  void refuse(uint8_t code, Refusal refusal) { refusals_[code] = refusal; }
  // Bytes placed over a mode's pattern at offset.
  void place(uint8_t code, uint32_t offset, Bytes bytes);
  // Mode 01h's sense log. The layout follows mode 01h's size; variant4
  // marks the short-entry layout that shares its size with another one.
  // Placed again whenever mode 01h's size changes. The log is circular
  // (sim_sense_record.h): past its last place the newest entries overwrite
  // the oldest.
  void setSenseLog(std::vector<SenseEntry> entries, bool variant4 = false);
  // The entries the drive added as it ran (failed self-tests and reads),
  // after those set: placed again only when they changed.
  void setRecentSense(std::vector<SenseEntry> entries);

  // Bytes [offset, offset + length) of a mode, cut at its end; none for a
  // mode the drive does not keep.
  std::optional<Bytes> read(uint8_t code, uint32_t offset, uint32_t length) const;
  // The whole mode.
  std::optional<Bytes> image(uint8_t code) const;
  std::optional<Refusal> refusal(uint8_t code) const;

 private:
  struct Run {
    uint8_t code;
    uint32_t offset;
    Bytes bytes;
  };
  std::optional<uint32_t> sizeOf(uint8_t code) const;
  Bytes directory() const;
  // Lays the sense log out for mode 01h's current size.
  void placeSenseLog();

  std::vector<Mode> modes_;
  std::vector<Run> runs_;
  std::map<uint8_t, Refusal> refusals_;
  std::optional<Run> senseLog_;
  std::vector<SenseEntry> senseEntries_;
  std::vector<SenseEntry> recentSense_;
  bool variant4_ = false;
};

}  // namespace QordexSim
