// The sub-logs of the SAS front-end log.
#include "devlib/intlog/qorlib_scsi_fe_sublogs.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "devlib/intlog/qorlib_intlog_rows.h"

// Decodes the eight sub-logs of an FE image, each a view of a byte range that the layout L places
// in the image. Bytes are read through field specs laid over that range, so the two layouts share
// all the code and differ only in their tables. Every sub-log gives its content in two ways: print
// writes to an output, and fillItems appends named items. The verdict and report look these items
// up by name, so the item names and text forms here are a contract with that code. Errors leave as
// a thrown qor_status_t.
#define QOR_STATUS_UNIT "qorlib_scsi"

namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal {

namespace {

// Throws the status as a value, which carries the code, the unit and the caller's line; callers
// pass __LINE__ so that the status points at the failed check.
[[noreturn]] void fail(unsigned short code, unsigned line) {
  throw qor_status_t(_qor_qorlib_status(code, QOR_STATUS_UNIT, line));
}

// "%x:%x" (items) or "0x%x:0x%x" (print) of an ASC and ASCQ pair.
std::string ascText(uint64_t asc, uint64_t ascq, bool prefixed) {
  // Two 64-bit values need at most 16 digits each, so the longest text, with both prefixes, the
  // colon and the final null, takes 38 bytes. Digits are lower case and not padded: 0x5D and 0x01
  // give "5d:1".
  char text[48];
  std::snprintf(text, sizeof text, prefixed ? "0x%llx:0x%llx" : "%llx:%llx", (unsigned long long)asc,
                (unsigned long long)ascq);
  return text;
}

// The field's own type picks the view: an ASCII field such as "Serial Number" goes through a text
// view, any other through a numeric one. The item takes its name from the field spec.
void addField(QorDevGenData<_QorDataItem>& items, const QorBufRecord& record, const QorFieldSpec& field) {
  if (field.isAscii()) {
    QorBufAscFld view = record.ascField(field, std::string(field.name));
    items.addItem(_QorDataItem(&view));
  } else {
    QorBufField view = record.field(field, std::string(field.name));
    items.addItem(_QorDataItem(&view));
  }
}

constexpr unsigned char kRecovered = 0x1;
// These are the keys the report lists under medium errors and countLbas counts as uncorrectable.
bool isMediumKey(uint64_t key) { return key == 0x3 || key == 0x4 || key == 0xB; }

// Entry i of a view of entries, as a record.
QorBufRecord entryAt(const QorBuffer& entries, int i) {
  // The view holds 240 entries of 112 bytes, so 0 to 239 pass and 240 throws code 7. Entry 2
  // begins at byte 224 of the view.
  if (i < 0 || unsigned(i) >= entries.getLength() / kQorSasFeSenseEntryLength) fail(7, __LINE__);
  return QorBufRecord(entries.getBuffer() + unsigned(i) * kQorSasFeSenseEntryLength, kQorSasFeSenseEntryLength,
                      entries.getEndianess(), kQorSasFeSenseEntry);
}

}  // namespace

// Common base.

QorSasFELogData::QorSasFELogData(QorBuffer* parent, unsigned offset, unsigned length)
    : QorSubBuffer(parent, offset, length) {}
QorSasFELogData::QorSasFELogData(QorBuffer& parent, unsigned offset, unsigned length)
    : QorSubBuffer(parent, offset, length) {}
QorSasFELogData::~QorSasFELogData() = default;

// Lays the field table over the whole sub-log, so field offsets count from the sub-log's first
// byte and not from the image's.
QorBufRecord QorSasFELogData::fields(QorLayout layout) const {
  return QorBufRecord(getBuffer(), getLength(), getEndianess(), layout);
}

// The sense, media scan and self-test logs call this first in their own print. Their fillItems do
// not call the base version, so the category word is printed but does not appear among their
// items.
void QorSasFELogData::print(void* out) {
  qorIntLogPrintValue(out, kQorSasFeCategory[0].name, fields(kQorSasFeCategory).value(kQorSasFeCategory[0]));
}

void QorSasFELogData::fillItems(QorDevGenData<_QorDataItem>& items) {
  addField(items, fields(kQorSasFeCategory), kQorSasFeCategory[0]);
}

// Sense base.

QorSasErrorLog::QorSasErrorLog(QorBuffer& parent, unsigned offset, unsigned length)
    : QorSasFELogData(parent, offset, length) {}

void QorSasErrorLog::print(void*) {}

// Adds exactly one item for each of the 210 entries read, out of 240 stored, so the n-th item
// added here belongs to entry n.
void QorSasErrorLog::fillSenseItems(QorDevGenData<_QorDataItem>& items, QorBuffer& entries) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (int i = 0; i < int(kQorSasFeSenseEntriesRead); ++i) {
    QorBufRecord entry = entryAt(entries, i);
    uint64_t key = entry.value(kQorSasFeSenseEntry[0]);
    if (key != kRecovered && !isMediumKey(key)) {
      // An entry with another key still takes its place, as an item with an empty name that the
      // report matches to nothing.
      items.addItem(_QorDataItem("", ""));
      continue;
    }
    char head[32];
    // Key 3 with ASC 0x11 and ASCQ 0 gives "  SNS=3-11-00:".
    std::snprintf(head, sizeof head, "  SNS=%X-%02X-%02X:", unsigned(key), unsigned(entry.value(kQorSasFeSenseEntry[1])),
                  unsigned(entry.value(kQorSasFeSenseEntry[2])));
    std::string text(head);
    // This raw pointer skips the bounds check, but entryAt has already checked the same i above,
    // and bytes 8 to 55 lie within the 112 of an entry.
    const unsigned char* dump = entries.getBuffer() + size_t(i) * kQorSasFeSenseEntryLength + kQorSasFeSenseDumpOffset;
    for (unsigned b = 0; b < kQorSasFeSenseDumpLength; ++b) {
      // Starts a new line every 16 bytes, so the 48 bytes make three rows.
      if (b % 16 == 0) text.append("\n    ");
      text.push_back(kDigits[dump[b] >> 4]);
      text.push_back(kDigits[dump[b] & 0xF]);
      text.push_back(' ');
    }
    text.append("\n\n");
    items.addItem(_QorDataItem(key == kRecovered ? "Recovered errors" : "Medium errors", std::move(text)));
  }
}

