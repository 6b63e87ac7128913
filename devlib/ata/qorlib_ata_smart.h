// The SMART sectors: SMART READ DATA (QorAtaSmartData) and the 30-entry
// attribute table that both SMART READ DATA and SMART READ THRESHOLDS carry
// in bytes 0-361 (QorAtaSmartAttrBuf). Pure views; they send nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <sstream>
#include <string_view>
#include <vector>

#include "devlib/qorlib_dataitem.h"
#include "devlib/qorlib_fixedrec.h"
#include "devlib/qorlib_layout.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal {

inline constexpr unsigned kQorAtaSmartLength = 512;
inline constexpr unsigned kQorAtaSmartAttrCount = 30;
inline constexpr unsigned kQorAtaSmartAttrTableLength = 362;

// The sector's own fields, in listing order; the two capability fields are
// listed through their bits below.
inline constexpr QorFieldSpec kQorAtaSmartDataLayout[] = {
    {"Off-line data collection status", 362, 1},
    {"Self-test execution status byte", 363, 1},
    {"Vendor specific(Word364)", 364, 2},
    {"Vendor specific(Byte366)", 366, 1},
    {"Off-line data collection capability", 367, 1},
    {"SMART capability", 368, 2},
    {"Device error logging supported", 370, 1, qorBit(0)},
    {"Vendor specific(Byte371)", 371, 1},
    {"Short self-test routine recommended polling time", 372, 1},
    {"Extended self-test routine recommended polling time(Byte)", 373, 1},  // FFh: see the word
    {"Conveyance self-test routine recommended polling time", 374, 1},
    {"Extended self-test routine recommended polling time(Word)", 375, 2},
};
static_assert(qorLayoutValid(kQorAtaSmartDataLayout));

// The bits of "Off-line data collection capability" (byte 367), listed in
// this order.
inline constexpr QorFieldSpec kQorAtaSmartOfflineCapBits[] = {
    {"Selective self-test implemented", 367, 1, qorBit(6)},
    {"Conveyance self-test implemented", 367, 1, qorBit(5)},
    {"Self-test implemented", 367, 1, qorBit(4)},
    {"Off-line read scanning implemented", 367, 1, qorBit(3)},
    {"Abort/restart off-line by host", 367, 1, qorBit(2)},
    {"Vendor specific", 367, 1, qorBit(1)},
    {"Execute off-line immediate implemented", 367, 1, qorBit(0)},
};
static_assert(qorLayoutValid(kQorAtaSmartOfflineCapBits));

// The bits of "SMART capability" (bytes 368-369).
inline constexpr QorFieldSpec kQorAtaSmartCapBits[] = {
    {"Smart Save support of Power-off", 368, 2, qorBit(0)},
    {"SMART enable/disable attribute autosave command supported", 368, 2, qorBit(1)},
};
static_assert(qorLayoutValid(kQorAtaSmartCapBits));

// One 12-byte entry of the attribute table (entry n at byte 12n - 10).
inline constexpr QorFieldSpec kQorAtaSmartAttrLayout[] = {
    {"Attribute ID", 0, 1},
    {"SMART attribute flags", 1, 2},
    {"Value", 3, 1},
    {"Worst Value", 4, 1},
    {"Raw Value", 5, 6},  // all 48 bits
    {"Reserved", 11, 1},
};
static_assert(qorLayoutValid(kQorAtaSmartAttrLayout) && qorLayoutSize(kQorAtaSmartAttrLayout) == 12);

inline constexpr QorFieldSpec kQorAtaSmartAttrFlagBits[] = {
    {"Pre-failure Warranty", 1, 2, qorBit(0)},
    {"Online Collection", 1, 2, qorBit(1)},
    {"Performance Attribute type", 1, 2, qorBit(2)},
    {"Error Rate Attribute type", 1, 2, qorBit(3)},
    {"Event Count Attribute type", 1, 2, qorBit(4)},
    {"Self-Preserving Attribute type", 1, 2, qorBit(5)},
};
static_assert(qorLayoutValid(kQorAtaSmartAttrFlagBits));

// One 12-byte entry of the threshold table.
inline constexpr QorFieldSpec kQorAtaSmartThreshLayout[] = {
    {"Attribute ID", 0, 1},
    {"Value", 1, 1},  // the threshold
    {"Reserved", 2, 8},
    {"Reserved(Byte10)", 10, 2},
};
static_assert(qorLayoutValid(kQorAtaSmartThreshLayout) && qorLayoutSize(kQorAtaSmartThreshLayout) == 12);

class QorAtaSmartData : public QorFixedRecordBuffer {
 public:
  // 512 zero bytes, little-endian.
  QorAtaSmartData();
  // A copy of source; code 6 for an empty source, code 7 below 512 bytes.
  explicit QorAtaSmartData(const QorBuffer& source);

  uint64_t value(std::string_view name) const;
  // "Vendor specific buffer (Byte 0:361) hex-dump", the 19 value lines, then
  // "Vendor specific buffer (Byte 386:510) hex-dump".
  void print(void* out) override;
  // "SMART data Hex-Dump" and the dump of all 512 bytes; the stream is
  // emptied first.
  void hexDump(std::stringstream& out) override;
  void hexDump(void* out) override;
  // The 19 values as items: ":name" for the sector's fields, "field:bit" for
  // the capability bits.
  void fillItems(QorDevGenData<_QorDataItem>& out) const;

  QorSubBuffer vendorHead;  // bytes 0-361
  QorSubBuffer vendorTail;  // bytes 386-510

 private:
  std::vector<_QorDataItem> listing() const;
};

// Entry n (1-30) of an attribute table laid over a SMART READ DATA sector.
class QorAtaSmartAttr : public QorSubBuffer {
 public:
  QorAtaSmartAttr(QorBuffer& parent, unsigned n);
  uint64_t value(std::string_view name) const;
  bool flag(std::string_view name) const;
};

// Entry n (1-30) of a threshold table laid over a SMART READ THRESHOLDS sector.
class QorAtaSmartAttrThresh : public QorSubBuffer {
 public:
  QorAtaSmartAttrThresh(QorBuffer& parent, unsigned n);
  uint64_t value(std::string_view name) const;
};

// The 30 entries of bytes 0-361, as attributes and as thresholds.
class QorAtaSmartAttrBuf : public QorSubBuffer {
 public:
  explicit QorAtaSmartAttrBuf(QorBuffer& parent);
  explicit QorAtaSmartAttrBuf(QorBuffer* parent) : QorAtaSmartAttrBuf(*parent) {}

  // Entry n, 1-30; code 7 outside. The table keeps the entry.
  QorAtaSmartAttr* getAttribute(unsigned n) const;
  QorAtaSmartAttrThresh* getThreshold(unsigned n) const;

 private:
  std::vector<std::unique_ptr<QorAtaSmartAttr>> attributes_;
  std::vector<std::unique_ptr<QorAtaSmartAttrThresh>> thresholds_;
};

}  // namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal

namespace DezozuDevlib::DezozuDevlibSata {

// The part of an attribute's 48-bit raw value that holds its value: drives
// pack more into the raw bytes of some attributes (the lowest and highest
// temperature beside the current one in 190 and 194, a sub-hour count above
// the power-on hours of 9), so those are read on the bytes of the value
// alone; every other raw value is read whole.
uint64_t qorlib_ata_attr_raw_value(uint8_t id, uint64_t raw);

}  // namespace DezozuDevlib::DezozuDevlibSata

QORDEX_API_END
