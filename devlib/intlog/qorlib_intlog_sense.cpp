// The Sense Log section and its records, for both transports.
#include "devlib/intlog/qorlib_intlog_sense.h"

#include <algorithm>
#include <string>

#include "devlib/intlog/qorlib_intlog_rows.h"
#include "osl/osl_text.h"

namespace DezozuDevlib {

template <class Base>
uint64_t QorIntLogSenseRecord<Base>::getSenseKey() const {
  // The lookup goes by row name, so this text has to stay the same as the name in
  // kQorIntLogSenseRecordRows.
  return this->value("Sense Key");
}

template <class Base>
uint64_t QorIntLogSenseRecord<Base>::getErrorLba() const {
  return this->value("Error LBA (Long LBA)");
}

template <class Base>
qor_status_t QorIntLogSenseRecord<Base>::formatCdb(char* buffer, size_t size) const {
  if (buffer == nullptr) return _qor_qorlib_status(2, Base::kStatusUnit, __LINE__);
  if (size < kCdbTextSize) {
    // A size of 0 leaves no room even for the NUL, so nothing is written then.
    if (size != 0) buffer[0] = '\0';
    return _qor_qorlib_status(7, Base::kStatusUnit, __LINE__);
  }
  // Bytes 88 to 103 of the record, which lie inside its 112-byte stride.
  std::string text = qorIntLogHexText(this->getBuffer() + kCdbOffset, kCdbLength);
  osl_clib_strcpy(buffer, text.c_str(), size);
  return 0;
}

template <class Base>
QorIntLogSenseLog<Base>::QorIntLogSenseLog(QorBuffer* parent, unsigned offset, unsigned length,
                                           unsigned char flag)
    : Base(parent, offset, length) {
  // Runs in the body, once Base is constructed, because each record takes this section as its
  // parent.
  makeRecords(flag);
}

template <class Base>
QorIntLogSenseLog<Base>::QorIntLogSenseLog(QorBuffer& parent, unsigned offset, unsigned length,
                                           unsigned char flag)
    : QorIntLogSenseLog(&parent, offset, length, flag) {}

template <class Base>
QorIntLogSenseLog<Base>::~QorIntLogSenseLog() = default;

template <class Base>
void QorIntLogSenseLog<Base>::makeRecords(unsigned char flag) {
  // Checked before any record is built: record 239 starts at 16 + 239 x 112 = 26784 and ends at
  // 26896, which is kLength.
  qorIntLogRequireLength(*this, kLength, Base::kStatusUnit);
  qorIntLogMakeRecords(records_, Base::kStatusUnit, [this, flag](unsigned index) {
    // The nothrow form yields null instead of throwing std::bad_alloc when memory runs out.
    return new (std::nothrow) Record(this, (unsigned short)index, flag);
  });
}

template <class Base>
void QorIntLogSenseLog<Base>::print(void* out) {
  if (out == nullptr) return;
  qorIntLogPrintTitle(out, "Sense Logs");
  for (auto& record : records_) record->print(out);
}

template <class Base>
void QorIntLogSenseLog<Base>::fillItems(QorDevGenData<_QorDataItem>& items) {
  items.addItem(_QorDataItem("Sense Log", ""));
  for (auto& record : records_) record->fillItems(items);
}

template <class Base>
void QorIntLogSenseLog<Base>::collectMediumErrorLbas(std::vector<uint64_t>& lbas) const {
  for (unsigned i = 0; i < kMediumErrorRecords; ++i) {
    const Record& record = *records_[i];
    if (record.getSenseKey() != kMediumErrorKey) continue;
    uint64_t lba = record.getErrorLba();
    // The list is not cleared first, so LBAs the caller already holds count as duplicates: with 5
    // in the list, records giving 7, 5, 7 leave 5, 7.
    if (std::find(lbas.begin(), lbas.end(), lba) == lbas.end()) lbas.push_back(lba);
  }
}

template <class Base>
typename QorIntLogSenseLog<Base>::Record* QorIntLogSenseLog<Base>::getEntry(unsigned short index) const {
  if (index >= kRecordCount) throw qor_status_t(_qor_qorlib_status(7, Base::kStatusUnit, __LINE__));
  // The section keeps ownership; the pointer is good only while the section lives.
  return records_[index].get();
}

// The member bodies are in this source file, so a further Base needs its own instantiation here
// and a matching extern declaration in the header.
template class QorIntLogSenseRecord<DezozuDevlibScsi::DezozuDevlibScsiInternal::QorScsiInternalDataRQ44>;
template class QorIntLogSenseRecord<DezozuDevlibSata::DezozuDevlibSataInternal::QorAtaArea1DataRQ44>;
template class QorIntLogSenseLog<DezozuDevlibScsi::DezozuDevlibScsiInternal::QorScsiInternalDataRQ44>;
template class QorIntLogSenseLog<DezozuDevlibSata::DezozuDevlibSataInternal::QorAtaArea1DataRQ44>;

}  // namespace DezozuDevlib