// Factory base.

QorSasModelName::QorSasModelName(QorBuffer& parent, unsigned offset)
    : QorSasFELogData(parent, offset, kQorSasFeFactoryLength) {}

void QorSasModelName::print(void*) {}

// Walks six comma-ended fields and keeps the bounds of the last. With "A,B,C,D,E,MX1," from byte
// 4, the sixth pass leaves first at 14 and last at 17, which is "MX1". The sixth field needs its
// closing comma too: with fewer than six commas in the sub-log, code 3 is thrown.
std::string QorSasModelName::modelName() const {
  const unsigned char* text = getBuffer();
  unsigned end = getLength();
  unsigned at = kQorSasFeFactoryTextOffset;
  unsigned first = at, last = at;
  for (int field = 0; field < 6; ++field) {
    const unsigned char* comma = std::find(text + at, text + end, ',');
    if (comma == text + end) fail(3, __LINE__);
    first = at;
    last = unsigned(comma - text);
    at = last + 1;
  }
  std::string name;
  // Null bytes are dropped and do not count towards kMaxModelName; a longer name is cut there.
  for (unsigned i = first; i < last && name.size() < kMaxModelName; ++i)
    if (text[i] != 0) name.push_back(char(text[i]));
  return name;
}

void QorSasModelName::fillItems(QorDevGenData<_QorDataItem>& items) {
  items.addItem(_QorDataItem("Model Name", modelName()));
}

// Drive info.

template <const QorSasFeLayout& L>
QorSasDriveInfo<L>::QorSasDriveInfo(QorBuffer& image)
    : QorSasFELogData(image, L.driveInfo.offset, L.driveInfo.length) {}

template <const QorSasFeLayout& L>
void QorSasDriveInfo<L>::print(void* out) {
  QorBufRecord record = fields(L.driveInfoFields);
  for (const QorFieldSpec& field : L.driveInfoFields) qorIntLogPrintText(out, field.name, record.text(field));
}

// Begins with a title item that has no text, then adds the fields in the order of the layout
// table.
template <const QorSasFeLayout& L>
void QorSasDriveInfo<L>::fillItems(QorDevGenData<_QorDataItem>& items) {
  items.addItem(_QorDataItem("Drive Info", ""));
  QorBufRecord record = fields(L.driveInfoFields);
  for (const QorFieldSpec& field : L.driveInfoFields) addField(items, record, field);
}

// Sense.

template <const QorSasFeLayout& L>
QorSasFESenseLog<L>::QorSasFESenseLog(QorBuffer& image)
    : QorSasErrorLog(image, L.sense.offset, L.sense.length),
      entries_(*this, L.senseEntries, kQorSasFeSenseEntriesLength) {}

template <const QorSasFeLayout& L>
QorSasFESenseLog<L>::~QorSasFESenseLog() = default;

// The four getters pick their field by its position in kQorSasFeSenseEntry: 0 key, 1 ASC, 2 ASCQ,
// 3 LBA. Reordering that table would silently swap their results. An index outside the 240 entries
// throws code 7. The key is the low four bits of its byte, so the upper bits never reach the
// comparisons.
template <const QorSasFeLayout& L>
uint64_t QorSasFESenseLog<L>::getSenseKey(int i) const {
  return entryAt(entries_, i).value(kQorSasFeSenseEntry[0]);
}
template <const QorSasFeLayout& L>
uint64_t QorSasFESenseLog<L>::getAsc(int i) const {
  return entryAt(entries_, i).value(kQorSasFeSenseEntry[1]);
}
template <const QorSasFeLayout& L>
uint64_t QorSasFESenseLog<L>::getAscq(int i) const {
  return entryAt(entries_, i).value(kQorSasFeSenseEntry[2]);
}
template <const QorSasFeLayout& L>
uint64_t QorSasFESenseLog<L>::getErrorLba(int i) const {
  return entryAt(entries_, i).value(kQorSasFeSenseEntry[3]);
}

// Gives the same number twice, in decimal and hex: 4660 minutes reads "4660 (0x1234)". The longest
// 64-bit value takes 42 bytes with its final null, so 48 are enough.
template <const QorSasFeLayout& L>
std::string QorSasFESenseLog<L>::powerOnText() const {
  unsigned long long minutes = toMinutes(fields(L.senseFields).value(L.senseFields[0]));
  char text[48];
  std::snprintf(text, sizeof text, "%llu (0x%llx)", minutes, minutes);
  return text;
}

// Counts distinct addresses, not entries. Two entries with key 3 and one with key 1, all at LBA
// 100, give 1 uncorrectable and 1 correctable, since each set is kept apart. Entries with other
// keys count in neither.
template <const QorSasFeLayout& L>
void QorSasFESenseLog<L>::countLbas(size_t& uncorrectable, size_t& correctable) const {
  std::set<uint64_t> medium, recovered;
  for (int i = 0; i < int(kQorSasFeSenseEntriesRead); ++i) {
    uint64_t key = getSenseKey(i);
    if (isMediumKey(key)) medium.insert(getErrorLba(i));
    if (key == kRecovered) recovered.insert(getErrorLba(i));
  }
  uncorrectable = medium.size();
  correctable = recovered.size();
}

// Unlike fillItems, this begins with the category word, writes the pairs with "0x" and leaves out
// the sense bytes.
template <const QorSasFeLayout& L>
void QorSasFESenseLog<L>::print(void* out) {
  QorSasFELogData::print(out);
  qorIntLogPrintText(out, "Power-on Time (in minutes)", powerOnText());
  for (int i = 0; i < int(kQorSasFeSenseEntriesRead); ++i)
    qorIntLogPrintText(out, "Sense Log ASC:ASCQ", ascText(getAsc(i), getAscq(i), true));
  size_t uncorrectable = 0, correctable = 0;
  countLbas(uncorrectable, correctable);
  qorIntLogPrintText(out, "Uncorrectable count", std::to_string(uncorrectable));
  qorIntLogPrintText(out, "Correctable count", std::to_string(correctable));
}

// Adds 423 items: the power-on time, 210 pairs, two counts and 210 sense items. The pairs are
// added whatever the sense key is, so unused entries appear as well.
template <const QorSasFeLayout& L>
void QorSasFESenseLog<L>::fillItems(QorDevGenData<_QorDataItem>& items) {
  items.addItem(_QorDataItem("Power-on Time (in minutes)", powerOnText()));
  for (int i = 0; i < int(kQorSasFeSenseEntriesRead); ++i)
    items.addItem(_QorDataItem("Sense Log ASC:ASCQ", ascText(getAsc(i), getAscq(i), false)));
  size_t uncorrectable = 0, correctable = 0;
  countLbas(uncorrectable, correctable);
  items.addItem(_QorDataItem("Uncorrectable count", std::to_string(uncorrectable)));
  items.addItem(_QorDataItem("Correctable count", std::to_string(correctable)));
  fillSenseItems(items, entries_);
}

// Background media scan.

