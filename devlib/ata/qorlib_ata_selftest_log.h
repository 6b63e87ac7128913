// The self-test logs: one page of the Extended SMART self-test log (log 07h)
// with its 19 descriptors, the SMART self-test log (log 06h) with its 21,
// and the Selective self-test log (log 09h) with its test spans. Views over
// bytes; they send nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "devlib/ata/qorlib_ata_logview.h"
#include "devlib/qorlib_devrecords.h"
#include "devlib/qorlib_logbuffer.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal {

inline constexpr uint8_t kQorAtaSmartSelfTestLog = 0x06;
inline constexpr uint8_t kQorAtaExtSelfTestLog = 0x07;
inline constexpr uint8_t kQorAtaSelectiveSelfTestLog = 0x09;
inline constexpr unsigned kQorAtaSelfTestDescriptors = 19;  // per page
inline constexpr unsigned kQorAtaSelfTestDescLength = 26;

inline constexpr QorFieldSpec kQorAtaExtSelfTestLogLayout[] = {
    {"Revision number", 0, 1},
    {"Descriptor index", 2, 2},  // the most recent descriptor, from 1 across pages; 0: empty log
};
static_assert(qorLayoutValid(kQorAtaExtSelfTestLogLayout));

// Descriptor n of a page sits at byte 26n - 22 (1: 4-29, 19: 472-497).
// Byte 1 is the status byte (QorAtaExtSmartSelfExecStatus).
inline constexpr QorFieldSpec kQorAtaSelfTestDescLayout[] = {
    {"Test type", 0, 1},       // the subcommand that ran: 01h-04h off-line, 81h-84h captive
    {"Life timestamp", 2, 2},  // power-on hours at the end; 0 marks an empty descriptor
    {"Failure checkpoint", 4, 1},
    {"LBA", 5, 6},  // the first failing LBA, six bytes little-endian
};
static_assert(qorLayoutValid(kQorAtaSelfTestDescLayout) && qorLayoutSize(kQorAtaSelfTestDescLayout) == 11);

// "Self test status", byte 1 of a descriptor, and its two halves over the
// same byte.
class QorAtaExtSmartSelfExecStatus : public QorByteField {
 public:
  // descriptor: the descriptor's first byte.
  explicit QorAtaExtSmartSelfExecStatus(unsigned char* descriptor);

  QorBufField percentRemaining;  // bits 0-3 "Percent Self-Test Remaining", tens of percent
  // bits 4-7 "Self-test Execution Status": 0 completed, 1 aborted by the
  // host, 2 interrupted by a reset, 3 fatal error, 4 unknown element, 5
  // electrical, 6 servo or seek, 7 read element failed, 8 handling damage,
  // 15 in progress.
  QorBufField executionStatus;
};

class QorAtaExtSmartSelfTestDesc : public QorAtaLogView {
 public:
  // Descriptor n (1-19) of page; code 7 outside.
  QorAtaExtSmartSelfTestDesc(QorBuffer& page, unsigned n);
  QorAtaExtSmartSelfTestDesc(QorBuffer* page, unsigned n) : QorAtaExtSmartSelfTestDesc(*page, n) {}

  QorAtaExtSmartSelfExecStatus status;
  QorSubBuffer vendorSpecific;  // bytes 11-25
};

class QorAtaExtSmartSelfTestLog : public QorLogBuffer {
 public:
  // 512 zero bytes, log 07h, page 0, no name.
  QorAtaExtSmartSelfTestLog();
  // A copy of source (bytes, byte order, identification); code 7 below 512
  // bytes.
  explicit QorAtaExtSmartSelfTestLog(const QorLogBuffer& source);
  QorAtaExtSmartSelfTestLog(const QorAtaExtSmartSelfTestLog& other)
      : QorAtaExtSmartSelfTestLog(static_cast<const QorLogBuffer&>(other)) {}
  QorAtaExtSmartSelfTestLog& operator=(const QorAtaExtSmartSelfTestLog&) = delete;

  uint64_t value(std::string_view name) const;
  // Descriptor n, 1-19 (code 7 outside); the page keeps the view.
  QorAtaExtSmartSelfTestDesc* getDescriptor(unsigned n) const;
  // Identifies the buffer as page of log 07h, keeping its name.
  void setPage(uint16_t page);

 private:
  std::vector<std::unique_ptr<QorAtaExtSmartSelfTestDesc>> descriptors_;
};

// The SMART self-test log, the one page a drive without General Purpose
// Logging keeps its self-test history in: 21 descriptors of 24 bytes, whose
// LBA field holds LBA 27:0 in four bytes, and the index of the most recent
// one near the end of the page.
inline constexpr unsigned kQorAtaSmartSelfTestDescriptors = 21;
inline constexpr unsigned kQorAtaSmartSelfTestDescLength = 24;

