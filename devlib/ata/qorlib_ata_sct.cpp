// SCT sectors.
#include "devlib/ata/qorlib_ata_sct.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "devlib/ata/qorlib_ata_cmd.h"
#include "osl/osl_file.h"

// Holds 512-byte SCT sectors and gives access to their fields by name through constant field
// tables. A copying constructor first builds the default sector of its class and then overwrites
// it with the source's bytes. Reads and writes by name go through a record built for that one call
// over the sector's own bytes, so no decoded value is cached. The status sector derives from the
// log buffer instead and repeats that lookup with its own table. The temperature history is turned
// into text items, with statistics worked out from its entries.
#define QOR_STATUS_UNIT "qorlib_buffer_sata"

namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal {

namespace {

// A deep copy of the source's first 512 bytes (code 7 when it is shorter).
void copySector(QorBuffer& sector, const QorBuffer& source) {
  // The length is checked first because the copy takes a fixed 512 bytes: a 511-byte source
  // throws, a longer one is cut to its first 512.
  if (source.getLength() < kQorAtaSctSectorLength) throw qor_status_t(QOR_LIB_STATUS(7));
  if (qor_status_t status = sector.copyData(source.getBuffer(), kQorAtaSctSectorLength, 0)) throw status;
}

// Value texts of the temperature history, bounded: a value that does not
// fit is cut rather than written past the text.
template <class... Args>
std::string format(const char* pattern, Args... args) {
  // Holds 31 characters and the terminator; snprintf cuts a longer text and still terminates it.
  char text[32];
  std::snprintf(text, sizeof text, pattern, args...);
  return text;
}

// The marker must be tested on the raw byte, before the sign is applied: 80h gives "Invalid",
// while F6h gives "-10 C".
std::string temperatureText(uint8_t raw) {
  return raw == kQorAtaSctInvalidTemp ? std::string("Invalid") : format("%d C", int(int8_t(raw)));
}

}  // namespace

// ---- The common sector -----------------------------------------------------

QorAtaSctSector::QorAtaSctSector(QorLayout layout)
    : QorBuffer(kQorAtaSctSectorLength, QOR_LITTLE_ENDIAN), layout_(layout) {}

QorAtaSctSector::QorAtaSctSector(QorLayout layout, const QorBuffer& source) : QorAtaSctSector(layout) {
  copySector(*this, source);
}

// The record wants a writable buffer, so the cast lets const readers share this one helper with
// setValue. A const caller must only read through the result.
QorBufRecord QorAtaSctSector::record() const { return QorBufRecord(const_cast<QorAtaSctSector&>(*this), layout_); }

uint64_t QorAtaSctSector::value(std::string_view name) const { return record().value(name); }

void QorAtaSctSector::setValue(std::string_view name, uint64_t value) { record().setValue(name, value); }

void QorAtaSctSector::print(void* file) { qorAtaPrintFields(file, *this, layout_, nullptr, true); }

// ---- Command sectors -------------------------------------------------------

QorAtaSctFtrCtlCmdBuf::QorAtaSctFtrCtlCmdBuf() : QorAtaSctSector(kQorAtaSctFtrCtlLayout) {}
QorAtaSctFtrCtlCmdBuf::QorAtaSctFtrCtlCmdBuf(const QorBuffer& source)
    : QorAtaSctSector(kQorAtaSctFtrCtlLayout, source) {}
// Starts from the default sector, so "Option Flag" and the bytes behind it keep their initial
// zeros. Function 1, feature 2 and state 1 give the leading bytes 04 00 01 00 02 00 01 00.
QorAtaSctFtrCtlCmdBuf::QorAtaSctFtrCtlCmdBuf(uint16_t function, uint16_t featureCode, uint16_t state)
    : QorAtaSctFtrCtlCmdBuf() {
  setValue("Action Code", kQorAtaSctFeatureControl);
  setValue("Function Code", function);
  setValue("Feature Code", featureCode);
  setValue("State", state);
}

QorAtaSctDataTableCmdBuf::QorAtaSctDataTableCmdBuf() : QorAtaSctSector(kQorAtaSctDataTableLayout) {}
QorAtaSctDataTableCmdBuf::QorAtaSctDataTableCmdBuf(const QorBuffer& source)
    : QorAtaSctSector(kQorAtaSctDataTableLayout, source) {}

QorAtaSctCmdSeqBuf::QorAtaSctCmdSeqBuf() : QorAtaSctSector(kQorAtaSctCmdSeqLayout) {}
QorAtaSctCmdSeqBuf::QorAtaSctCmdSeqBuf(const QorBuffer& source) : QorAtaSctSector(kQorAtaSctCmdSeqLayout, source) {}

QorAtaSctFirDumpCmdBuf::QorAtaSctFirDumpCmdBuf() : QorAtaSctSector(kQorAtaSctFirDumpLayout) {}
QorAtaSctFirDumpCmdBuf::QorAtaSctFirDumpCmdBuf(const QorBuffer& source)
    : QorAtaSctSector(kQorAtaSctFirDumpLayout, source) {}

QorAtaSctCmdSeqLenRespBuf::QorAtaSctCmdSeqLenRespBuf() : QorAtaSctSector(kQorAtaSctCmdSeqLenLayout) {}
QorAtaSctCmdSeqLenRespBuf::QorAtaSctCmdSeqLenRespBuf(const QorBuffer& source)
    : QorAtaSctSector(kQorAtaSctCmdSeqLenLayout, source) {}

std::string QorAtaSctCmdSeqLenRespBuf::header() const { return record().text("Header"); }

void QorAtaSctCmdSeqLenRespBuf::print(void* file) {
  if (file == nullptr) return;
  auto* out = static_cast<FILE*>(file);
  osl_file_printf(out, "%-25s: %s\n", "Header", header().c_str());
  // Pairs each printed label with the field it is read from, because the two differ in word order
  // for the revisions; value must be given the layout's name.
  const struct {
    const char* label;
    const char* field;
  } kLines[] = {
      {"Data Major Revision", "Data Revision Major"},
      {"Data Minor Revision", "Data Revision Minor"},
      {"Data Length", "Data Length"},
  };
  for (const auto& line : kLines) {
    // The longest of these fields has 4 bytes, so the value fits even where unsigned long is 32
    // bits wide.
    unsigned long v = value(line.field);
    osl_file_printf(out, "%-25s: %lx [%lu]\n", line.label, v, v);
  }
}

// ---- The SCT status --------------------------------------------------------

QorAtaSctStatus::QorAtaSctStatus()
    : QorLogBuffer(kQorAtaSctSectorLength, QOR_LITTLE_ENDIAN, kQorAtaSctStatusLog, 0, "SCT Status Response") {}

// Only the sector's bytes come from source; the log address, page and title are the ones the
// default constructor sets.
QorAtaSctStatus::QorAtaSctStatus(const QorLogBuffer& source) : QorAtaSctStatus() { copySector(*this, source); }

uint64_t QorAtaSctStatus::value(std::string_view name) const {
  return QorBufRecord(const_cast<QorAtaSctStatus&>(*this), kQorAtaSctStatusLayout).value(name);
}

// Both fields must match, since the sector describes the last SCT action: an unsupported-action
// code left by a different action does not count as a rejection of this one.
bool QorAtaSctStatus::rejected(uint16_t action) const {
  return value("Action Code") == action && value("Extended Status Code") == kQorAtaSctUnsupportedAction;
}

QorSubBuffer QorAtaSctStatus::vendorSpecific() {
  return QorSubBuffer(*this, kQorAtaSctVendorOffset, kQorAtaSctVendorLength);
}

void QorAtaSctStatus::print(void* file) {
  if (file == nullptr) return;
  qorAtaPrintFields(file, *this, kQorAtaSctStatusLayout, nullptr, true);
  osl_file_printf(static_cast<FILE*>(file), "SCT Vendor specific data:\n");
  vendorSpecific().hexDump(file);
}

// ---- The temperature history ----------------------------------------------

QorAtaSctTempRespBuf::QorAtaSctTempRespBuf() : QorAtaSctSector(kQorAtaSctTempLayout) {}
QorAtaSctTempRespBuf::QorAtaSctTempRespBuf(const QorBuffer& source) : QorAtaSctSector(kQorAtaSctTempLayout, source) {}

uint64_t QorAtaSctTempRespBuf::getTemperature(uint16_t index) const {
  // The table fills the sector exactly: offset 34 plus index 477 is byte 511, the last one.
  if (index >= kQorAtaSctTempTableLength) throw qor_status_t(QOR_LIB_STATUS(7));
  return (*this)[kQorAtaSctTempTableOffset + index];
}

// Appends to out as it goes, so when the entry count is too large the caller still holds the
// head's items after the throw. The entries are read once into a local table, which then serves
// both statistics passes and the final listing.
void QorAtaSctTempRespBuf::fillItems(QorDevGenData<_QorDataItem>& out) const {
  auto add = [&out](std::string_view name, std::string text) { out.addItem(_QorDataItem(std::string(name), text)); };
  add("Format Version", format("0x%u", unsigned(value("Format Version"))));
  for (const char* name : {"Sampling Period", "Interval"}) add(name, format("%u minutes", unsigned(value(name))));
  for (const char* name : {"Max Operating Temperature", "Max Temperature Limit", "Min Operating Temperature",
                           "Min Temperature Limit"})
    add(name, temperatureText(uint8_t(value(name))));
  unsigned count = unsigned(value("Number of entries"));
  add("Number of entries", format("%u", count));

  // Every entry is read before anything else is added, so a count past the
  // table ends here, after the head.
  std::vector<uint8_t> table(count);
  for (unsigned j = 0; j < count; ++j) table[j] = uint8_t(getTemperature(uint16_t(j)));
  // The start values lie at the ends of the valid range, as -128 is the invalid marker, so the
  // first valid entry replaces both. Without a valid entry they stay and are printed as they are.
  int maximum = -127, minimum = 127, sum = 0;
  unsigned valid = 0;
  for (uint8_t raw : table) {
    if (raw == kQorAtaSctInvalidTemp) continue;
    int t = int8_t(raw);
    maximum = std::max(maximum, t);
    minimum = std::min(minimum, t);
    sum += t;
    ++valid;
  }
  // Invalid entries count neither in the sum nor in the divisor. Entries 30, 32 and 80h give 62 /
  // 2 = 31.00; with no valid entry the mean is 0.
  double mean = valid != 0 ? double(sum) / valid : 0.0;
  double squares = 0;
  // Needs a second pass because the deviations are taken from the finished mean.
  for (uint8_t raw : table)
    if (raw != kQorAtaSctInvalidTemp) squares += (int8_t(raw) - mean) * (int8_t(raw) - mean);
  // Divides by the number of valid entries, not by one less: 30 and 32 around 31 give sqrt(2 / 2)
  // = 1.00. The item labelled "Var" carries this root, in degrees, not the squared value.
  double spread = std::sqrt(valid != 0 ? squares / valid : squares);
  add("Temperature table Mean", format("%.2f", mean));
  add("Temperature table Var", format("%.2f", spread));
  add("Temperature table Min", format("%d C", minimum));
  add("Temperature table Max", format("%d C", maximum));
  add("Latest Temperature Index", format("%d", int(value("Latest Temperature Index"))));
  // Invalid entries are listed too, so the number in the label stays the entry's position in the
  // table.
  for (unsigned j = 0; j < count; ++j) add(format("Temperature [%u] ", j), temperatureText(table[j]));
}

}  // namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal
