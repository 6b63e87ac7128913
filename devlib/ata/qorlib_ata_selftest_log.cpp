// Self-test log pages and their descriptors.
#include "devlib/ata/qorlib_ata_selftest_log.h"

#include "devlib/ata/qorlib_ata_sector.h"
#include "osl/qor_status.h"

#define QOR_STATUS_UNIT "qorlib_buffer_sata"

namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal {

namespace {

// Offset of descriptor 1 in an extended log page; 19 descriptors of 26 bytes from here end at byte
// 497.
constexpr unsigned kFirstDescriptor = 4;
constexpr unsigned kSmartFirstDescriptor = 2;
constexpr unsigned kStatusByte = 1;
// Relative to the descriptor, not the page: 11 + 15 is the full descriptor length of 26.
constexpr unsigned kVendorOffset = 11;
constexpr unsigned kVendorLength = 15;
// Five spans of 16 bytes from byte 2 end at byte 81.
constexpr unsigned kSpanFirst = 2;
constexpr unsigned kSpanLength = 16;

// "Test type" to kind and captive flag: 01h-04h off-line, 81h-84h captive;
// anything else is the off-line data collection, not captive.
void testKind(uint64_t type, _QorSelfTestResult& out) {
  // Dropping bit 7 gives off-line and captive runs the same kind: 82h becomes kind 2 with captive
  // set to 1.
  uint64_t kind = type & 0x7F;
  // Leaves out as the caller made it, so the off-line default holds only if the entry passed in is
  // freshly constructed.
  if (kind < QOR_SELFTEST_SHORT || kind > QOR_SELFTEST_SELECTIVE) return;
  out.type = _QorSelfTestCmd(kind);
  out.captive = (type & 0x80) != 0 ? 1 : 0;
}

// "Self-test Execution Status" as the interface reports it.
_QorSelfTestStatus testStatus(uint64_t execution) {
  // The field is four bits wide; the values not listed, 9 to 14, come out as unknown.
  switch (execution) {
    case 0: return QOR_SELFTEST_COMPLETED;
    case 1:  // aborted by the host
    case 2:  // interrupted by a reset
      return QOR_SELFTEST_ABORTED;
    case 3:  // fatal error
    case 4:  // unknown element
    case 5:  // electrical element
    case 6:  // servo or seek element
    case 8:  // handling damage
      return QOR_SELFTEST_COMPONENT_ERROR;
    case 7: return QOR_SELFTEST_LBA_ERROR;  // read element
    case 15: return QOR_SELFTEST_ACTIVE;
    default: return QOR_SELFTEST_UNKNOWN;
  }
}

}  // namespace

// The base field and both halves view the same byte, so a write through one shows in the others. A
// byte of 79h reads as execution status 7, a read failure, with 9 remaining, which is 90 percent.
QorAtaExtSmartSelfExecStatus::QorAtaExtSmartSelfExecStatus(unsigned char* descriptor)
    : QorByteField(descriptor, kStatusByte, "Self test status"),
      percentRemaining(descriptor, kStatusByte, 0, 3, "Percent Self-Test Remaining", QOR_LITTLE_ENDIAN),
      executionStatus(descriptor, kStatusByte, 4, 7, "Self-test Execution Status", QOR_LITTLE_ENDIAN) {}

// The base is built first, which is why getBuffer() in the initializer of status already points at
// this descriptor and not at the page. Descriptor 2, for example, starts at 4 + 26 = byte 30. A
// number out of range throws while the offset is computed, before a view exists.
QorAtaExtSmartSelfTestDesc::QorAtaExtSmartSelfTestDesc(QorBuffer& page, unsigned n)
    : QorAtaLogView(page,
                    qorAtaLogEntryOffset(n, kQorAtaSelfTestDescriptors, kFirstDescriptor, kQorAtaSelfTestDescLength),
                    kQorAtaSelfTestDescLength, kQorAtaSelfTestDescLayout),
      status(getBuffer()),
      vendorSpecific(*this, kVendorOffset, kVendorLength) {}

// Delegates to the copying constructor so that the descriptor views are built in one place only.
QorAtaExtSmartSelfTestLog::QorAtaExtSmartSelfTestLog()
    : QorAtaExtSmartSelfTestLog(
          QorLogBuffer(kQorAtaLogPageLength, QOR_LITTLE_ENDIAN, kQorAtaExtSelfTestLog, 0, std::string())) {}

// qorAtaSectorSource hands back source itself, typed as its base class, so the downcast is valid;
// it is needed to copy the log identification along with the bytes.
QorAtaExtSmartSelfTestLog::QorAtaExtSmartSelfTestLog(const QorLogBuffer& source)
    : QorLogBuffer(static_cast<const QorLogBuffer&>(qorAtaSectorSource(source, kQorAtaLogPageLength))) {
  // The fixed offsets of the descriptor views need the full 512 bytes, so the length of the copy
  // is checked before the first view is made.
  if (getLength() < kQorAtaLogPageLength) throw qor_status_t(QOR_LIB_STATUS(7));
  // The views refer to this object's own bytes, not to source. Each is held by pointer, so its
  // address stays the same while the vector grows, and pointers from getDescriptor() last as long
  // as the log.
  for (unsigned n = 1; n <= kQorAtaSelfTestDescriptors; ++n)
    descriptors_.push_back(std::make_unique<QorAtaExtSmartSelfTestDesc>(*this, n));
}

uint64_t QorAtaExtSmartSelfTestLog::value(std::string_view name) const {
  return QorBufRecord(getBuffer(), getLength(), QOR_LITTLE_ENDIAN, kQorAtaExtSelfTestLogLayout).value(name);
}

QorAtaExtSmartSelfTestDesc* QorAtaExtSmartSelfTestLog::getDescriptor(unsigned n) const {
  // Called only for its range check, which throws code 7; the offset is dropped. It must stay
  // ahead of the indexing, where n = 0 would wrap around.
  qorAtaLogEntryOffset(n, kQorAtaSelfTestDescriptors, kFirstDescriptor, kQorAtaSelfTestDescLength);
  return descriptors_[n - 1].get();
}

void QorAtaExtSmartSelfTestLog::setPage(uint16_t page) {
  setIdentification(kQorAtaExtSelfTestLog, page, getName());
}

// Shares the status class with the extended log because byte 1 has the same layout. Bytes 9 to 23
// of the descriptor get no view.
QorAtaSmartSelfTestDesc::QorAtaSmartSelfTestDesc(QorBuffer& page, unsigned n)
    : QorAtaLogView(page,
                    qorAtaLogEntryOffset(n, kQorAtaSmartSelfTestDescriptors, kSmartFirstDescriptor,
                                         kQorAtaSmartSelfTestDescLength),
                    kQorAtaSmartSelfTestDescLength, kQorAtaSmartSelfTestDescLayout),
      status(getBuffer()) {}

QorAtaSmartSelfTestLog::QorAtaSmartSelfTestLog()
    : QorLogBuffer(kQorAtaLogPageLength, QOR_LITTLE_ENDIAN, kQorAtaSmartSelfTestLog, 0, std::string()) {
  // The views are made over a page of zeros; what is later written into those bytes is seen
  // through them without rebuilding.
  for (unsigned n = 1; n <= kQorAtaSmartSelfTestDescriptors; ++n)
    descriptors_.push_back(std::make_unique<QorAtaSmartSelfTestDesc>(*this, n));
}

uint64_t QorAtaSmartSelfTestLog::value(std::string_view name) const {
  return QorBufRecord(getBuffer(), getLength(), QOR_LITTLE_ENDIAN, kQorAtaSmartSelfTestLogLayout).value(name);
}

QorAtaSmartSelfTestDesc* QorAtaSmartSelfTestLog::getDescriptor(unsigned n) const {
  // Range check only, as in the extended log; descriptor n is stored at index n - 1.
  qorAtaLogEntryOffset(n, kQorAtaSmartSelfTestDescriptors, kSmartFirstDescriptor, kQorAtaSmartSelfTestDescLength);
  return descriptors_[n - 1].get();
}

QorAtaSelfTestLogBuffer::QorAtaSelfTestLogBuffer()
    : QorLogBuffer(kQorAtaLogPageLength, QOR_LITTLE_ENDIAN, kQorAtaSelectiveSelfTestLog, 0,
                   "Selective Self-test Log") {}

// Unlike the other two logs, this one keeps no views into its bytes: spans and fields are located
// anew on each call.
QorAtaSelfTestLogBuffer::QorAtaSelfTestLogBuffer(const QorLogBuffer& source)
    : QorLogBuffer(static_cast<const QorLogBuffer&>(qorAtaSectorSource(source, kQorAtaLogPageLength))) {
  if (getLength() < kQorAtaLogPageLength) throw qor_status_t(QOR_LIB_STATUS(7));
}

// The record refers to the page's bytes, so a setValue on the temporary returned here changes the
// log itself.
QorBufRecord QorAtaSelfTestLogBuffer::record() const {
  return QorBufRecord(getBuffer(), getLength(), QOR_LITTLE_ENDIAN, kQorAtaSelectiveLogLayout);
}

uint16_t QorAtaSelfTestLogBuffer::getRevisionNumber() const { return uint16_t(record().value("Revision number")); }

void QorAtaSelfTestLogBuffer::getSpan(unsigned n, uint64_t& start, uint64_t& end) const {
  start = 0;
  end = 0;
  if (n < 1 || n > kQorAtaSelectiveSpans) return;
  // Span 3, for example, starts at 2 + 2 * 16 = byte 34, with its ending LBA at byte 42.
  unsigned at = kSpanFirst + (n - 1) * kSpanLength;
  start = QorBufBits(getBuffer(), at, 0, 63, QOR_LITTLE_ENDIAN).value();
  end = QorBufBits(getBuffer(), at + 8, 0, 63, QOR_LITTLE_ENDIAN).value();
}

// Writes the two LBAs only. The checksum in byte 511 is not updated, so it has to be computed
// after the last change to the page.
void QorAtaSelfTestLogBuffer::setSpan(unsigned n, uint64_t start, uint64_t end) {
  if (n < 1 || n > kQorAtaSelectiveSpans) return;
  unsigned at = kSpanFirst + (n - 1) * kSpanLength;
  QorBufBits(getBuffer(), at, 0, 63, QOR_LITTLE_ENDIAN).setValue(start);
  QorBufBits(getBuffer(), at + 8, 0, 63, QOR_LITTLE_ENDIAN).setValue(end);
}

uint64_t QorAtaSelfTestLogBuffer::getCurrentLba() const { return record().value("Current LBA"); }
uint16_t QorAtaSelfTestLogBuffer::getCurrentSpan() const { return uint16_t(record().value("Current span")); }
// This flag and the two below are single bits of the word at byte 502: a word of 000Ah means
// requested and pending, but not active.
unsigned QorAtaSelfTestLogBuffer::getOfflineScanAfterSelective() const {
  return unsigned(record().value("Off-line scan after selective"));
}
unsigned QorAtaSelfTestLogBuffer::isOfflineScanPending() const {
  return unsigned(record().value("Off-line scan pending"));
}
unsigned QorAtaSelfTestLogBuffer::isOfflineScanActive() const {
  return unsigned(record().value("Off-line scan active"));
}
void QorAtaSelfTestLogBuffer::setOfflineScanAfterSelective(bool on) {
  if (on) record().setValue("Off-line scan after selective", 1);
}
uint16_t QorAtaSelfTestLogBuffer::getPendingTime() const { return uint16_t(record().value("Pending time")); }

uint8_t qorAtaDataStructureChecksum(const QorBuffer& structure) {
  if (structure.getLength() < kQorAtaLogPageLength) throw qor_status_t(QOR_LIB_STATUS(7));
  uint8_t sum = 0;
  // Stops at byte 510, so an old checksum in byte 511 does not enter the sum; bytes past 512 in a
  // longer buffer are ignored as well.
  for (unsigned i = 0; i + 1 < kQorAtaLogPageLength; ++i) sum = uint8_t(sum + structure[i]);
  // A sum of 34h gives CCh, and the two add up to 100h. A sum of 0 gives 100h, which the cast
  // reduces to 0.
  return uint8_t(0x100 - sum);
}

namespace {

// Both descriptor kinds share the fields the history entry reads.
template <class Descriptor>
bool selfTestResult(const Descriptor& descriptor, uint16_t number, _QorSelfTestResult& out) {
  uint64_t hours = descriptor.value("Life timestamp");
  if (hours == 0) return false;
  // Built as a fresh local because testKind() may leave its defaults in place; out is assigned
  // only once every field has been read.
  _QorSelfTestResult entry;
  entry.number = number;
  testKind(descriptor.value("Test type"), entry);
  entry.status = testStatus(descriptor.status.executionStatus.value());
  entry.power_on_hours = uint16_t(hours);
  // Copied whatever the status is; status tells whether the test ended at a failing LBA.
  entry.failing_lba = descriptor.value("LBA");
  entry.checkpoint = uint8_t(descriptor.value("Failure checkpoint"));
  out = entry;
  return true;
}

}  // namespace

// The shared template is local to this source, so each descriptor kind gets its own overload to
// reach it.
bool qorAtaSelfTestResult(const QorAtaExtSmartSelfTestDesc& descriptor, uint16_t number, _QorSelfTestResult& out) {
  return selfTestResult(descriptor, number, out);
}

bool qorAtaSelfTestResult(const QorAtaSmartSelfTestDesc& descriptor, uint16_t number, _QorSelfTestResult& out) {
  return selfTestResult(descriptor, number, out);
}

}  // namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal
