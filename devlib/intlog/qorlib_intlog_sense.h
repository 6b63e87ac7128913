// The Sense Log section of the internal log: a 16-byte head and 240 error
// records of 112 bytes, each telling when an error happened, its sense
// key, ASC and ASCQ, where on the medium it happened, the drive's
// temperature, the failing and the reassigned LBA, and the failing command's
// CDB. The section also hands out the distinct medium-error LBAs of its
// first 90 records, which the SATA device offers as its internal log's
// error-LBA list.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "devlib/intlog/qorlib_intlog_section.h"
#include "devlib/intlog/qorlib_intlog_table.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib {

// One record; offsets count from its first byte. The sense key is the whole
// byte, as the drive writes it. Zone and temperature show only while the
// container enables them.
inline constexpr QorIntLogRow kQorIntLogSenseRecordRows[] = {
    {"Time of occurrence (accumulated time) [sec.]", 0, 4},
    {"Time of occurrence (power-on time) [sec.]", 4, 4},
    {"Sense Key", 10, 1, kQorLittleEndian, kQorIntLogKeyItem},
    {"ASC(Additional Sense Code)", 20, 1, kQorLittleEndian, kQorIntLogKeyItem},
    {"ASCQ(Additional Sense Code Qualifier)", 21, 1, kQorLittleEndian, kQorIntLogKeyItem},
    {"Head Number", 31, 1},
    {"Cylinder Number", 34, 4, kQorBigEndian},
    {"Sector Number", 38, 2, kQorBigEndian},
    {"Error Zone", 41, 1, kQorBigEndian, 0, kQorIntLogWhenEnabled},
    {"Error Temperature", 44, 1, kQorBigEndian, 0, kQorIntLogWhenEnabled},
    {"Error LBA (Long LBA)", 56, 8, kQorBigEndian, kQorIntLogKeyItem},
    {"Reassign LBA (Long LBA)", 64, 8, kQorBigEndian, kQorIntLogKeyItem},
    qorIntLogHex("CDB", 88, 16),
};
static_assert(qorIntLogRowsValid(kQorIntLogSenseRecordRows) && qorIntLogReach(kQorIntLogSenseRecordRows) == 104);

inline constexpr QorIntLogRecordTable kQorIntLogSenseRecord = {
    "", "Sense Log [%u] : ", 16, 112, kQorIntLogSenseRecordRows};

template <class Base>
class QorIntLogSenseRecord : public QorIntLogTableRecord<Base> {
 public:
  static constexpr unsigned kCdbOffset = 88;
  static constexpr unsigned kCdbLength = 16;
  static constexpr unsigned kCdbTextSize = kCdbLength * 5 + 1;  // with the terminating NUL

  // Record index of parent (the section); flag shows zone and temperature.
  QorIntLogSenseRecord(QorBuffer* parent, unsigned short index, unsigned char flag)
      : QorIntLogTableRecord<Base>(parent, index, kQorIntLogSenseRecord, flag != 0) {}
  QorIntLogSenseRecord(QorBuffer& parent, unsigned short index, unsigned char flag)
      : QorIntLogTableRecord<Base>(parent, index, kQorIntLogSenseRecord, flag != 0) {}

  uint64_t getSenseKey() const;
  uint64_t getErrorLba() const;
  // Writes the CDB text (sixteen "0x%02X " groups, 80 characters) and a NUL
  // into buffer. Code 7, and nothing but an empty text when size allows, for
  // a buffer of fewer than kCdbTextSize characters.
  qor_status_t formatCdb(char* buffer, size_t size) const;
};

template <class Base>
class QorIntLogSenseLog : public Base {
 public:
  using Record = QorIntLogSenseRecord<Base>;
  static constexpr unsigned kRecordCount = 240;
  // Records examined for medium errors: the first 90.
  static constexpr unsigned kMediumErrorRecords = 90;
  static constexpr unsigned char kMediumErrorKey = 3;  // MEDIUM ERROR
  static constexpr unsigned kLength = 16 + kRecordCount * 112;

  // The section at offset of parent, with flag handed to every record.
  // Throws code 7 when the window does not fit the parent or is shorter
  // than kLength, code 8 when a record cannot be allocated.
  QorIntLogSenseLog(QorBuffer* parent, unsigned offset, unsigned length, unsigned char flag);
  QorIntLogSenseLog(QorBuffer& parent, unsigned offset, unsigned length, unsigned char flag);
  ~QorIntLogSenseLog() override;

  // "Sense Logs", then records 0 to 239.
  void print(void* out) override;
  // "Sense Log", then records 0 to 239.
  void fillItems(QorDevGenData<_QorDataItem>& items) override;

  // Appends the "Error LBA (Long LBA)" of each of the first 90 records whose
  // sense key byte is 3, in record order, when lbas does not hold it yet.
  void collectMediumErrorLbas(std::vector<uint64_t>& lbas) const;
  // Throws code 7 for an index of 240 or more.
  Record* getEntry(unsigned short index) const;

 private:
  void makeRecords(unsigned char flag);

  std::array<std::unique_ptr<Record>, kRecordCount> records_;
};

extern template class QorIntLogSenseRecord<DezozuDevlibScsi::DezozuDevlibScsiInternal::QorScsiInternalDataRQ44>;
extern template class QorIntLogSenseRecord<DezozuDevlibSata::DezozuDevlibSataInternal::QorAtaArea1DataRQ44>;
extern template class QorIntLogSenseLog<DezozuDevlibScsi::DezozuDevlibScsiInternal::QorScsiInternalDataRQ44>;
extern template class QorIntLogSenseLog<DezozuDevlibSata::DezozuDevlibSataInternal::QorAtaArea1DataRQ44>;

namespace DezozuDevlibScsi::DezozuDevlibScsiInternal {
using QorScsiInternalSenseLogContentRQ44 = QorIntLogSenseRecord<QorScsiInternalDataRQ44>;
using QorScsiInternalSenseLog = QorIntLogSenseLog<QorScsiInternalDataRQ44>;
}  // namespace DezozuDevlibScsi::DezozuDevlibScsiInternal

namespace DezozuDevlibSata::DezozuDevlibSataInternal {
using QorAtaArea1SenseLogContentRQ44 = QorIntLogSenseRecord<QorAtaArea1DataRQ44>;
using QorAtaArea1SenseLog = QorIntLogSenseLog<QorAtaArea1DataRQ44>;
}  // namespace DezozuDevlibSata::DezozuDevlibSataInternal

}  // namespace DezozuDevlib

QORDEX_API_END
