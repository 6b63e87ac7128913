// SCT sectors: the command ("key") sectors the host writes to log E0h to
// start an SCT action, the SCT status the drive answers there, and the
// temperature history an SCT Data Table read returns through log E1h.
//
// Every sector is 512 bytes, little-endian unless a field says otherwise,
// and declared once as a table of named fields. Each class has a default
// constructor (its own zeroed sector) and one that copies a sector read
// elsewhere; print writes one "%-25s: %lx [%lu]" line per field in table
// order.
#pragma once

#include <cstdint>
#include <string_view>

#include "devlib/qorlib_buffer.h"
#include "devlib/qorlib_dataitem.h"
#include "devlib/qorlib_layout.h"
#include "devlib/qorlib_logbuffer.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal {

inline constexpr unsigned kQorAtaSctSectorLength = 512;
inline constexpr uint8_t kQorAtaSctStatusLog = 0xE0;  // command and status
inline constexpr uint8_t kQorAtaSctDataLog = 0xE1;    // data transfer

// Action codes the system writes.
inline constexpr uint16_t kQorAtaSctFeatureControl = 0x0004;
inline constexpr uint16_t kQorAtaSctDataTable = 0x0005;
inline constexpr uint16_t kQorAtaSctMediaCacheFlush = 0xC010;
inline constexpr uint16_t kQorAtaSctMediaCacheUsage = 0xC011;
inline constexpr uint16_t kQorAtaSctMediaCacheInit = 0xC012;
inline constexpr uint16_t kQorAtaSctCommandSequence = 0xC210;
inline constexpr uint16_t kQorAtaSctFirDump = 0xC600;
// The extended status of an action the drive does not know.
inline constexpr uint16_t kQorAtaSctUnsupportedAction = 0x0010;

// SCT Feature Control: function 1 sets a feature's state, 2 returns it.
inline constexpr QorFieldSpec kQorAtaSctFtrCtlLayout[] = {
    {"Action Code", 0, 2},
    {"Function Code", 2, 2},
    {"Feature Code", 4, 2},
    {"State", 6, 2},
    {"Option Flag", 8, 2},
};
static_assert(qorLayoutValid(kQorAtaSctFtrCtlLayout) && qorLayoutSize(kQorAtaSctFtrCtlLayout) == 10);

// SCT Data Table: function 1 reads the table named by its id.
inline constexpr QorFieldSpec kQorAtaSctDataTableLayout[] = {
    {"Action Code", 0, 2},
    {"Function Code", 2, 2},
    {"Table Id", 4, 2},
};
static_assert(qorLayoutValid(kQorAtaSctDataTableLayout));

// The maker's command sequence log transfer.
inline constexpr QorFieldSpec kQorAtaSctCmdSeqLayout[] = {
    {"Action Code", 0, 2},
    {"Function Code", 2, 2},
    {"Start Address", 4, 4},
    {"Block Count", 8, 4},
};
static_assert(qorLayoutValid(kQorAtaSctCmdSeqLayout));

// The head of the command sequence log: a 4-character tag, the data
// revision and the log's length.
inline constexpr QorFieldSpec kQorAtaSctCmdSeqLenLayout[] = {
    {"Header", 0, 4, kQorAscii},
    {"Data Revision Major", 4, 1},
    {"Data Revision Minor", 5, 1},
    {"Data Length", 8, 4},
};
static_assert(qorLayoutValid(kQorAtaSctCmdSeqLenLayout));

// The maker's FIR dump transfer: the keyword and the address are stored
// big-endian, unlike the rest of the sector.
inline constexpr QorFieldSpec kQorAtaSctFirDumpLayout[] = {
    {"Action Code", 0, 2},
    {"Function Code", 2, 2},
    {"Keyword", 4, 4, kQorBigEndian},
    {"Cylinder", 16, 3, kQorBigEndian},
    {"Head", 19, 1},
    {"Sector", 20, 2, kQorBigEndian},
    {"Offset", 24, 2, kQorBigEndian},
};
static_assert(qorLayoutValid(kQorAtaSctFirDumpLayout));

// The SCT status sector read from log E0h: the state of the last SCT
// action; bytes 480-511 are the vendor's.
inline constexpr QorFieldSpec kQorAtaSctStatusLayout[] = {
    {"Format Version", 0, 2},
    {"SCT Version", 2, 2},
    {"Status Flags", 6, 4},
    {"Device State", 10, 1},
    {"Extended Status Code", 14, 2},
    {"Action Code", 16, 2},
    {"Function Code", 18, 2},
    {"LBA", 40, 8},
    {"Current Temp", 200, 1},
    {"Min Temp", 201, 1},
    {"Max Temp", 202, 1},
    {"Life Min Temp", 203, 1},
    {"Life Max Temp", 204, 1},
    {"Over Limit Count", 206, 4},
    {"Under Limit Count", 210, 4},
};
static_assert(qorLayoutValid(kQorAtaSctStatusLayout) && qorLayoutSize(kQorAtaSctStatusLayout) == 214);
inline constexpr unsigned kQorAtaSctVendorOffset = 480;
inline constexpr unsigned kQorAtaSctVendorLength = 32;

