// The Error Log section of the SATA internal log.
#include "devlib/intlog/qorlib_intlog_errorlog.h"

#include <new>
#include <string>

#include "devlib/intlog/qorlib_intlog_rows.h"
#include "osl/osl_file.h"

namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal {

namespace {

// The error data structure's fields that the section reports, by their
// names in the ATA error log's table.
constexpr std::string_view kReported[] = {"Key", "ASC"};


}  // namespace

QorAtaArea1ErrorLogSector::QorAtaArea1ErrorLogSector(QorBuffer* parent, unsigned i)
    : QorAtaArea1ErrorLogSector(qorIntLogParentOf(parent, QorAtaArea1DataRQ44::kStatusUnit), i) {}

// The product is tested in 64 bits. An index too large for a 32-bit offset gives ~0u instead of
// wrapping round to a small offset that would fall on another sector.
QorAtaArea1ErrorLogSector::QorAtaArea1ErrorLogSector(QorBuffer& parent, unsigned i)
    : QorAtaLogView(parent, uint64_t(i) * kLength > ~0u ? ~0u : i * kLength, kLength,
                    kQorAtaExtComprErrLogLayout),
      number_(i) {
  // Structures are numbered from 1 but stored from 0, so number n sits in slot n - 1.
  for (unsigned n = 1; n <= structures_.size(); ++n)
    structures_[n - 1] = std::make_unique<QorAtaExtComprSmartErrLogDs>(*this, n);
}

QorAtaArea1ErrorLogSector::~QorAtaArea1ErrorLogSector() = default;

// Returns the 1-based number of the newest structure within the page, or 0 when the index is zero
// and no error is recorded.
unsigned QorAtaArea1ErrorLogSector::mostRecent() const {
  uint64_t index = value("Error Log Index");
  if (index == 0) return 0;
  unsigned n = unsigned(index % kQorAtaExtComprErrDsPerPage);
  // A remainder of 0 means the page's last structure. If a page held 4, index 5 would give 1 and
  // index 8 would give 4.
  return n == 0 ? kQorAtaExtComprErrDsPerPage : n;
}

QorAtaExtComprSmartErrLogDs* QorAtaArea1ErrorLogSector::getDataStructure(unsigned char n) const {
  // Numbers count from 1, so 0 is refused with code 7 just like one past the end. The sector keeps
  // ownership of the result.
  if (n < 1 || n > structures_.size()) qorIntLogThrow(7, QorAtaArea1DataRQ44::kStatusUnit, __LINE__);
  return structures_[n - 1].get();
}

void QorAtaArea1ErrorLogSector::print(void* out) {
  if (out == nullptr) return;
  unsigned n = mostRecent();
  // Leaves before the blank line is written, so a sector without errors prints nothing; it also
  // keeps n - 1 from wrapping.
  if (n == 0) return;
  const QorAtaExtComprSmartErrDs& error = structures_[n - 1]->errDs;
  osl_file_printf(static_cast<FILE*>(out), "\n");
  std::string prefix = "ErrorLog Sector [" + std::to_string(number_) + "] : ";
  for (std::string_view name : kReported) qorIntLogPrintValue(out, prefix + std::string(name), error.value(name));
}

void QorAtaArea1ErrorLogSector::fillItems(QorDevGenData<_QorDataItem>& items) {
  unsigned n = mostRecent();
  if (n == 0) return;
  const QorAtaExtComprSmartErrDs& error = structures_[n - 1]->errDs;
  // Item names start with "Sector", not with the "ErrorLog Sector" that print uses.
  std::string prefix = "Sector [" + std::to_string(number_) + "] : ";
  for (std::string_view name : kReported) items.addItem(_QorDataItem(prefix + std::string(name), error.value(name)));
}

QorAtaArea1ErrorLog::QorAtaArea1ErrorLog(QorBuffer* parent, unsigned offset)
    : QorAtaArea1DataRQ44(parent, offset, kLength) {
  // Sectors take this section as parent, so their offsets count from its start.
  qorIntLogMakeRecords(sectors_, kStatusUnit,
                       [this](unsigned i) { return new (std::nothrow) QorAtaArea1ErrorLogSector(this, i); });
}

QorAtaArea1ErrorLog::QorAtaArea1ErrorLog(QorBuffer& parent, unsigned offset) : QorAtaArea1ErrorLog(&parent, offset) {}

QorAtaArea1ErrorLog::~QorAtaArea1ErrorLog() = default;

void QorAtaArea1ErrorLog::print(void* out) {
  if (out == nullptr) return;
  // The title appears even when no sector has an error to show.
  qorIntLogPrintTitle(out, "Error Logs");
  for (auto& sector : sectors_) sector->print(out);
  osl_file_printf(static_cast<FILE*>(out), "\n");
}

void QorAtaArea1ErrorLog::fillItems(QorDevGenData<_QorDataItem>& items) {
  items.addItem(_QorDataItem("Error Log", ""));
  for (auto& sector : sectors_) sector->fillItems(items);
}

QorAtaArea1ErrorLogSector* QorAtaArea1ErrorLog::getSector(unsigned char i) const {
  // Sectors count from 0, unlike the structures inside them.
  if (i >= kSectorCount) qorIntLogThrow(7, kStatusUnit, __LINE__);
  return sectors_[i].get();
}

}  // namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal
