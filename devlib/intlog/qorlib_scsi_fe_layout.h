// Where the eight sub-logs of the SAS front-end (FE) log lie, and their
// fields, for the two layouts of the maker's families: RQ43RQ44 spreads
// them over two saved images, PN52TKBarlokR keeps them in one.
//
// Offsets of a placement count from the first byte of its image; offsets
// of the fields from the first byte of their sub-log. Each field states its
// own byte order. Some sub-logs overlap (the media scan and environment
// areas lie inside the sense area), as the drive stores them.
#pragma once

#include "devlib/qorlib_layout.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal {

enum class QorSasFeImage : unsigned char { First, Second };

struct QorSasFePlace {
  QorSasFeImage image;
  unsigned offset;
  unsigned length;

  constexpr unsigned end() const { return offset + length; }
};

// Every sub-log begins with a 4-byte category word.
inline constexpr QorFieldSpec kQorSasFeCategory[] = {{"FE log category", 0, 4, kQorLittleEndian}};

// The first 8 bytes of every image: a category word and, over the same
// bytes, the 64-bit signature that tells the family (its name is given
// when the header is read: "Header1" or "Header2").
inline constexpr QorFieldSpec kQorSasFeHeaderCategory[] = {{"FE Header catagory", 0, 4, kQorLittleEndian}};
inline constexpr unsigned kQorSasFeHeaderLength = 64;
inline constexpr QorFieldSpec qorSasFeHeaderSignature(std::string_view name) { return {name, 0, 8, kQorBigEndian}; }

// One entry of the sense history: 112 bytes, of which 8-55 are the saved
// sense bytes (fixed format) and 56-63 the LBA of the error.
inline constexpr unsigned kQorSasFeSenseEntryLength = 112;
inline constexpr unsigned kQorSasFeSenseEntriesLength = 240 * kQorSasFeSenseEntryLength;
inline constexpr unsigned kQorSasFeSenseEntriesRead = 210;
inline constexpr unsigned kQorSasFeSenseDumpOffset = 8;
inline constexpr unsigned kQorSasFeSenseDumpLength = 48;
inline constexpr QorFieldSpec kQorSasFeSenseEntry[] = {
    {"Sense Key", 10, 1, qorBits(0, 3)},
    {"ASC", 20, 1},
    {"ASCQ", 21, 1},
    {"Error LBA", 56, 8, kQorLittleEndian},
};
static_assert(qorLayoutValid(kQorSasFeSenseEntry) && qorLayoutSize(kQorSasFeSenseEntry) <= kQorSasFeSenseEntryLength);

// Background media scan: 2048 records of 24 bytes in an inner area.
inline constexpr unsigned kQorSasFeBmsRecordLength = 24;
inline constexpr unsigned kQorSasFeBmsRecords = 2048;
inline constexpr unsigned kQorSasFeBmsAreaLength = kQorSasFeBmsRecords * kQorSasFeBmsRecordLength;

// Self-test: 20 results of 20 bytes from byte 8 of the sub-log; the result
// is bits 0-3 of byte 4 of each.
inline constexpr unsigned kQorSasFeSelfTestFirst = 8;
inline constexpr unsigned kQorSasFeSelfTestRecordLength = 20;
inline constexpr unsigned kQorSasFeSelfTestRecords = 20;
inline constexpr QorFieldSpec kQorSasFeSelfTestResult = {"DST Result", 4, 1, qorBits(0, 3)};

// Factory text: comma-separated fields from byte 4; the sixth is the model.
inline constexpr unsigned kQorSasFeFactoryLength = 511;
inline constexpr unsigned kQorSasFeFactoryTextOffset = 4;
inline constexpr QorFieldSpec kQorSasFeFactoryFields[] = {{"Model Name", 0, 1, kQorBigEndian}};

struct QorSasFeLayout {
  const char* name;
  QorSasFePlace driveInfo, sense, bms, selfTest, smartTrip, gList, environment, factory;
  QorLayout driveInfoFields;   // "Serial Number", "F/W Revision"
  QorLayout senseFields;       // "PoT", seconds
  unsigned senseEntries;       // first byte of the 240 entries
  unsigned bmsArea;            // first byte of the media scan records
  unsigned bmsAsc;             // ASC within a record; ASCQ follows it
  QorLayout smartTripFields;   // "Asc", "Ascq"
  QorLayout gListFields;       // "Grown defect count"
  QorLayout environmentFields; // six bytes, in byte order
};

inline constexpr QorFieldSpec kQorSasFeDriveInfoRQ43RQ44[] = {
    {"Serial Number", 8, 12, kQorAscii},
    {"F/W Revision", 4, 4, kQorAscii},
};
inline constexpr QorFieldSpec kQorSasFeDriveInfoPN52TKBarlokR[] = {
    {"Serial Number", 4, 12, kQorAscii},
    {"F/W Revision", 16, 4, kQorAscii},
};
inline constexpr QorFieldSpec kQorSasFeSenseRQ43RQ44[] = {{"PoT", 137224, 4, kQorLittleEndian}};
inline constexpr QorFieldSpec kQorSasFeSensePN52TKBarlokR[] = {{"PoT", 48, 4, kQorLittleEndian}};
inline constexpr QorFieldSpec kQorSasFeSmartTripRQ43RQ44[] = {{"Asc", 8, 1}, {"Ascq", 9, 1}};
inline constexpr QorFieldSpec kQorSasFeSmartTripPN52TKBarlokR[] = {{"Asc", 12, 1}, {"Ascq", 13, 1}};
inline constexpr QorFieldSpec kQorSasFeGListRQ43RQ44[] = {{"Grown defect count", 12, 4, kQorBigEndian}};
inline constexpr QorFieldSpec kQorSasFeGListPN52TKBarlokR[] = {{"Grown defect count", 8, 4, kQorBigEndian}};
inline constexpr QorFieldSpec kQorSasFeEnvironmentRQ43RQ44[] = {
    {"HighestVolt1", 8, 1},  {"LowestVolt1", 9, 1},   {"HighestVolt2", 10, 1},
    {"LowestVolt2", 11, 1},  {"HighestTemp1", 12, 1}, {"LowestTemp2", 13, 1},
};
inline constexpr QorFieldSpec kQorSasFeEnvironmentPN52TKBarlokR[] = {
    {"HighestVolt1", 2292, 1}, {"LowestVolt1", 2293, 1},  {"HighestVolt2", 2294, 1},
    {"LowestVolt2", 2295, 1},  {"HighestTemp1", 2296, 1}, {"LowestTemp2", 2297, 1},
};

inline constexpr QorSasFeLayout kQorSasFeLayoutRQ43RQ44 = {
    "RQ43RQ44",
    {QorSasFeImage::Second, 4, 31},
    {QorSasFeImage::First, 8, 0xC0000},
    {QorSasFeImage::First, 0x34008, 0x4FFFF},
    {QorSasFeImage::First, 0xC0458, 415},
    {QorSasFeImage::First, 0xCC8B8, 31},
    {QorSasFeImage::Second, 0x24AEA8, 0x137FF},
    {QorSasFeImage::First, 0x21A00, 0xD000},
    {QorSasFeImage::Second, 164, kQorSasFeFactoryLength},
    kQorSasFeDriveInfoRQ43RQ44,
    kQorSasFeSenseRQ43RQ44,
    0x10C10,
    0x1000,
    5,
    kQorSasFeSmartTripRQ43RQ44,
    kQorSasFeGListRQ43RQ44,
    kQorSasFeEnvironmentRQ43RQ44,
};

inline constexpr QorSasFeLayout kQorSasFeLayoutPN52TKBarlokR = {
    "PN52TKBarlokR",
    {QorSasFeImage::First, 4, 31},
    {QorSasFeImage::First, 0x1E8470, 0x4FFFF},
    {QorSasFeImage::First, 0x1E8470, 0x4FFFF},
    {QorSasFeImage::First, 0x2394D0, 415},
    {QorSasFeImage::First, 0x245930, 31},
    {QorSasFeImage::First, 0x1D4C70, 0x137FF},
    {QorSasFeImage::First, 0x1F3474, 0xD000},
    {QorSasFeImage::First, 0x238A70, kQorSasFeFactoryLength},
    kQorSasFeDriveInfoPN52TKBarlokR,
    kQorSasFeSensePN52TKBarlokR,
    0x80C,
    0x2E244,
    6,
    kQorSasFeSmartTripPN52TKBarlokR,
    kQorSasFeGListPN52TKBarlokR,
    kQorSasFeEnvironmentPN52TKBarlokR,
};

// Every field and inner area inside its sub-log.
constexpr bool qorSasFeLayoutValid(const QorSasFeLayout& l) {
  return qorLayoutSize(l.driveInfoFields) <= l.driveInfo.length && qorLayoutSize(l.senseFields) <= l.sense.length &&
         l.senseEntries + kQorSasFeSenseEntriesLength <= l.sense.length &&
         l.bmsArea + kQorSasFeBmsAreaLength <= l.bms.length && l.bmsAsc + 2 <= kQorSasFeBmsRecordLength &&
         kQorSasFeSelfTestFirst + kQorSasFeSelfTestRecords * kQorSasFeSelfTestRecordLength <= l.selfTest.length &&
         qorLayoutSize(l.smartTripFields) <= l.smartTrip.length && qorLayoutSize(l.gListFields) <= l.gList.length &&
         qorLayoutSize(l.environmentFields) <= l.environment.length && l.factory.length == kQorSasFeFactoryLength;
}
static_assert(qorSasFeLayoutValid(kQorSasFeLayoutRQ43RQ44) && qorSasFeLayoutValid(kQorSasFeLayoutPN52TKBarlokR));

}  // namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal

QORDEX_API_END
