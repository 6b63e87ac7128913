// Comprehensive SMART error log pages, their data structures and the error
// entries made from them.
#include "devlib/ata/qorlib_ata_errlog.h"

#include <cstdio>

#include "devlib/ata/qorlib_ata_sector.h"
#include "osl/qor_status.h"

// Lays typed views over one 512-byte error log page and copies what they read into flat error
// entries. A page builds its data structure views once, on construction, and each of those builds
// one error view and five command views over its own part of the bytes. Structures and commands
// are numbered from 1, and the getters check the number before they index. The 28-bit and 48-bit
// families run in parallel, differing in offsets, lengths and LBA layout, and meet in one template
// that fills an entry from either.
#define QOR_STATUS_UNIT "qorlib_buffer_sata"

namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal {

namespace {

// Five 90-byte data structures from byte 2 end at byte 452, where the page's Device error count
// begins.
constexpr unsigned kComprFirstDs = 2;
constexpr unsigned kComprCmdLength = 12;
// The five 12-byte command structures take bytes 0-59, so the error structure starts at 60 and its
// 30 bytes complete the 90.
constexpr unsigned kComprErrAt = 60;
constexpr unsigned kComprErrLength = 30;
constexpr unsigned kComprLbaAt = 3;
// Four 124-byte data structures from byte 4 end at byte 500, again where Device error count
// begins.
constexpr unsigned kExtFirstDs = 4;
constexpr unsigned kExtCmdLength = 18;
// 5 x 18 = 90, and 90 + 34 = 124; a change to one of these lengths has to be carried through the
// others.
constexpr unsigned kExtErrAt = 90;
constexpr unsigned kExtErrLength = 34;
// The LBA sits one byte later in a command structure than in an error structure, so the 48-bit LBA
// view takes its offset as an argument.
constexpr unsigned kExtCmdLbaAt = 5;
constexpr unsigned kExtErrLbaAt = 4;
constexpr uint8_t kDeviceLbaBit = 0x40;

// The number is lower-case hex without a prefix, so page 26 ends in "1a"; a 16-bit page needs at
// most four digits and the terminator.
std::string pageName(const char* log, uint16_t page) {
  char number[8];
  std::snprintf(number, sizeof number, "%x", page);
  return std::string(log) + number;
}

// Called inside the base initializer so that the source is checked before the base class copies
// it; a check in the constructor body would come after the copy.
const QorLogBuffer& pageSource(const QorLogBuffer& source) {
  qorAtaSectorSource(source, kQorAtaLogPageLength);
  return source;
}

}  // namespace

// ---- 28-bit ----------------------------------------------------------------

QorCompErrLba::QorCompErrLba(unsigned char* structure)
    : QorBufField(structure, kComprLbaAt, 0, 23, "LBA", QOR_LITTLE_ENDIAN) {}

// The qualified call is needed: a plain setValue(lba) with a 32-bit argument would pick this
// overload again and recurse without end.
void QorCompErrLba::setValue(uint32_t lba) { QorBufBits::setValue(lba); }

// Commands start at byte 0 of the data structure, so k = 1 gives offset 0 and k = 5 gives 48. The
// LBA view is built on this view's own first byte, not on that of the data structure.
QorAtaComprSmartCmdDs::QorAtaComprSmartCmdDs(QorBuffer& ds, unsigned k)
    : QorAtaLogView(ds, qorAtaLogEntryOffset(k, kQorAtaErrLogCommands, 0, kComprCmdLength), kComprCmdLength,
                    kQorAtaComprCmdLayout),
      lba(getBuffer()) {}

QorAtaComprSmartErrDs::QorAtaComprSmartErrDs(QorBuffer& ds)
    : QorAtaLogView(ds, kComprErrAt, kComprErrLength, kQorAtaComprErrLayout),
      lba(getBuffer()),
      extendedInfo(*this, 8, 19) {}

QorAtaComprSmartErrLogDs::QorAtaComprSmartErrLogDs(QorBuffer& page, unsigned n)
    : QorSubBuffer(page, qorAtaLogEntryOffset(n, kQorAtaComprErrDsPerPage, kComprFirstDs, kQorAtaComprErrDsLength),
                   kQorAtaComprErrDsLength),
      errDs(*this) {
  for (unsigned k = 1; k <= kQorAtaErrLogCommands; ++k)
    commands_.push_back(std::make_unique<QorAtaComprSmartCmdDs>(*this, k));
}

// The offset is discarded; the call is there for its range check, without which k = 0 would wrap
// the index below.
QorAtaComprSmartCmdDs* QorAtaComprSmartErrLogDs::getCmdDs(unsigned k) const {
  qorAtaLogEntryOffset(k, kQorAtaErrLogCommands, 0, kComprCmdLength);
  return commands_[k - 1].get();
}

QorAtaComprSmartErrLogPage::QorAtaComprSmartErrLogPage(uint16_t page)
    : QorLogBuffer(kQorAtaLogPageLength, QOR_LITTLE_ENDIAN, kQorAtaComprErrLog, page,
                   pageName("Comprehensive SMART Error log page ", page)) {
  buildViews();
}

QorAtaComprSmartErrLogPage::QorAtaComprSmartErrLogPage(const QorLogBuffer& source)
    : QorLogBuffer(pageSource(source)) {
  buildViews();
}

// Runs after the base class holds the bytes, since the views lie over this page's own storage.
// Call it once per object: a second call would append another set of views.
void QorAtaComprSmartErrLogPage::buildViews() {
  if (getLength() < kQorAtaLogPageLength) throw qor_status_t(QOR_LIB_STATUS(7));
  for (unsigned n = 1; n <= kQorAtaComprErrDsPerPage; ++n)
    structures_.push_back(std::make_unique<QorAtaComprSmartErrLogDs>(*this, n));
}

// structures_ is left alone, so pointers from getErrLogDs survive the assignment. The vector of
// unique_ptr also rules out a defaulted copy assignment.
QorAtaComprSmartErrLogPage& QorAtaComprSmartErrLogPage::operator=(const QorAtaComprSmartErrLogPage& other) {
  if (other.getLength() != getLength()) throw qor_status_t(QOR_LIB_STATUS(7));  // the views keep this storage
  QorLogBuffer::operator=(other);
  return *this;
}

// Reads only the page-level fields; those of a data structure are reached through getErrLogDs.
uint64_t QorAtaComprSmartErrLogPage::value(std::string_view name) const {
  return QorBufRecord(getBuffer(), getLength(), QOR_LITTLE_ENDIAN, kQorAtaComprErrLogLayout).value(name);
}

QorAtaComprSmartErrLogDs* QorAtaComprSmartErrLogPage::getErrLogDs(unsigned n) const {
  qorAtaLogEntryOffset(n, kQorAtaComprErrDsPerPage, kComprFirstDs, kQorAtaComprErrDsLength);
  return structures_[n - 1].get();
}

// ---- 48-bit ----------------------------------------------------------------

QorAtaCompErrLba::QorAtaCompErrLba(unsigned char* structure, unsigned offset)
    : QorAtaLbaField(structure, offset, kQorRegisterPairLbaBytes) {}

QorAtaExtComprSmartCmdDs::QorAtaExtComprSmartCmdDs(QorBuffer& ds, unsigned k)
    : QorAtaLogView(ds, qorAtaLogEntryOffset(k, kQorAtaErrLogCommands, 0, kExtCmdLength), kExtCmdLength,
                    kQorAtaExtComprCmdLayout),
      lba(getBuffer(), kExtCmdLbaAt) {}

QorAtaExtComprSmartErrDs::QorAtaExtComprSmartErrDs(QorBuffer& ds)
    : QorAtaLogView(ds, kExtErrAt, kExtErrLength, kQorAtaExtComprErrLayout),
      lba(getBuffer(), kExtErrLbaAt),
      extendedInfo(*this, 14, 17) {}

// For n = 3 the structure starts at 4 + 2 x 124 = 252.
QorAtaExtComprSmartErrLogDs::QorAtaExtComprSmartErrLogDs(QorBuffer& parent, unsigned n)
    : QorSubBuffer(parent,
                   qorAtaLogEntryOffset(n, kQorAtaExtComprErrDsPerPage, kExtFirstDs, kQorAtaExtComprErrDsLength),
                   kQorAtaExtComprErrDsLength),
      errDs(*this) {
  for (unsigned k = 1; k <= kQorAtaErrLogCommands; ++k)
    commands_.push_back(std::make_unique<QorAtaExtComprSmartCmdDs>(*this, k));
}

QorAtaExtComprSmartCmdDs* QorAtaExtComprSmartErrLogDs::getCmdDs(unsigned k) const {
  qorAtaLogEntryOffset(k, kQorAtaErrLogCommands, 0, kExtCmdLength);
  return commands_[k - 1].get();
}

QorAtaExtComprSmartErrLogPage::QorAtaExtComprSmartErrLogPage(uint16_t page)
    : QorLogBuffer(kQorAtaLogPageLength, QOR_LITTLE_ENDIAN, kQorAtaExtComprErrLog, page,
                   pageName("Extended Comprehensive SMART Error log page ", page)) {
  buildViews();
}

QorAtaExtComprSmartErrLogPage::QorAtaExtComprSmartErrLogPage(const QorLogBuffer& source)
    : QorLogBuffer(pageSource(source)) {
  buildViews();
}

void QorAtaExtComprSmartErrLogPage::buildViews() {
  if (getLength() < kQorAtaLogPageLength) throw qor_status_t(QOR_LIB_STATUS(7));
  for (unsigned n = 1; n <= kQorAtaExtComprErrDsPerPage; ++n)
    structures_.push_back(std::make_unique<QorAtaExtComprSmartErrLogDs>(*this, n));
}

// Equal lengths are required for the same reason as in the 28-bit page, and the existing views are
// kept.
QorAtaExtComprSmartErrLogPage& QorAtaExtComprSmartErrLogPage::operator=(const QorAtaExtComprSmartErrLogPage& other) {
  if (other.getLength() != getLength()) throw qor_status_t(QOR_LIB_STATUS(7));  // the views keep this storage
  QorLogBuffer::operator=(other);
  return *this;
}

uint64_t QorAtaExtComprSmartErrLogPage::value(std::string_view name) const {
  return QorBufRecord(getBuffer(), getLength(), QOR_LITTLE_ENDIAN, kQorAtaExtComprErrLogLayout).value(name);
}

QorAtaExtComprSmartErrLogDs* QorAtaExtComprSmartErrLogPage::getErrLogDs(unsigned n) const {
  qorAtaLogEntryOffset(n, kQorAtaExtComprErrDsPerPage, kExtFirstDs, kQorAtaExtComprErrDsLength);
  return structures_[n - 1].get();
}

// ---- Entries ---------------------------------------------------------------

namespace {

// The LBA of a command or error structure. The 28-bit log keeps LBA 27:24
// in the low bits of the Device register when its LBA bit is set.
template <class Structure>
uint64_t structureLba(const Structure& view, bool lba28) {
  uint64_t lba = view.lba.value();
  uint64_t device = view.value("Dev");
  // With Dev 0xE1 and LBA bytes giving 0x234567, bit 6 is set and the low four bits are 1, so the
  // result is 0x1234567. The 48-bit view already yields the whole LBA, hence the lba28 condition.
  if (lba28 && (device & kDeviceLbaBit) != 0) lba |= (device & 0x0F) << 24;
  return lba;
}

// Both log families fill the entry the same way; the 28-bit one has no
// transport byte and names its device state "Power State".
template <class Ds>
void fillSmartErrEntry(const Ds& ds, _QorSmartErrEntry& entry, bool lba28) {
  _QorSmartErrAta& e = entry.ata;
  const auto& err = ds.errDs;
  e.command_count = 0;
  e.status = uint8_t(err.value("Status"));
  // The other fields of entry keep whatever they held before, so a caller must look at status
  // first.
  if (e.status == 0) return;
  e.transport = lba28 ? 0 : uint8_t(err.value("Transport"));
  e.error = uint8_t(err.value("Err"));
  e.err_count = uint16_t(err.value("Count"));
  e.err_lba = structureLba(err, lba28);
  e.err_device = uint8_t(err.value("Dev"));
  e.device_state = uint32_t(err.value(lba28 ? "Power State" : "Power Status"));
  // Hours here, while the command timestamps below are milliseconds.
  e.life_hours = uint16_t(err.value("Timestamp"));
  // Walks from the failing command back to the oldest, so the entry's order is the reverse of the
  // log's.
  for (unsigned k = kQorAtaErrLogCommands; k >= 1; --k) {
    const auto& cmd = *ds.getCmdDs(k);
    // An empty structure does not advance command_count: with 5, 4 and 2 filled, they land at
    // indexes 0, 1 and 2.
    if (cmd.value("Cmd") == 0) continue;
    _QorSmartErrCmd& record = e.commands[e.command_count++];
    record.device_control = uint8_t(cmd.value("Control"));
    record.feature = uint16_t(cmd.value("Feature"));
    record.count = uint16_t(cmd.value("Count"));
    record.lba = structureLba(cmd, lba28);
    record.device = uint8_t(cmd.value("Dev"));
    record.command = uint8_t(cmd.value("Cmd"));
    record.timestamp_ms = uint32_t(cmd.value("Timestamp"));
  }
}

}  // namespace

void qorAtaSmartErrEntry(const QorAtaExtComprSmartErrLogDs& ds, _QorSmartErrEntry& entry) {
  fillSmartErrEntry(ds, entry, false);
}

// The flag must match the structure type, as it also selects the field names that are looked up.
void qorAtaSmartErrEntry(const QorAtaComprSmartErrLogDs& ds, _QorSmartErrEntry& entry) {
  fillSmartErrEntry(ds, entry, true);
}

// Unlike qorAtaSmartErrEntry, this does not test Status, so an unused structure is converted as it
// stands.
QorGenDev::_extCompErr qorAtaExtCompErr(const QorAtaExtComprSmartErrLogDs& ds) {
  const QorAtaExtComprSmartCmdDs& failing = *ds.getCmdDs(kQorAtaErrLogCommands);
  // Feature is cut to its low byte, so 0x01D0 becomes 0xD0. Feature, Count, LBA, the LBA-bit flag
  // and the command code come from the failing command; only Err and Status come from the error
  // structure, so the LBA is the one the command carried.
  return QorGenDev::_extCompErr(uint8_t(failing.value("Feature")), uint16_t(failing.value("Count")),
                                failing.lba.value(), (failing.value("Dev") & kDeviceLbaBit) != 0 ? 1 : 0,
                                uint8_t(ds.errDs.value("Err")), uint8_t(ds.errDs.value("Status")),
                                uint8_t(failing.value("Cmd")));
}

}  // namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal
