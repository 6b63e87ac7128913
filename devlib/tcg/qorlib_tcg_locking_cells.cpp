// The Locking table's columns: reading a cell into an item, and writing a
// range's configuration and lock states.
#include "devlib/tcg/qorlib_tcg_locking_cells.h"

#include <memory>
#include <sstream>

#include "devlib/qorlib_ascfield.h"

namespace DezozuDevlib::DezozuDevlibTcg {
namespace {

using Cell = QorTcgLockingCell;
// A row's position is its column number: the constants below and qorTcgNamedColumn both index by
// it, so inserting or moving a row renumbers every column after it. The second member picks the
// branch that qorTcgReadLockingCell uses to parse the value.
constexpr QorTcgLockingColumn kLockingColumns[] = {
    {"UID", Cell::Hex},
    {"Name", Cell::Ascii},
    {"CommonName", Cell::Ascii},
    {"RangeStart", Cell::Number},
    {"RangeLength", Cell::Number},
    {"ReadLockEnabled", Cell::Bit},
    {"WriteLockEnabled", Cell::Bit},
    {"ReadLocked", Cell::Bit},
    {"WriteLocked", Cell::Bit},
    {"LockOnReset", Cell::ResetList},
    {"ActiveKey", Cell::Hex},
};
// These must match the row positions above, counted from zero: ReadLocked is the eighth row, hence
// 7. The numbered form sends the value itself, while the named form uses it to look up the text.
constexpr uint8_t kRangeStart = 3, kRangeLength = 4, kReadLockEnabled = 5, kWriteLockEnabled = 6, kReadLocked = 7,
                  kWriteLocked = 8, kLockOnReset = 9;
// LockOnReset holds reset types; 0 is a power cycle.
constexpr uint8_t kPowerCycleReset = 0;

// The name callback opens the name/value pair and addEN closes it here, so every call of name
// needs its own addEN after the value.
void addTiny(QorTcgData& data, QorTcgColumnName name, uint8_t column, bool value) {
  name(data, column);
  data.addNum(value ? 1 : 0, QorTcgData::TCG_ATOM_TINY);
  data.addEN();
}

}  // namespace

std::span<const QorTcgLockingColumn> qorTcgLockingColumns() { return kLockingColumns; }

// The match is exact and case-sensitive. The pointer refers to the constant table, so it stays
// valid and the caller must not free it.
const QorTcgLockingColumn* qorTcgLockingColumnNamed(const std::string& name) {
  for (const QorTcgLockingColumn& c : kLockingColumns)
    if (name == c.name) return &c;
  return nullptr;
}

qor_status_t qorTcgReadLockingCell(QorTcgReplyReader& reader, const QorTcgLockingColumn& column, _QorDataItem& item) {
  item.name = column.name;
  switch (column.cell) {
    case Cell::Hex:
    case Cell::Ascii: {
      std::unique_ptr<QorTcgToken> bytes;
      if (qor_status_t status = reader.expectBytes(bytes)) return status;
      item.kind = QOR_ITEM_TEXT;
      // An empty atom still sets the kind to text but leaves item.text as the caller passed it.
      if (bytes->getLength() == 0) return 0;
      if (column.cell == Cell::Ascii) {
        item.text = QorBufAscStr::trimmedText(bytes->getBuffer(), bytes->getLength());
      } else {
        std::stringstream dump;
        bytes->strDump(dump);
        item.text = dump.str();
      }
      return 0;
    }
    case Cell::Number:
    case Cell::Bit:
      item.kind = column.cell == Cell::Bit ? QOR_ITEM_BIT : QOR_ITEM_NUMBER;
      return reader.expectInt(item.value);
    case Cell::ResetList: {
      // A set of reset types: locked on some reset when not empty.
      item.kind = QOR_ITEM_BIT;
      if (qor_status_t status = reader.expect(TCG_TOKEN_SL)) return status;
      unsigned types = 0;
      _QorTcgTokens kind = TCG_TOKEN_EMPTY;
      std::unique_ptr<QorTcgToken> atom;
      while (true) {
        // The loop consumes the closing token too, leaving the reader just past the list. An
        // element that is not an integer ends the read with that status, before item.value is set.
        if (qor_status_t status = reader.next(kind, atom)) return status;
        if (kind == TCG_TOKEN_EL) break;
        uint64_t type = 0;
        if (qor_status_t status = reader.integer(kind, atom, type)) return status;
        ++types;
      }
      // Elements are counted, not examined, because reset type 0 is itself a valid entry: a list
      // holding just 0 gives 1, an empty list gives 0.
      item.value = types != 0 ? 1 : 0;
      return 0;
    }
  }
  // Reached only for a cell kind outside the enumeration, since each case above returns.
  return reader.mismatch();
}

void qorTcgNumberedColumn(QorTcgData& data, uint8_t column) { data.addSN(column); }

// The column indexes the table without a bounds check, so it must be a valid row position.
void qorTcgNamedColumn(QorTcgData& data, uint8_t column) { data.addSN(std::string(kLockingColumns[column].name)); }

void qorTcgWriteRangeConfig(QorTcgData& data, QorTcgColumnName name, uint16_t range, uint64_t firstLba,
                            uint64_t lastLba, bool readLockEnabled, bool writeLockEnabled, bool reset) {
  uint64_t start = reset ? 0 : firstLba;
  // lastLba is inclusive, hence the + 1: blocks 100 to 199 give length 100. The arithmetic is
  // unsigned, so lastLba must not be below firstLba, and the full 64-bit span would wrap to 0.
  uint64_t length = reset ? 0 : lastLba - firstLba + 1;
  if (range != 0) {
    // Always short atoms, as drives expect for these columns.
    name(data, kRangeStart);
    data.addNum(start, QorTcgData::TCG_ATOM_SHORT);
    data.addEN();
    name(data, kRangeLength);
    data.addNum(length, QorTcgData::TCG_ATOM_SHORT);
    data.addEN();
  }
  addTiny(data, name, kReadLockEnabled, !reset && readLockEnabled);
  addTiny(data, name, kWriteLockEnabled, !reset && writeLockEnabled);
}

// LockOnReset is a set of reset types: on is the power cycle alone, off
// the empty set.
void qorTcgWriteLockStates(QorTcgData& data, QorTcgColumnName name, const std::vector<_QorTcgLockAcs>& locks) {
  for (const _QorTcgLockAcs& lock : locks) {
    switch (lock.kind) {
      case TCG_LOCK_READ: addTiny(data, name, kReadLocked, lock.value); break;
      case TCG_LOCK_WRITE: addTiny(data, name, kWriteLocked, lock.value); break;
      case TCG_LOCK_ON_RESET:
        name(data, kLockOnReset);
        data.addSL();
        // The list is written even when off, as an empty one, so the cell is overwritten and not
        // left as it was. qorTcgReadLockingCell turns these two forms back into 1 and 0.
        if (lock.value) data.addNum(kPowerCycleReset, QorTcgData::TCG_ATOM_TINY);
        data.addEL();
        data.addEN();
        break;
      default: break;
    }
  }
}

}  // namespace DezozuDevlib::DezozuDevlibTcg
