// One block read or written on a simulated drive through its own data
// path (READ/WRITE(16) on SAS, READ/WRITE SECTOR(S) EXT on SATA), and what
// became of it: the data moved, or the drive refused it as a locked range
// refuses (DATA PROTECT on SAS, ABORT on SATA).
#pragma once

#include <cstdint>

#include "sim/sim_drive.h"
#include "sim/sim_sense.h"
#include "testutil/sim_drives.h"

namespace QorTest {

enum class Io { Moved, DataProtect, Aborted, Other };

inline Io blockIo(QordexSim::SimDrive& drive, bool sata, bool write, uint64_t lba, QordexSim::Bytes& block) {
  block.resize(drive.media().blockSize());
  QordexSim::SimDataDir dir = write ? QordexSim::SimDataDir::Out : QordexSim::SimDataDir::In;
  if (sata) {
    auto out = sendAta(drive, ataTaskfile(write ? 0x34 : 0x24, 0, 1, lba, true), dir, block);
    uint8_t status = out.regs.current[QordexSim::kRegStatus], error = out.regs.current[QordexSim::kRegError];
    if ((status & 0x01) == 0) return Io::Moved;
    return error == 0x04 ? Io::Aborted : Io::Other;
  }
  QordexSim::Bytes cdb = {uint8_t(write ? 0x8A : 0x88), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0};
  for (unsigned i = 0; i < 8; ++i) cdb[2 + i] = uint8_t(lba >> (56 - 8 * i));
  auto out = sendScsi(drive, cdb, dir, block);
  if (out.status == QordexSim::kStatusGood) return Io::Moved;
  if (out.sense.size() >= 14 && (out.sense[2] & 0x0F) == QordexSim::kKeyDataProtect &&
      out.sense[12] == QordexSim::kAscNoAccessRights.asc && out.sense[13] == QordexSim::kAscNoAccessRights.ascq)
    return Io::DataProtect;
  return Io::Other;
}

// What a locked block's access gives on that transport.
inline Io refusedIo(bool sata) { return sata ? Io::Aborted : Io::DataProtect; }

inline QordexSim::Bytes blockOf(uint8_t fill, QordexSim::SimDrive& drive) {
  return QordexSim::Bytes(drive.media().blockSize(), fill);
}

}  // namespace QorTest
