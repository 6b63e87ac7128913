// SMART and GPL log directories.
#include "devlib/ata/qorlib_ata_logdir.h"

#include "devlib/ata/qorlib_ata_lognames.h"
#include "devlib/ata/qorlib_ata_logview.h"
#include "devlib/ata/qorlib_ata_sector.h"
#include "osl/qor_status.h"

// Reads a log directory as 256 little-endian words, where word 0 is the version and the others are
// page counts. The classes and the free functions all fetch words through directoryWord, which
// checks the bounds. The class getters report a short buffer by throwing, while the free functions
// test the length first and return a status.
#define QOR_STATUS_UNIT "qorlib_buffer_sata"

namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal {

namespace {

const QorLogBuffer& directorySource(const QorLogBuffer& source) {
  // Called only for its length check, which throws; the log buffer itself is what gets copied.
  qorAtaSectorSource(source, kQorAtaLogPageLength);
  return source;
}

// The little-endian word at byte 2a; the directories are read as ATA
// defines them whatever byte order the buffer carries.
uint16_t directoryWord(const QorBuffer& directory, unsigned address) {
  // Address 255 lies at bytes 510 and 511, so a full 512-byte page holds all addresses.
  unsigned at = 2 * address;
  if (at + 1 >= directory.getLength()) throw qor_status_t(QOR_LIB_STATUS(7));
  return uint16_t(directory[at] | directory[at + 1] << 8);
}

}  // namespace

QorAtaSlLogDir::QorAtaSlLogDir()
    : QorLogBuffer(kQorAtaLogPageLength, QOR_LITTLE_ENDIAN, kQorAtaLogDirectory, 0, "SMART Log directory") {}

QorAtaSlLogDir::QorAtaSlLogDir(const QorLogBuffer& source) : QorLogBuffer(directorySource(source)) {}

uint16_t QorAtaSlLogDir::getVersion() const { return directoryWord(*this, 0); }

// The cast drops the high byte: a word of 0110h counts as 16 pages.
uint8_t QorAtaSlLogDir::getPageCount(uint8_t address) const { return uint8_t(directoryWord(*this, address)); }

QorAtaGplLogDir::QorAtaGplLogDir()
    : QorLogBuffer(kQorAtaLogPageLength, QOR_LITTLE_ENDIAN, kQorAtaLogDirectory, 0, "GPL Log directory") {}

QorAtaGplLogDir::QorAtaGplLogDir(const QorLogBuffer& source) : QorLogBuffer(directorySource(source)) {}

uint16_t QorAtaGplLogDir::getVersion() const { return directoryWord(*this, 0); }

uint16_t QorAtaGplLogDir::getPageCount(uint8_t address) const { return directoryWord(*this, address); }

qor_status_t qorAtaLogDirPageCounts(const QorBuffer& directory, std::array<uint16_t, kQorAtaLogAddresses>& counts) {
  if (directory.getLength() < kQorAtaLogPageLength) return QOR_LIB_STATUS(7);
  for (unsigned address = 0; address < kQorAtaLogAddresses; ++address)
    counts[address] = directoryWord(directory, address);
  return 0;
}

qor_status_t qorAtaLogDirEntries(const QorBuffer& directory, _QorDevLogType kind, std::vector<_QorDirEntry>& out) {
  std::array<uint16_t, kQorAtaLogAddresses> counts{};
  // On a short buffer out is left untouched; otherwise entries are appended to what it already
  // holds.
  if (qor_status_t status = qorAtaLogDirPageCounts(directory, counts)) return status;
  // The counter is wider than the 8-bit address, which would wrap at 255 and never end the loop.
  // Entry 0 carries the version word as its page count.
  for (unsigned address = 0; address < kQorAtaLogAddresses; ++address) {
    _QorDirEntry entry;
    entry.id = uint8_t(address);
    entry.page_count = counts[address];
    entry.name = qorlib_sata_log_name(uint8_t(address), kind);
    entry.value = kind;
    out.push_back(std::move(entry));
  }
  return 0;
}

}  // namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal
