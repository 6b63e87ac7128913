// The eight sub-logs of the SAS front-end (FE) log: drive info, sense
// history, background media scan, self-test, SMART trip, grown defects
// (G-list), environment and factory text. Each is a view at its fixed place
// in one image of the FE log (qorlib_scsi_fe_layout.h); it owns no bytes,
// reads them afresh at every print and item fill, and never writes them.
//
// Each sub-log class is a template over its layout; the names the two
// layouts' classes go by are the aliases at the end. Constructors throw
// code 7 when the sub-log does not fit its image.
#pragma once

#include <cstdint>
#include <string>

#include "devlib/intlog/qorlib_scsi_fe_layout.h"
#include "devlib/qorlib_buffer.h"
#include "devlib/qorlib_dataitem.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal {

// The common base: the view and its "FE log category" word.
class QorSasFELogData : public QorSubBuffer {
 public:
  QorSasFELogData(QorBuffer* parent, unsigned offset, unsigned length);
  QorSasFELogData(QorBuffer& parent, unsigned offset, unsigned length);
  ~QorSasFELogData() override;

  // "    %-100s: %llu\n" with the category; items: the category.
  void print(void* out) override;
  virtual void fillItems(QorDevGenData<_QorDataItem>& items);

 protected:
  // layout over this sub-log's bytes.
  QorBufRecord fields(QorLayout layout) const;
  // One line per field of layout, "    %-100s: %s\n" for text and
  // "    %-100s: %llu\n" for numbers.
  void printFields(void* out, QorLayout layout) const;
  // The title item (unless null), then one item per field of layout.
  void fillFields(QorDevGenData<_QorDataItem>& items, const char* title, QorLayout layout) const;
};

// The base of the sense sub-logs: one item per entry of the sense history,
// the entry's sense bytes dumped as hex under "Medium errors" (sense keys
// 3, 4, 0Bh) or "Recovered errors" (key 1), an empty item for other keys.
class QorSasErrorLog : public QorSasFELogData {
 public:
  QorSasErrorLog(QorBuffer& parent, unsigned offset, unsigned length);
  void print(void* out) override;
  // One item per entry 0-209 of entries (240 entries of 112 bytes).
  virtual void fillSenseItems(QorDevGenData<_QorDataItem>& items, QorBuffer& entries);
};

// The base of the factory sub-logs: a text of comma-separated fields from
// byte 4; the sixth field is the model name.
class QorSasModelName : public QorSasFELogData {
 public:
  QorSasModelName(QorBuffer& parent, unsigned offset);
  void print(void* out) override;
  // "Model Name" with the model name. Throws code 3 when the text holds
  // fewer than six commas.
  void fillItems(QorDevGenData<_QorDataItem>& items) override;
  // The sixth field, NULs dropped, at most kMaxModelName characters; code 3
  // as above.
  std::string modelName() const;
  static constexpr size_t kMaxModelName = 255;
};

template <const QorSasFeLayout& L>
class QorSasDriveInfo : public QorSasFELogData {
 public:
  explicit QorSasDriveInfo(QorBuffer& image);
  void print(void* out) override;
  void fillItems(QorDevGenData<_QorDataItem>& items) override;
};

template <const QorSasFeLayout& L>
class QorSasFESenseLog : public QorSasErrorLog {
 public:
  explicit QorSasFESenseLog(QorBuffer& image);
  ~QorSasFESenseLog() override;
  void print(void* out) override;
  void fillItems(QorDevGenData<_QorDataItem>& items) override;

  // Of entry i (0-239); code 7 outside.
  uint64_t getSenseKey(int i) const;
  uint64_t getAsc(int i) const;
  uint64_t getAscq(int i) const;
  uint64_t getErrorLba(int i) const;
  static uint64_t toMinutes(uint64_t seconds) { return seconds / 60; }

 private:
  std::string powerOnText() const;
  // Distinct LBAs of entries 0-209 with sense keys 3, 4, 0Bh, and with 1.
  void countLbas(size_t& uncorrectable, size_t& correctable) const;
  QorSubBuffer entries_;
};

