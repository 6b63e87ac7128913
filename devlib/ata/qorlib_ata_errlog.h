// The comprehensive SMART error logs: the 28-bit log (SMART log 02h, five
// data structures a page) and the extended 48-bit log (GPL log 03h, four a
// page). Each data structure holds the five commands before an error,
// oldest first (command 5 is the one that failed), and the error itself.
// Views over bytes; they send nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "devlib/ata/qorlib_ata_logview.h"
#include "devlib/qorlib_devrecords.h"
#include "devlib/qorlib_gendev.h"
#include "devlib/qorlib_logbuffer.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal {

// The summary SMART error log (01h) is one page laid out as a page of 02h.
inline constexpr uint8_t kQorAtaSummaryErrLog = 0x01;
inline constexpr uint8_t kQorAtaComprErrLog = 0x02;
inline constexpr uint8_t kQorAtaExtComprErrLog = 0x03;
inline constexpr unsigned kQorAtaErrLogCommands = 5;  // command structures per data structure

// ---- 28-bit: log 02h -------------------------------------------------------

inline constexpr unsigned kQorAtaComprErrDsPerPage = 5;
inline constexpr unsigned kQorAtaComprErrDsLength = 90;

inline constexpr QorFieldSpec kQorAtaComprErrLogLayout[] = {
    {"SMART error log version", 0, 1},
    {"Error Log Index", 1, 1},  // the most recent data structure, 1-5; 0: none
    {"Device error count", 452, 2},
    {"Data structure checksum", 511, 1},
};
static_assert(qorLayoutValid(kQorAtaComprErrLogLayout));

inline constexpr QorFieldSpec kQorAtaComprCmdLayout[] = {
    {"Control", 0, 1},
    {"Feature", 1, 1},
    {"Count", 2, 1},
    // bytes 3-5: "LBA" (QorCompErrLba)
    {"Dev", 6, 1},
    {"Cmd", 7, 1},
    {"Timestamp", 8, 4},  // milliseconds since power-on
};
static_assert(qorLayoutValid(kQorAtaComprCmdLayout) && qorLayoutSize(kQorAtaComprCmdLayout) == 12);

inline constexpr QorFieldSpec kQorAtaComprErrLayout[] = {
    {"Err", 1, 1},
    {"Count", 2, 1},
    // bytes 3-5: "LBA" (QorCompErrLba)
    {"Dev", 6, 1},
    {"Status", 7, 1},
    {"Power State", 27, 1},
    {"Timestamp", 28, 2},  // power-on hours
};
static_assert(qorLayoutValid(kQorAtaComprErrLayout) && qorLayoutSize(kQorAtaComprErrLayout) == 30);

// "LBA" of the 28-bit log's command and error structures: LBA 23:0 at
// byte 3 of the structure, little-endian.
class QorCompErrLba : public QorBufField {
 public:
  // structure: the first byte of the command or error structure.
  explicit QorCompErrLba(unsigned char* structure);
  using QorBufField::setValue;
  // The low 24 bits of lba; the other bytes keep theirs.
  virtual void setValue(uint32_t lba);
};

class QorAtaComprSmartCmdDs : public QorAtaLogView {
 public:
  QorAtaComprSmartCmdDs(QorBuffer& ds, unsigned k);
  QorCompErrLba lba;
};

class QorAtaComprSmartErrDs : public QorAtaLogView {
 public:
  explicit QorAtaComprSmartErrDs(QorBuffer& ds);
  QorCompErrLba lba;
  QorSubBuffer extendedInfo;  // bytes 8-26
};

class QorAtaComprSmartErrLogDs : public QorSubBuffer {
 public:
  // Data structure n (1-5) of page; code 7 outside.
  QorAtaComprSmartErrLogDs(QorBuffer& page, unsigned n);
  // Command structure k, 1-5 (code 7 outside), oldest first.
  QorAtaComprSmartCmdDs* getCmdDs(unsigned k) const;

  QorAtaComprSmartErrDs errDs;

 private:
  std::vector<std::unique_ptr<QorAtaComprSmartCmdDs>> commands_;
};

class QorAtaComprSmartErrLogPage : public QorLogBuffer {
 public:
  // 512 zero bytes of page of log 02h, named "Comprehensive SMART Error log
  // page " and the page number in hex.
  explicit QorAtaComprSmartErrLogPage(uint16_t page);
  // A copy of source; code 7 below 512 bytes.
  explicit QorAtaComprSmartErrLogPage(const QorLogBuffer& source);
  QorAtaComprSmartErrLogPage(const QorAtaComprSmartErrLogPage& other)
      : QorAtaComprSmartErrLogPage(static_cast<const QorLogBuffer&>(other)) {}
  // Bytes, byte order and identification; the views stay on this page.
  QorAtaComprSmartErrLogPage& operator=(const QorAtaComprSmartErrLogPage& other);

  uint64_t value(std::string_view name) const;
  // Data structure n, 1-5 (code 7 outside); the page keeps the view.
  QorAtaComprSmartErrLogDs* getErrLogDs(unsigned n) const;

 private:
  void buildViews();
  std::vector<std::unique_ptr<QorAtaComprSmartErrLogDs>> structures_;
};

// ---- 48-bit: log 03h -------------------------------------------------------

inline constexpr unsigned kQorAtaExtComprErrDsPerPage = 4;
inline constexpr unsigned kQorAtaExtComprErrDsLength = 124;