template <const QorSasFeLayout& L>
QorSasFEBmsLog<L>::QorSasFEBmsLog(QorBuffer& image)
    : QorSasFELogData(image, L.bms.offset, L.bms.length), area_(*this, L.bmsArea, kQorSasFeBmsAreaLength) {}

template <const QorSasFeLayout& L>
QorSasFEBmsLog<L>::~QorSasFEBmsLog() = default;

// The ASC lies at a layout-specific byte of each 24-byte record: with bmsAsc 5, record 2 is read
// at byte 53 of the area. The check comes first because the buffer is indexed directly; k from
// 2048 on throws code 7.
template <const QorSasFeLayout& L>
uint64_t QorSasFEBmsLog<L>::getAsc(unsigned k) const {
  if (k >= kQorSasFeBmsRecords) fail(7, __LINE__);
  return area_.getBuffer()[k * kQorSasFeBmsRecordLength + L.bmsAsc];
}

template <const QorSasFeLayout& L>
uint64_t QorSasFEBmsLog<L>::getAscq(unsigned k) const {
  if (k >= kQorSasFeBmsRecords) fail(7, __LINE__);
  // The ASCQ is the byte after the ASC; the layout check keeps bmsAsc + 2 within 24, so this
  // cannot run into the next record.
  return area_.getBuffer()[k * kQorSasFeBmsRecordLength + L.bmsAsc + 1];
}

template <const QorSasFeLayout& L>
void QorSasFEBmsLog<L>::print(void* out) {
  QorSasFELogData::print(out);
  for (unsigned k = 0; k < kQorSasFeBmsRecords; ++k)
    qorIntLogPrintText(out, "Media Scan Parameter ASC:ASCQ", ascText(getAsc(k), getAscq(k), true));
}

// One item for each of the 2048 records, in stored order; a record whose two bytes are zero gives
// "0:0" and is not skipped.
template <const QorSasFeLayout& L>
void QorSasFEBmsLog<L>::fillItems(QorDevGenData<_QorDataItem>& items) {
  for (unsigned k = 0; k < kQorSasFeBmsRecords; ++k)
    items.addItem(_QorDataItem("Media Scan Parameter ASC:ASCQ", ascText(getAsc(k), getAscq(k), false)));
}

// Self-test.

template <const QorSasFeLayout& L>
QorSasSelfTestLog<L>::QorSasSelfTestLog(QorBuffer& image)
    : QorSasFELogData(image, L.selfTest.offset, L.selfTest.length),
      area_(*this, kQorSasFeSelfTestFirst, kQorSasFeSelfTestRecords * kQorSasFeSelfTestRecordLength) {}

template <const QorSasFeLayout& L>
QorSasSelfTestLog<L>::~QorSasSelfTestLog() = default;

// The area already starts at byte 8 of the sub-log, so result 3 begins at area byte 60 and its
// value is in byte 64. Only the low four bits count: 0x27 gives 7. An n of 20 or more throws code
// 7.
template <const QorSasFeLayout& L>
uint64_t QorSasSelfTestLog<L>::getTestResult(unsigned n) const {
  if (n >= kQorSasFeSelfTestRecords) fail(7, __LINE__);
  return QorBufRecord(area_.getBuffer() + n * kQorSasFeSelfTestRecordLength, kQorSasFeSelfTestRecordLength,
                      area_.getEndianess(), {&kQorSasFeSelfTestResult, 1})
      .value(kQorSasFeSelfTestResult);
}

template <const QorSasFeLayout& L>
void QorSasSelfTestLog<L>::print(void* out) {
  QorSasFELogData::print(out);
  for (unsigned n = 0; n < kQorSasFeSelfTestRecords; ++n)
    qorIntLogPrintValue(out, kQorSasFeSelfTestResult.name, getTestResult(n));
}

// These items are built from the number itself, not from a formatted text as in the logs above.
template <const QorSasFeLayout& L>
void QorSasSelfTestLog<L>::fillItems(QorDevGenData<_QorDataItem>& items) {
  for (unsigned n = 0; n < kQorSasFeSelfTestRecords; ++n)
    items.addItem(_QorDataItem(std::string(kQorSasFeSelfTestResult.name), getTestResult(n)));
}

// SMART trip.

template <const QorSasFeLayout& L>
QorSasSmartTripLog<L>::QorSasSmartTripLog(QorBuffer& image)
    : QorSasFELogData(image, L.smartTrip.offset, L.smartTrip.length) {}

