// The Locking table's columns as both kinds of device use them: how each
// is read back as a result item, and how a range or band's configuration
// and lock states are written. Opal names a column by its number, the
// Enterprise SSC by its name; the column's place in kQorTcgLockingColumns
// is its number.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "devlib/qorlib_dataitem.h"
#include "devlib/tcg/qorlib_tcg_data.h"
#include "devlib/tcg/qorlib_tcg_dev.h"
#include "devlib/tcg/qorlib_tcg_reply_reader.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib::DezozuDevlibTcg {

enum class QorTcgLockingCell { Hex, Ascii, Number, Bit, ResetList };

struct QorTcgLockingColumn {
  const char* name;
  QorTcgLockingCell cell;
};

// The columns by number.
std::span<const QorTcgLockingColumn> qorTcgLockingColumns();
// The column of that name, or null.
const QorTcgLockingColumn* qorTcgLockingColumnNamed(const std::string& name);

// Reads a column's value token into item (its name, kind, text or value);
// the reader's mismatch when the value is not of the column's kind.
qor_status_t qorTcgReadLockingCell(QorTcgReplyReader& reader, const QorTcgLockingColumn& column, _QorDataItem& item);

// Writes the name of column (its number) as the device names columns.
using QorTcgColumnName = void (*)(QorTcgData& data, uint8_t column);
void qorTcgNumberedColumn(QorTcgData& data, uint8_t column);
void qorTcgNamedColumn(QorTcgData& data, uint8_t column);

// The cells of a range's configuration: RangeStart and RangeLength (not
// for range 0, the global range), ReadLockEnabled, WriteLockEnabled; with
// reset all of them 0.
void qorTcgWriteRangeConfig(QorTcgData& data, QorTcgColumnName name, uint16_t range, uint64_t firstLba,
                            uint64_t lastLba, bool readLockEnabled, bool writeLockEnabled, bool reset);
// One cell per lock request, in list order; unknown kinds write nothing.
void qorTcgWriteLockStates(QorTcgData& data, QorTcgColumnName name, const std::vector<_QorTcgLockAcs>& locks);

}  // namespace DezozuDevlib::DezozuDevlibTcg

QORDEX_API_END