template <const QorSasFeLayout& L>
class QorSasFEBmsLog : public QorSasFELogData {
 public:
  explicit QorSasFEBmsLog(QorBuffer& image);
  ~QorSasFEBmsLog() override;
  void print(void* out) override;
  void fillItems(QorDevGenData<_QorDataItem>& items) override;
  // Of record k (0-2047); code 7 outside.
  uint64_t getAsc(unsigned k) const;
  uint64_t getAscq(unsigned k) const;

 private:
  QorSubBuffer area_;
};

template <const QorSasFeLayout& L>
class QorSasSelfTestLog : public QorSasFELogData {
 public:
  explicit QorSasSelfTestLog(QorBuffer& image);
  ~QorSasSelfTestLog() override;
  void print(void* out) override;
  void fillItems(QorDevGenData<_QorDataItem>& items) override;
  // Of result n (0-19); code 7 outside.
  uint64_t getTestResult(unsigned n) const;

 private:
  QorSubBuffer area_;
};

template <const QorSasFeLayout& L>
class QorSasSmartTripLog : public QorSasFELogData {
 public:
  explicit QorSasSmartTripLog(QorBuffer& image);
  void print(void* out) override;
  void fillItems(QorDevGenData<_QorDataItem>& items) override;
};

template <const QorSasFeLayout& L>
class QorSasGList : public QorSasFELogData {
 public:
  explicit QorSasGList(QorBuffer& image);
  void print(void* out) override;
  void fillItems(QorDevGenData<_QorDataItem>& items) override;
};

template <const QorSasFeLayout& L>
class QorSasFmtLog : public QorSasFELogData {
 public:
  explicit QorSasFmtLog(QorBuffer& image);
  void print(void* out) override;
  void fillItems(QorDevGenData<_QorDataItem>& items) override;
};

template <const QorSasFeLayout& L>
class QorSasFactoryLog : public QorSasModelName {
 public:
  explicit QorSasFactoryLog(QorBuffer& image);
  // "Model Name" with the value of byte 0.
  void print(void* out) override;
};

using QorSasDriveInfoRQ43RQ44 = QorSasDriveInfo<kQorSasFeLayoutRQ43RQ44>;
using QorSasFESenseLogRQ43RQ44 = QorSasFESenseLog<kQorSasFeLayoutRQ43RQ44>;
using QorSasFEBmsLogRQ43RQ44 = QorSasFEBmsLog<kQorSasFeLayoutRQ43RQ44>;
using QorSasSelfTestLogRQ43RQ44 = QorSasSelfTestLog<kQorSasFeLayoutRQ43RQ44>;
using QorSasSmartTripLogRQ43RQ44 = QorSasSmartTripLog<kQorSasFeLayoutRQ43RQ44>;
using QorSasGListRQ43RQ44 = QorSasGList<kQorSasFeLayoutRQ43RQ44>;
using QorSasFmtLogRQ43RQ44 = QorSasFmtLog<kQorSasFeLayoutRQ43RQ44>;
using QorSasFactoryLogRQ43RQ44 = QorSasFactoryLog<kQorSasFeLayoutRQ43RQ44>;

using QorSasDriveInfoPN52TKBarlokR = QorSasDriveInfo<kQorSasFeLayoutPN52TKBarlokR>;
using QorSasFESenseLogPN52TKBarlokR = QorSasFESenseLog<kQorSasFeLayoutPN52TKBarlokR>;
using QorSasFEBmsLogPN52TKBarlokR = QorSasFEBmsLog<kQorSasFeLayoutPN52TKBarlokR>;
using QorSasSelfTestLogPN52TKBarlokR = QorSasSelfTestLog<kQorSasFeLayoutPN52TKBarlokR>;
using QorSasSmartTripLogPN52TKBarlokR = QorSasSmartTripLog<kQorSasFeLayoutPN52TKBarlokR>;
using QorSasGListPN52TKBarlokR = QorSasGList<kQorSasFeLayoutPN52TKBarlokR>;
using QorSasFmtLogPN52TKBarlokR = QorSasFmtLog<kQorSasFeLayoutPN52TKBarlokR>;
using QorSasFactoryLogPN52TKBarlokR = QorSasFactoryLog<kQorSasFeLayoutPN52TKBarlokR>;

}  // namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal

QORDEX_API_END
