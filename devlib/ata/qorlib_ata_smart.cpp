// SMART data sector and attribute table.
#include "devlib/ata/qorlib_ata_smart.h"
#include "devlib/ata/qorlib_ata_sector.h"

#include <cstdio>

#include "osl/osl_file.h"
#include "osl/qor_status.h"

#define QOR_STATUS_UNIT "qorlib_buffer_sata"

namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal {

namespace {

constexpr unsigned kAttrLength = 12;
// These two counts depend on the row order of kQorAtaSmartDataLayout: rows 0 to 3 are listed
// first, rows 4 and 5 are the capability fields, and the rest starts at row 6. A row added or
// moved near them needs the counts changed too.
constexpr unsigned kOwnBeforeCaps = 4;     // the fields listed before the capability bits
constexpr unsigned kCapFieldRows = 2;      // the two capability fields themselves
constexpr std::string_view kOfflineCapName = "Off-line data collection capability";
constexpr std::string_view kCapName = "SMART capability";

// Names the item "prefix:row name". view lives only for this call, so the item has to take what it
// needs from it while it is constructed.
void appendItem(std::vector<_QorDataItem>& out, const QorBufRecord& record, const QorFieldSpec& row,
                std::string_view prefix) {
  QorBufField view = record.field(row, std::string(row.name));
  out.emplace_back(std::string(prefix) + ":" + std::string(row.name), &view, 0);
}

unsigned entryOffset(unsigned n) {
  // Checked before the arithmetic, since n = 0 would wrap to a huge unsigned offset.
  if (n < 1 || n > kQorAtaSmartAttrCount) throw qor_status_t(QOR_LIB_STATUS(7));
  // Entry 1 starts at byte 2 and entry 2 at byte 14; the two bytes before the table belong to no
  // entry.
  return kAttrLength * n - 10;
}

}  // namespace

QorAtaSmartData::QorAtaSmartData() : QorAtaSmartData(QorBuffer(kQorAtaSmartLength, QOR_LITTLE_ENDIAN)) {}

// The base copies the sector first, so both vendor views lie over this object's own bytes. They
// cover bytes 0 to 361 and 386 to 510, which leaves the last byte, 511, outside.
QorAtaSmartData::QorAtaSmartData(const QorBuffer& source)
    : QorFixedRecordBuffer(qorAtaSectorSource(source, kQorAtaSmartLength)),
      vendorHead(*this, 0, 362),
      vendorTail(*this, 386, 125) {}

uint64_t QorAtaSmartData::value(std::string_view name) const {
  return QorBufRecord(getBuffer(), kQorAtaSmartLength, QOR_LITTLE_ENDIAN, kQorAtaSmartDataLayout).value(name);
}

// Lists the sector in layout order, except that the two capability fields are replaced by their
// individual bits, each group under the field's name as prefix.
std::vector<_QorDataItem> QorAtaSmartData::listing() const {
  QorBufRecord own(getBuffer(), kQorAtaSmartLength, QOR_LITTLE_ENDIAN, kQorAtaSmartDataLayout);
  QorBufRecord offline(getBuffer(), kQorAtaSmartLength, QOR_LITTLE_ENDIAN, kQorAtaSmartOfflineCapBits);
  QorBufRecord caps(getBuffer(), kQorAtaSmartLength, QOR_LITTLE_ENDIAN, kQorAtaSmartCapBits);
  std::vector<_QorDataItem> lines;
  QorLayout rows = own.layout();
  for (unsigned i = 0; i < kOwnBeforeCaps; ++i) appendItem(lines, own, rows[i], getName());
  for (const QorFieldSpec& row : kQorAtaSmartOfflineCapBits) appendItem(lines, offline, row, kOfflineCapName);
  for (const QorFieldSpec& row : kQorAtaSmartCapBits) appendItem(lines, caps, row, kCapName);
  // Resumes behind the two capability fields, whose bits have just been listed.
  for (unsigned i = kOwnBeforeCaps + kCapFieldRows; i < rows.size(); ++i) appendItem(lines, own, rows[i], getName());
  return lines;
}

// out is a FILE pointer passed as void; null prints nothing. The vendor areas appear as hex around
// the decoded fields.
void QorAtaSmartData::print(void* out) {
  if (out == nullptr) return;
  FILE* file = static_cast<FILE*>(out);
  osl_file_printf(file, "Vendor specific buffer (Byte 0:361) hex-dump\n");
  vendorHead.hexDump(out);
  for (const _QorDataItem& line : listing())
    osl_file_printf(file, "%-100s: %llu\n", line.name.c_str(), (unsigned long long)line.value);
  osl_file_printf(file, "Vendor specific buffer (Byte 386:510) hex-dump\n");
  vendorTail.hexDump(out);
}

void QorAtaSmartData::hexDump(std::stringstream& out) {
  std::stringstream dump;
  // The qualified call selects the base class dump; unqualified, this function would call itself
  // without end.
  QorBuffer::hexDump(dump);
  // Replaces what the stream held instead of appending. str() resets only the text, so clear() is
  // needed as well: a stream left in a failed state would drop the output.
  out.str(std::string());
  out.clear();
  out << "SMART data Hex-Dump\n" << dump.str();
}

void QorAtaSmartData::hexDump(void* out) {
  if (out == nullptr) return;
  std::stringstream text;
  hexDump(text);
  // The dump is passed as an argument and not as the format, so a percent sign in it prints as it
  // is.
  osl_file_printf(static_cast<FILE*>(out), "%s", text.str().c_str());
}

void QorAtaSmartData::fillItems(QorDevGenData<_QorDataItem>& out) const {
  // listing() returns a fresh vector that lives until the loop ends, so its lines can be moved
  // out.
  for (_QorDataItem& line : listing()) out.addItem(std::move(line));
}

QorAtaSmartAttr::QorAtaSmartAttr(QorBuffer& parent, unsigned n) : QorSubBuffer(parent, entryOffset(n), kAttrLength) {}

uint64_t QorAtaSmartAttr::value(std::string_view name) const {
  return QorBufRecord(getBuffer(), kAttrLength, QOR_LITTLE_ENDIAN, kQorAtaSmartAttrLayout).value(name);
}

// Looks names up in the flag bit table, whereas value() uses the attribute's field table; a name
// belongs to one of the two calls.
bool QorAtaSmartAttr::flag(std::string_view name) const {
  return QorBufRecord(getBuffer(), kAttrLength, QOR_LITTLE_ENDIAN, kQorAtaSmartAttrFlagBits).value(name) != 0;
}

// Uses the same offset and length as attribute n, so both classes can lie over the same 12 bytes
// and differ only in layout. Which one is meaningful depends on whether the parent holds attribute
// data or thresholds.
QorAtaSmartAttrThresh::QorAtaSmartAttrThresh(QorBuffer& parent, unsigned n)
    : QorSubBuffer(parent, entryOffset(n), kAttrLength) {}

uint64_t QorAtaSmartAttrThresh::value(std::string_view name) const {
  return QorBufRecord(getBuffer(), kAttrLength, QOR_LITTLE_ENDIAN, kQorAtaSmartThreshLayout).value(name);
}

// The table starts at byte 0 of the parent, so entry offsets are the same in both. An attribute
// and a threshold view are made for each entry, whichever kind of sector this is.
QorAtaSmartAttrBuf::QorAtaSmartAttrBuf(QorBuffer& parent) : QorSubBuffer(parent, 0, kQorAtaSmartAttrTableLength) {
  for (unsigned n = 1; n <= kQorAtaSmartAttrCount; ++n) {
    attributes_.push_back(std::make_unique<QorAtaSmartAttr>(*this, n));
    thresholds_.push_back(std::make_unique<QorAtaSmartAttrThresh>(*this, n));
  }
}

QorAtaSmartAttr* QorAtaSmartAttrBuf::getAttribute(unsigned n) const {
  // Called for its range check alone, which throws code 7 before the index is formed.
  entryOffset(n);
  return attributes_[n - 1].get();
}

QorAtaSmartAttrThresh* QorAtaSmartAttrBuf::getThreshold(unsigned n) const {
  entryOffset(n);
  return thresholds_[n - 1].get();
}

}  // namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal

namespace DezozuDevlib::DezozuDevlibSata {

// Cuts the raw value down to the part that holds the reading. For id 194, 002D00140023h becomes
// 23h, or 35; for id 9, 001200002710h becomes 2710h, or 10000 hours.
uint64_t qorlib_ata_attr_raw_value(uint8_t id, uint64_t raw) {
  struct Part {
    uint8_t id;
    uint64_t mask;
  };
  // Power-on hours in the low double word; the current temperature in the
  // low word, the lowest and highest in the words above it.
  constexpr Part kParts[] = {{9, 0xFFFFFFFF}, {190, 0xFFFF}, {194, 0xFFFF}};
  for (const Part& part : kParts)
    if (part.id == id) return raw & part.mask;
  // An id not in the table keeps its whole raw value.
  return raw;
}

}  // namespace DezozuDevlib::DezozuDevlibSata