inline constexpr QorFieldSpec kQorAtaSmartSelfTestLogLayout[] = {
    {"Revision number", 0, 2},
    {"Self-test index", 508, 1},  // the most recent descriptor, 1-21; 0: empty log
    {"Data structure checksum", 511, 1},
};
static_assert(qorLayoutValid(kQorAtaSmartSelfTestLogLayout));

// Descriptor n sits at byte 24n - 22 (1: 2-25, 21: 482-505). Byte 1 is
// the status byte, laid out as in the extended log.
inline constexpr QorFieldSpec kQorAtaSmartSelfTestDescLayout[] = {
    {"Test type", 0, 1},
    {"Life timestamp", 2, 2},
    {"Failure checkpoint", 4, 1},
    {"LBA", 5, 4},
};
static_assert(qorLayoutValid(kQorAtaSmartSelfTestDescLayout) && qorLayoutSize(kQorAtaSmartSelfTestDescLayout) == 9);

class QorAtaSmartSelfTestDesc : public QorAtaLogView {
 public:
  // Descriptor n (1-21) of page; code 7 outside.
  QorAtaSmartSelfTestDesc(QorBuffer& page, unsigned n);

  QorAtaExtSmartSelfExecStatus status;
};

class QorAtaSmartSelfTestLog : public QorLogBuffer {
 public:
  // 512 zero bytes, log 06h, page 0, no name.
  QorAtaSmartSelfTestLog();
  QorAtaSmartSelfTestLog(const QorAtaSmartSelfTestLog&) = delete;
  QorAtaSmartSelfTestLog& operator=(const QorAtaSmartSelfTestLog&) = delete;

  uint64_t value(std::string_view name) const;
  // Descriptor n, 1-21 (code 7 outside); the page keeps the view.
  QorAtaSmartSelfTestDesc* getDescriptor(unsigned n) const;

 private:
  std::vector<std::unique_ptr<QorAtaSmartSelfTestDesc>> descriptors_;
};

// The Selective self-test log. Span n (1-5) holds its starting LBA at byte
// 16n - 14 and its ending LBA 8 bytes further.
inline constexpr QorFieldSpec kQorAtaSelectiveLogLayout[] = {
    {"Revision number", 0, 2},
    {"Current LBA", 492, 8},
    {"Current span", 500, 2},
    {"Feature flags", 502, 2},
    {"Off-line scan after selective", 502, 2, qorBit(1)},
    {"Off-line scan pending", 502, 2, qorBit(3)},
    {"Off-line scan active", 502, 2, qorBit(4)},
    {"Pending time", 508, 2},  // minutes
    {"Data structure checksum", 511, 1},
};
static_assert(qorLayoutValid(kQorAtaSelectiveLogLayout) && qorLayoutSize(kQorAtaSelectiveLogLayout) == 512);
inline constexpr unsigned kQorAtaSelectiveSpans = 5;

class QorAtaSelfTestLogBuffer : public QorLogBuffer {
 public:
  // 512 zero bytes, log 09h, page 0, "Selective Self-test Log".
  QorAtaSelfTestLogBuffer();
  // A copy of source; code 7 below 512 bytes.
  explicit QorAtaSelfTestLogBuffer(const QorLogBuffer& source);
  using QorLogBuffer::operator=;

  uint16_t getRevisionNumber() const;
  // Both 0 first; then, for n in 1-5, the span's LBAs.
  void getSpan(unsigned n, uint64_t& start, uint64_t& end) const;
  // Nothing is written for n outside 1-5.
  void setSpan(unsigned n, uint64_t start, uint64_t end);
  uint64_t getCurrentLba() const;
  uint16_t getCurrentSpan() const;
  unsigned getOfflineScanAfterSelective() const;
  unsigned isOfflineScanPending() const;
  unsigned isOfflineScanActive() const;
  // true sets the flag; false leaves it as it is.
  void setOfflineScanAfterSelective(bool on);
  uint16_t getPendingTime() const;

 private:
  QorBufRecord record() const;
};

// The sum check of a 512-byte ATA data structure: the byte that makes all
// 512 bytes add up to 0 modulo 256 when stored in byte 511. Code 7 for a
// shorter buffer.
uint8_t qorAtaDataStructureChecksum(const QorBuffer& structure);

// The history entry of one descriptor of either self-test log: false (out
// untouched) for an empty descriptor, whose life timestamp is 0.
bool qorAtaSelfTestResult(const QorAtaExtSmartSelfTestDesc& descriptor, uint16_t number, _QorSelfTestResult& out);
bool qorAtaSelfTestResult(const QorAtaSmartSelfTestDesc& descriptor, uint16_t number, _QorSelfTestResult& out);

}  // namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal

QORDEX_API_END