// The HDA temperature history (SCT Data Table 2): a fixed head, then one
// signed byte per entry (degrees Celsius; 80h marks an invalid entry).
inline constexpr QorFieldSpec kQorAtaSctTempLayout[] = {
    {"Format Version", 0, 2},
    {"Sampling Period", 2, 2},
    {"Interval", 4, 2},
    {"Max Operating Temperature", 6, 1},
    {"Max Temperature Limit", 7, 1},
    {"Min Operating Temperature", 8, 1},
    {"Min Temperature Limit", 9, 1},
    {"Number of entries", 30, 2},
    {"Latest Temperature Index", 32, 2},
};
static_assert(qorLayoutValid(kQorAtaSctTempLayout));
inline constexpr unsigned kQorAtaSctTempTableOffset = 34;
inline constexpr unsigned kQorAtaSctTempTableLength = 478;
inline constexpr uint8_t kQorAtaSctInvalidTemp = 0x80;

// One SCT sector over its layout. Copies throw the status word of the
// buffer core (code 7 for a source shorter than the sector).
class QorAtaSctSector : public QorBuffer {
 public:
  explicit QorAtaSctSector(QorLayout layout);
  QorAtaSctSector(QorLayout layout, const QorBuffer& source);

  QorLayout layout() const { return layout_; }
  uint64_t value(std::string_view name) const;
  void setValue(std::string_view name, uint64_t value);
  void print(void* file) override;

 protected:
  QorBufRecord record() const;

 private:
  QorLayout layout_;
};

// A SCT Feature Control command sector.
class QorAtaSctFtrCtlCmdBuf : public QorAtaSctSector {
 public:
  static constexpr uint16_t kSetState = 1;
  static constexpr uint16_t kReturnState = 2;

  QorAtaSctFtrCtlCmdBuf();
  explicit QorAtaSctFtrCtlCmdBuf(const QorBuffer& source);
  // Action code 4 with a function, feature code and state.
  QorAtaSctFtrCtlCmdBuf(uint16_t function, uint16_t featureCode, uint16_t state);
};

class QorAtaSctDataTableCmdBuf : public QorAtaSctSector {
 public:
  static constexpr uint16_t kReadTable = 1;
  static constexpr uint16_t kTemperatureHistory = 2;

  QorAtaSctDataTableCmdBuf();
  explicit QorAtaSctDataTableCmdBuf(const QorBuffer& source);
};

class QorAtaSctCmdSeqBuf : public QorAtaSctSector {
 public:
  QorAtaSctCmdSeqBuf();
  explicit QorAtaSctCmdSeqBuf(const QorBuffer& source);
};

class QorAtaSctFirDumpCmdBuf : public QorAtaSctSector {
 public:
  QorAtaSctFirDumpCmdBuf();
  explicit QorAtaSctFirDumpCmdBuf(const QorBuffer& source);
};

// Its print labels the revision lines "Data Major Revision" and "Data Minor
// Revision" and the tag "Header".
class QorAtaSctCmdSeqLenRespBuf : public QorAtaSctSector {
 public:
  QorAtaSctCmdSeqLenRespBuf();
  explicit QorAtaSctCmdSeqLenRespBuf(const QorBuffer& source);
  std::string header() const;
  void print(void* file) override;
};

// The SCT status sector (log E0h, page 0, "SCT Status Response").
class QorAtaSctStatus : public QorLogBuffer {
 public:
  QorAtaSctStatus();
  explicit QorAtaSctStatus(const QorLogBuffer& source);

  uint64_t value(std::string_view name) const;
  // Whether the drive reports action as one it does not have.
  bool rejected(uint16_t action) const;
  // The vendor's 32 bytes at the end of the sector.
  QorSubBuffer vendorSpecific();
  // The fields, then "SCT Vendor specific data:" and a hex dump of the
  // vendor's bytes.
  void print(void* file) override;
};

// The temperature history.
class QorAtaSctTempRespBuf : public QorAtaSctSector {
 public:
  QorAtaSctTempRespBuf();
  explicit QorAtaSctTempRespBuf(const QorBuffer& source);

  // Table entry index (0-477) as it is stored; the low byte is a signed
  // temperature. Throws code 7 from index 478 on.
  uint64_t getTemperature(uint16_t index) const;
  // Text items: the head, the mean, spread (population standard deviation),
  // minimum and maximum of the valid entries, the latest index, then one
  // item per entry in table order. A count past the table stops with code 7
  // after the head's items.
  virtual void fillItems(QorDevGenData<_QorDataItem>& out) const;
  // The sector is printed through its items, not here.
  void print(void*) override {}
};

}  // namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal

QORDEX_API_END