inline constexpr QorFieldSpec kQorAtaExtComprErrLogLayout[] = {
    {"SMART error log version", 0, 1},
    {"Error Log Index", 2, 2},  // the most recent data structure, from 1 across pages; 0: none
    {"Device error count", 500, 2},
    {"Data structure checksum", 511, 1},
};
static_assert(qorLayoutValid(kQorAtaExtComprErrLogLayout));

inline constexpr QorFieldSpec kQorAtaExtComprCmdLayout[] = {
    {"Control", 0, 1},
    {"Feature", 1, 2},
    {"Count", 3, 2},
    // bytes 5-10: "LBA" (QorAtaCompErrLba)
    {"Dev", 11, 1},
    {"Cmd", 12, 1},
    {"Timestamp", 14, 4},  // milliseconds since power-on
};
static_assert(qorLayoutValid(kQorAtaExtComprCmdLayout) && qorLayoutSize(kQorAtaExtComprCmdLayout) == 18);

inline constexpr QorFieldSpec kQorAtaExtComprErrLayout[] = {
    {"Transport", 0, 1},
    {"Err", 1, 1},
    {"Count", 2, 2},
    // bytes 4-9: "LBA" (QorAtaCompErrLba)
    {"Dev", 10, 1},
    {"Status", 11, 1},
    {"ASC", 12, 1},
    {"Key", 13, 1},
    {"Power Status", 31, 1},
    {"Timestamp", 32, 2},  // power-on hours
};
static_assert(qorLayoutValid(kQorAtaExtComprErrLayout) && qorLayoutSize(kQorAtaExtComprErrLayout) == 34);

// "LBA" of the 48-bit log's command (offset 5) and error (offset 4)
// structures: six bytes in the register-pair order of the log, LBA 7:0,
// 31:24, 15:8, 39:32, 23:16, 47:40; read and written in that order.
class QorAtaCompErrLba : public QorAtaLbaField {
 public:
  QorAtaCompErrLba(unsigned char* structure, unsigned offset);
};

class QorAtaExtComprSmartCmdDs : public QorAtaLogView {
 public:
  QorAtaExtComprSmartCmdDs(QorBuffer& ds, unsigned k);
  QorAtaCompErrLba lba;
};

class QorAtaExtComprSmartErrDs : public QorAtaLogView {
 public:
  explicit QorAtaExtComprSmartErrDs(QorBuffer& ds);
  QorAtaCompErrLba lba;
  QorSubBuffer extendedInfo;  // bytes 14-30, the rest of the extended error information
};

class QorAtaExtComprSmartErrLogDs : public QorSubBuffer {
 public:
  // Data structure n (1-4) at byte 124n - 120 of any buffer that holds it
  // (a log page or a sector of the internal log); code 7 outside.
  QorAtaExtComprSmartErrLogDs(QorBuffer& parent, unsigned n);
  QorAtaExtComprSmartErrLogDs(QorBuffer* parent, unsigned n) : QorAtaExtComprSmartErrLogDs(*parent, n) {}
  // Command structure k, 1-5 (code 7 outside), oldest first.
  QorAtaExtComprSmartCmdDs* getCmdDs(unsigned k) const;

  QorAtaExtComprSmartErrDs errDs;

 private:
  std::vector<std::unique_ptr<QorAtaExtComprSmartCmdDs>> commands_;
};

class QorAtaExtComprSmartErrLogPage : public QorLogBuffer {
 public:
  // 512 zero bytes of page of log 03h, named "Extended Comprehensive SMART
  // Error log page " and the page number in hex.
  explicit QorAtaExtComprSmartErrLogPage(uint16_t page);
  // A copy of source; code 7 below 512 bytes.
  explicit QorAtaExtComprSmartErrLogPage(const QorLogBuffer& source);
  QorAtaExtComprSmartErrLogPage(const QorAtaExtComprSmartErrLogPage& other)
      : QorAtaExtComprSmartErrLogPage(static_cast<const QorLogBuffer&>(other)) {}
  QorAtaExtComprSmartErrLogPage& operator=(const QorAtaExtComprSmartErrLogPage& other);

  uint64_t value(std::string_view name) const;
  // Data structure n, 1-4 (code 7 outside); the page keeps the view.
  QorAtaExtComprSmartErrLogDs* getErrLogDs(unsigned n) const;

 private:
  void buildViews();
  std::vector<std::unique_ptr<QorAtaExtComprSmartErrLogDs>> structures_;
};

// One error entry of a data structure: nothing but a zero status and
// command count when the error's Status is 0 (an unused structure);
// otherwise the error and the filled command structures, the failing
// command first and no gaps.
void qorAtaSmartErrEntry(const QorAtaExtComprSmartErrLogDs& ds, _QorSmartErrEntry& entry);
// The same from a 28-bit data structure (the comprehensive log 02h or the
// summary log 01h, which share its layout); transport is 0 and the LBAs are
// whole 28-bit LBAs, bits 27:24 taken from the Device register.
void qorAtaSmartErrEntry(const QorAtaComprSmartErrLogDs& ds, _QorSmartErrEntry& entry);
// The short form of a data structure: the failing command and the error.
QorGenDev::_extCompErr qorAtaExtCompErr(const QorAtaExtComprSmartErrLogDs& ds);

}  // namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal

QORDEX_API_END