template <const QorSasFeLayout& L>
void QorSasSmartTripLog<L>::print(void* out) {
  QorBufRecord record = fields(L.smartTripFields);
  uint64_t asc = record.value(L.smartTripFields[0]), ascq = record.value(L.smartTripFields[1]);
  qorIntLogPrintText(out, "SMART trip (ASC:ASCQ)", ascText(asc, ascq, true));
  qorIntLogPrintText(out, "SMART trip failure", asc != 0 || ascq != 0 ? "1" : "0");
}

// The judge compares this text with "0:0", so it must stay without prefix and padding; the report
// adds the "0x" itself. ASC 0x5D with ASCQ 0 gives "5d:0" and failure "1", as one non-zero byte is
// enough.
template <const QorSasFeLayout& L>
void QorSasSmartTripLog<L>::fillItems(QorDevGenData<_QorDataItem>& items) {
  QorBufRecord record = fields(L.smartTripFields);
  uint64_t asc = record.value(L.smartTripFields[0]), ascq = record.value(L.smartTripFields[1]);
  items.addItem(_QorDataItem("SMART trip (ASC:ASCQ)", ascText(asc, ascq, false)));
  items.addItem(_QorDataItem("SMART trip failure", asc != 0 || ascq != 0 ? "1" : "0"));
}

// G-list.

template <const QorSasFeLayout& L>
QorSasGList<L>::QorSasGList(QorBuffer& image) : QorSasFELogData(image, L.gList.offset, L.gList.length) {}

template <const QorSasFeLayout& L>
void QorSasGList<L>::print(void* out) {
  qorIntLogPrintValue(out, L.gListFields[0].name, fields(L.gListFields).value(L.gListFields[0]));
}

// The count is a 4-byte big-endian number whose place depends on the layout. Bytes 00 00 00 50
// give the value 80, which the report then shows divided by 8, as 10.
template <const QorSasFeLayout& L>
void QorSasGList<L>::fillItems(QorDevGenData<_QorDataItem>& items) {
  items.addItem(_QorDataItem(" Glist ", ""));
  addField(items, fields(L.gListFields), L.gListFields[0]);
}

// Environment.

template <const QorSasFeLayout& L>
QorSasFmtLog<L>::QorSasFmtLog(QorBuffer& image)
    : QorSasFELogData(image, L.environment.offset, L.environment.length) {}

template <const QorSasFeLayout& L>
void QorSasFmtLog<L>::print(void* out) {
  QorBufRecord record = fields(L.environmentFields);
  for (const QorFieldSpec& field : L.environmentFields) qorIntLogPrintValue(out, field.name, record.value(field));
}

// The names and order come from the layout table; both layouts hold six one-byte values, starting
// at byte 8 in one and at 2292 in the other.
template <const QorSasFeLayout& L>
void QorSasFmtLog<L>::fillItems(QorDevGenData<_QorDataItem>& items) {
  items.addItem(_QorDataItem("Environment Log", ""));
  QorBufRecord record = fields(L.environmentFields);
  for (const QorFieldSpec& field : L.environmentFields) addField(items, record, field);
}

// Factory.

template <const QorSasFeLayout& L>
QorSasFactoryLog<L>::QorSasFactoryLog(QorBuffer& image) : QorSasModelName(image, L.factory.offset) {}

template <const QorSasFeLayout& L>
void QorSasFactoryLog<L>::print(void* out) {
  qorIntLogPrintValue(out, kQorSasFeFactoryFields[0].name, fields(kQorSasFeFactoryFields).value(kQorSasFeFactoryFields[0]));
}

// The member templates are defined in this source file, so other sources can link to them only if
// they are instantiated here for each layout. A new layout needs its own line below, and a new
// sub-log template a line in the macro.
#define QOR_SAS_FE_SUBLOGS(L)          \
  template class QorSasDriveInfo<L>;    \
  template class QorSasFESenseLog<L>;   \
  template class QorSasFEBmsLog<L>;     \
  template class QorSasSelfTestLog<L>;  \
  template class QorSasSmartTripLog<L>; \
  template class QorSasGList<L>;        \
  template class QorSasFmtLog<L>;       \
  template class QorSasFactoryLog<L>;
QOR_SAS_FE_SUBLOGS(kQorSasFeLayoutRQ43RQ44)
QOR_SAS_FE_SUBLOGS(kQorSasFeLayoutPN52TKBarlokR)
#undef QOR_SAS_FE_SUBLOGS

}  // namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal
