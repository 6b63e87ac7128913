// QorSataDev's SMART slots: attributes and thresholds with their names, the
// SMART data items, the trip status and test, and the life counters with
// the age from the serial number's date code.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <memory>

#include "devlib/ata/qorlib_ata_resp.h"
#include "devlib/ata/qorlib_ata_smart.h"
#include "devlib/ata/qorlib_sata_dev.h"
#include "devlib/qorlib_layout.h"
#include "devlib/scsi/qorlib_scsi_log_layout.h"
#include "osl/osl_text.h"
#include "osl/osl_log.h"
#include "osl/osl_time.h"
#include "querylib/osl_util_ioctl.h"

// Answers a SATA drive's SMART queries, either with ATA SMART commands or, for the trip state on a
// translating SCSI or SAS attachment, from a SCSI log page; usesSatRoute() picks between the two.
// The attribute and threshold readers fetch one sector and turn its numbered entries into named
// items, and the life counters are picked out of that same attribute list. On the ATA route the
// trip answer arrives in the shared senseBuffer, so it has to be read before another command is
// sent. Raw buffers stay in a unique_ptr until they are released to the caller's holder, which
// keeps them beside the decoded items.
#define QOR_STATUS_UNIT "qorlib_sata"

namespace DezozuDevlib::DezozuDevlibSata {

using DezozuDevlibSataInternal::kQorAtaSmartAttrCount;
using DezozuDevlibSataInternal::kQorAtaSmartLength;
using DezozuDevlibSataInternal::QorAtaSmartAttrBuf;
using DezozuDevlibSataInternal::QorAtaSmartData;
using DezozuDevlibSataInternal::QorAtaRespBuf;

namespace {

// Returned by checkSmartStatus for a drive that answered properly but reports a trip, so callers
// must tell it apart from a failed command. readSmartTripStatus reports the same finding through
// tripFailure and returns 0.
constexpr unsigned short kSmartTrip = 181;

// SMART RETURN STATUS answers in LBA 23:8: C24Fh when all is well, 2CF4h
// when a threshold is exceeded. Any other value is no answer.
constexpr uint16_t kTripValue = 0x2CF4;
constexpr uint16_t kNoTripValue = 0xC24F;

// Item ids of the trip items.
constexpr int kIdTripFailure = 0x2F000000;
// Added on the ATA register route; the log page route adds the ASC and ASCQ items below instead.
// The trip failure item comes from both.
constexpr int kIdTripStatus = 0x2F000100;
constexpr int kIdTripAsc = 0x2F000400;
constexpr int kIdTripAscq = 0x2F000500;

// The Informational Exceptions log page (2Fh) as a translating bridge
// returns it: the header, then parameter 0000h with the IE ASC and ASCQ.
using DezozuDevlibScsi::DezozuDevlibScsiInternal::kQorScsiInformationalExceptions;
constexpr uint8_t kInformationalExceptionsPage =
    DezozuDevlibScsi::DezozuDevlibScsiInternal::kQorScsiInformationalExceptionsPage;
constexpr unsigned kLogSenseLength = 512;
constexpr unsigned kLogPageHeaderLength = DezozuDevlibScsi::DezozuDevlibScsiInternal::kQorScsiLogPageHeaderLength;
constexpr unsigned kIeParameterEnd = 8;  // a page length below this holds no ASC/ASCQ
constexpr unsigned kIeCodesLength = 2;   // ASC and ASCQ
constexpr unsigned short kSmartStatusUnknown = 199;

// Whether the page holds the IE parameter (0000h with its ASC and ASCQ). A
// translator that returns the page without it (page length 0 or 4) has said
// nothing of the drive's health: the status is unknown, never a pass.
bool holdsIeParameter(const QorBufRecord& record) {
  // A zero parameter code proves little by itself, since zero bytes also read as 0000h; the two
  // length tests are what show that the codes are there. A page length of 4 already fails the
  // first one.
  return record.value("Page Length") >= kIeParameterEnd && record.value("Parameter Code") == 0 &&
         record.value("Parameter Length") >= kIeCodesLength;
}

// The priority is an argument because this free function cannot ask quiet() itself. The status is
// nonzero, so a caller that returns it never reports a pass.
qor_status_t smartStatusUnknown(int priority) {
  osl_util_log_at(priority, "Informational Exceptions log page without its IE parameter: SMART status unknown\n");
  return QOR_LIB_STATUS(kSmartStatusUnknown);
}

// The completion bytes handed on with the trip items: the 14-byte ATA Status
// Return descriptor, or the first 16 bytes of the other forms.
constexpr unsigned kTripBufferLength = 16;
constexpr unsigned kStatusDescriptorLength = 14;
constexpr unsigned short kSmartCommandFailed = 39;

// How one SMART data attribute becomes items.
enum class Decode { Normalized, Raw32, Raw48, RawByte, HundredLess, TwoHundredLess, ThreeWords };
// A ThreeWords row must fill all three names, because the decoder reads each of them. The other
// kinds use names[0], and the rest stay null.
struct SmartDataRow {
  uint8_t id;
  Decode decode;
  const char* names[3];
};
// Adding an attribute takes one row here and, if its encoding is new, a Decode case in
// decodeSmartData. The order of rows does not matter while ids are unique: items follow the order
// of the drive's entries.
constexpr SmartDataRow kSmartDataRows[] = {
    {1, Decode::Normalized, {"Raw Read Error Rate"}},
    {9, Decode::Raw32, {"Power on Hours"}},
    {12, Decode::Raw48, {"Drive Power Cycle Count"}},
    {167, Decode::RawByte, {"SSD Protect Mode"}},
    {168, Decode::Raw48, {"SATA PHY Error Count"}},
    {169, Decode::HundredLess, {"Total Bad Block Count"}},
    {173, Decode::TwoHundredLess, {"Erase Count(User Data)"}},
    {174, Decode::TwoHundredLess, {"Erase Count(System Data)"}},
    {192, Decode::Raw48, {"Unexpected Power Loss Count"}},
    {194,
     Decode::ThreeWords,
     {"Current Temperature(in Celsius)", "Minimum Temperature(in Celsius)", "Maximum Temperature(in Celsius)"}},
    {232, Decode::ThreeWords, {"Number of Capacitor Error", "Detection of PLP failure", "Operation Mode"}},
    {241, Decode::Raw48, {"Host Writes"}},
    {242, Decode::Raw48, {"Host Reads"}},
    {243, Decode::Raw48, {"Refresh Count"}},
};

// The life counters of slot 88 by attribute id. The temperature is the
// current one, in the low word of the raw value; the counters keep every
// raw bit.
constexpr uint8_t kIdPowerOnHours = 9;
constexpr uint8_t kIdTemperature = 194;
constexpr uint8_t kIdPowerCycles = 12;
constexpr uint8_t kIdLoadCycles = 193;
// The raw value is 48 bits wide, so this mask keeps the counter whole.
constexpr uint64_t kRawBits = 0xFFFFFFFFFFFFull;

// The second word's item has bit 8 of the id set, the third's bit 9.
constexpr int kWordIdBits[] = {0, 0x100, 0x200};

// Id ABh becomes "Unknown_AB" and id 0 becomes "Unknown_0". The longest result takes 11 bytes with
// its terminator, within the 16 given.
std::string unknownName(uint8_t id) {
  char text[16];
  std::snprintf(text, sizeof text, "Unknown_%X", unsigned(id));
  return text;
}

// An id that the parser's names lack still gets a printable name, so callers need no test of their
// own.
std::string nameOf(const std::map<unsigned char, std::string>& names, uint8_t id) {
  auto it = names.find(id);
  return it != names.end() ? it->second : unknownName(id);
}

}  // namespace

// A SAS or SCSI transport is enough whatever the bus type is, while a RAID member counts only if
// its bus is SAS or SCSI too. A RAID device on a CSMI bus therefore gives false.
bool QorSataDev::onTranslationRoute() const {
  bool scsiBus = busType == OSL_BUS_SAS || busType == OSL_BUS_SCSI;
  bool scsiAttach = transportType == OSL_BUS_SAS || transportType == OSL_BUS_SCSI;
  return scsiAttach || (transportType == OSL_BUS_RAID_DEV && scsiBus);
}

// USB is ruled out even where the transport reads as SCSI, so the trip state of a USB drive comes
// from SMART RETURN STATUS and not from the log page.
bool QorSataDev::usesSatRoute() const { return busType != OSL_BUS_USB && onTranslationRoute(); }

// The names are loaded first, so a parser failure returns before the SMART sector is requested.
// The sector holds an answer only when the result is 0.
qor_status_t QorSataDev::readSmartTable(std::map<unsigned char, std::string>& names, const std::string& parserPath,
                                        bool thresholds, QorBuffer& sector) {
  if (qor_status_t status = loadSmartParser(this, names, parserPath)) return status;
  return thresholds ? ataCmdSet.smartReadThresholds(sector, timeout, quiet())
                    : ataCmdSet.smartReadData(sector, timeout, quiet());
}

// Adds one item for every entry of the table, unused ones included: an entry with id 0 is not
// skipped and takes whatever name nameOf finds. Callers that want only real attributes must filter
// by id.
qor_status_t QorSataDev::getSmartAttributes(QorDevGenData<_QorSmartAttr>& out, std::string parserPath) {
  return guarded([&]() -> qor_status_t {
    std::map<unsigned char, std::string> names;
    auto sector = std::make_unique<QorAtaSmartData>();
    if (qor_status_t status = readSmartTable(names, parserPath, false, *sector)) return status;
    QorAtaSmartAttrBuf table(*sector);
    // Entries are numbered from 1, so the last index is the count itself.
    for (unsigned n = 1; n <= kQorAtaSmartAttrCount; ++n) {
      const auto* entry = table.getAttribute(n);
      auto id = uint8_t(entry->value("Attribute ID"));
      out.addItem(_QorSmartAttr(id, nameOf(names, id), uint16_t(entry->value("SMART attribute flags")),
                                uint8_t(entry->value("Value")), uint8_t(entry->value("Worst Value")),
                                entry->value("Raw Value")));
    }
    // Ownership passes to the holder only here, after the items are built; on an earlier return
    // the unique_ptr frees the sector and the holder gets no buffer.
    out.addBuffer(sector.release());
    return 0;
  });
}

// Works as getSmartAttributes does, but on the threshold sector, where an entry's "Value" is the
// limit and not the current reading. The two lists are matched by attribute id.
qor_status_t QorSataDev::getSmartThresholds(QorDevGenData<_QorSmartAttrThreshold>& out, std::string parserPath) {
  return guarded([&]() -> qor_status_t {
    std::map<unsigned char, std::string> names;
    auto sector = std::make_unique<QorAtaSmartData>();
    if (qor_status_t status = readSmartTable(names, parserPath, true, *sector)) return status;
    QorAtaSmartAttrBuf table(*sector);
    for (unsigned n = 1; n <= kQorAtaSmartAttrCount; ++n) {
      const auto* entry = table.getThreshold(n);
      auto id = uint8_t(entry->value("Attribute ID"));
      out.addItem(_QorSmartAttrThreshold(id, nameOf(names, id), uint8_t(entry->value("Value"))));
    }
    out.addBuffer(sector.release());
    return 0;
  });
}

// With one flag set, only that part is read. With both set, or with neither, the data come first
// and the trip status follows, provided the data read succeeded. tripFailure is left untouched
// when the trip part is not reached or fails, so the caller should set it beforehand.
qor_status_t QorSataDev::getSmartInfo(QorDevGenData<_QorDataItem>& out, bool readData, bool readTrip,
                                      bool& tripFailure) {
  if (!readData && readTrip) return readSmartTripStatus(out, tripFailure);
  qor_status_t status = guarded([&]() -> qor_status_t {
    auto sector = std::make_unique<QorLogBuffer>(kQorAtaSmartLength, QOR_LITTLE_ENDIAN, 0, 0, "");
    sector->setIdentification(0, 0, "SMART Data");
    if (qor_status_t failed = ataCmdSet.smartReadData(*sector, timeout, quiet())) return failed;
    out.flag = 1;
    // The plain pointer remains for decoding after release() has emptied the unique_ptr. The
    // sector joins the holder before it is decoded, so the raw bytes reach the caller even if
    // decoding stops early.
    QorLogBuffer* kept = sector.release();
    out.addBuffer(kept);
    decodeSmartData(*kept, out);
    return 0;
  });
  if (status != 0 || (readData && !readTrip)) return status;
  return readSmartTripStatus(out, tripFailure);
}

void QorSataDev::decodeSmartData(QorBuffer& sector, QorDevGenData<_QorDataItem>& out) {
  // Every one of the 30 entries is decoded: a drive may keep an attribute
  // in any of them.
  QorAtaSmartAttrBuf table(sector);
  for (unsigned n = 1; n <= kQorAtaSmartAttrCount; ++n) {
    const auto* entry = table.getAttribute(n);
    auto id = uint8_t(entry->value("Attribute ID"));
    uint64_t value = entry->value("Value");
    uint64_t raw = entry->value("Raw Value");
    // An id without a row adds nothing, which also drops unused entries, as no row has id 0.
    for (const SmartDataRow& row : kSmartDataRows) {
      if (row.id != id) continue;
      switch (row.decode) {
        case Decode::Normalized: out.addItem(_QorDataItem(row.names[0], value, id)); break;
        case Decode::Raw32: out.addItem(_QorDataItem(row.names[0], qorlib_ata_attr_raw_value(id, raw), id)); break;
        case Decode::Raw48: out.addItem(_QorDataItem(row.names[0], raw, id)); break;
        case Decode::RawByte: out.addItem(_QorDataItem(row.names[0], raw & 0xFF, id)); break;
        // The normalized value counts down from 100 here and from 200 in the next case, and the
        // item shows how far it has come: a Value of 97 gives 3, and in the next case 195 gives 5.
        case Decode::HundredLess: out.addItem(_QorDataItem(row.names[0], uint64_t(100) - value, id)); break;
        case Decode::TwoHundredLess: out.addItem(_QorDataItem(row.names[0], uint64_t(200) - value, id)); break;
        case Decode::ThreeWords:
          // Lowest word first. For id 194 (C2h), a raw value of 002D0014001Eh gives 30 under id
          // C2h, 20 under 1C2h and 45 under 2C2h, so the three items keep distinct ids.
          for (unsigned w = 0; w < 3; ++w)
            out.addItem(_QorDataItem(row.names[w], (raw >> (16 * w)) & 0xFFFF, id | kWordIdBits[w]));
          break;
      }
    }
  }
}

// The caller's page should be big-endian, as SCSI log fields are, and kLogSenseLength long.
// Success means only that a page came back; holdsIeParameter must pass before its codes are used.
qor_status_t QorSataDev::readInformationalExceptions(QorLogBuffer& page) {
  return scsiCmdSet.logSense(kInformationalExceptionsPage, 0, page, timeout, quiet());
}

// Returns 0 only for one of the two defined answers, so callers need compare with kTripValue
// alone. On any other answer value is still written, but the status is an error.
qor_status_t QorSataDev::readTripRegisters(uint16_t& value) {
  if (qor_status_t status = ataCmdSet.smartReturnStatus(timeout, quiet())) return status;
  // The shift drops LBA bits 7:0 and the cast drops those above 23: an LBA of 2CF400h gives 2CF4h.
  // The bytes are in senseBuffer only until the next command overwrites them.
  value = uint16_t(QorAtaRespBuf(senseBuffer, busType).getLba() >> 8);
  if (value == kTripValue || value == kNoTripValue) return 0;
  osl_util_log_at(quiet() ? OSL_LOG_INFO : OSL_LOG_ERROR,
                  "SMART RETURN STATUS answered %04xh, neither passed nor failed\n", unsigned(value));
  return QOR_LIB_STATUS(kSmartCommandFailed);
}

// Both routes end with a trip failure item and one raw buffer in the holder. tripFailure is
// written only once a valid answer is in hand, so an error leaves the caller's value.
qor_status_t QorSataDev::readSmartTripStatus(QorDevGenData<_QorDataItem>& out, bool& tripFailure) {
  return guarded([&]() -> qor_status_t {
    if (usesSatRoute()) {
      auto page = std::make_unique<QorLogBuffer>(kLogSenseLength, QOR_BIG_ENDIAN, 0, 0, "");
      if (qor_status_t status = readInformationalExceptions(*page)) return status;
      QorBufRecord record(*page, kQorScsiInformationalExceptions);
      uint64_t length = record.value("Page Length");
      if (!holdsIeParameter(record)) return smartStatusUnknown(quiet() ? OSL_LOG_INFO : OSL_LOG_ERROR);
      // A page longer than the buffer is kept as far as it arrived.
      page->resize(unsigned(std::min<uint64_t>(length + kLogPageHeaderLength, kLogSenseLength)));
      // The resize above cannot cut these off: a Page Length of at least 8 leaves 12 bytes or
      // more, and the codes sit at bytes 8 and 9.
      uint64_t asc = record.value("ASC");
      uint64_t ascq = record.value("ASCQ");
      // Either code alone counts as a trip: 5Dh/10h is one, and only 00h/00h is a pass.
      bool trip = asc != 0 || ascq != 0;
      out.addItem(_QorDataItem("SMART trip additional sense code", asc, kIdTripAsc));
      out.addItem(_QorDataItem("SMART trip additional sense code qualifier", ascq, kIdTripAscq));
      out.addItem(_QorDataItem("SMART trip failure", unsigned(trip), kIdTripFailure));
      tripFailure = trip;
      page->setIdentification(kInformationalExceptionsPage, 0, "SAT information exception log page");
      out.addBuffer(page.release());
      return 0;
    }
    auto registers = std::make_unique<QorLogBuffer>(kTripBufferLength, QOR_LITTLE_ENDIAN, 0, 0, "");
    uint16_t value = 0;
    if (qor_status_t status = readTripRegisters(value)) return status;
    // senseBuffer still holds the answer that readTripRegisters judged, because no command has run
    // since. Sending one before this point would store the wrong bytes.
    QorAtaRespBuf completion(senseBuffer, busType);
    unsigned length = completion.getView() == QorAtaRespBuf::View::Descriptor ? kStatusDescriptorLength
                                                                               : kTripBufferLength;
    if (length != kTripBufferLength) registers->resize(length);
    registers->copyData(completion.getBuffer(), length, 0);
    bool trip = value == kTripValue;
    out.addItem(_QorDataItem("SMART trip status", value, kIdTripStatus));
    out.addItem(_QorDataItem("SMART trip failure", unsigned(trip), kIdTripFailure));
    tripFailure = trip;
    // Filed under the same page number as the SAT log page, so only the name tells the two kinds
    // of buffer apart.
    registers->setIdentification(kInformationalExceptionsPage, 0, "SMART Status");
    out.addBuffer(registers.release());
    return 0;
  });
}

// text is set for a pass and for a trip, but not when the query fails, so it must not be read
// after any status other than 0 or kSmartTrip.
qor_status_t QorSataDev::checkSmartStatus(std::string& text) {
  return guarded([&]() -> qor_status_t {
    char answer[48];
    if (usesSatRoute()) {
      QorLogBuffer page(kLogSenseLength, QOR_BIG_ENDIAN, 0, 0, "");
      if (qor_status_t status = readInformationalExceptions(page)) return status;
      QorBufRecord record(page, kQorScsiInformationalExceptions);
      if (!holdsIeParameter(record)) return smartStatusUnknown(quiet() ? OSL_LOG_INFO : OSL_LOG_ERROR);
      unsigned asc = unsigned(record.value("ASC"));
      unsigned ascq = unsigned(record.value("ASCQ"));
      std::snprintf(answer, sizeof answer, "ASC = 0x%x, ASCQ = 0x%x", asc, ascq);
      text = answer;
      return asc != 0 || ascq != 0 ? QOR_LIB_STATUS(kSmartTrip) : 0;
    }
    uint16_t value = 0;
    if (qor_status_t status = readTripRegisters(value)) return status;
    // The prefix is upper case and the digits lower case: a tripped drive gives "0X2cf4".
    std::snprintf(answer, sizeof answer, "0X%x", unsigned(value));
    text = answer;
    return value == kTripValue ? QOR_LIB_STATUS(kSmartTrip) : 0;
  });
}

// A counter is written only if the drive lists its attribute, so callers must preset all four to
// recognise a missing one. If an id appears twice, the later entry wins.
qor_status_t QorSataDev::getSmartData(uint64_t& powerOnHours, uint64_t& temperature, uint64_t& ageDays,
                                      uint64_t& powerCycles, uint64_t& loadCycles) {
  {
    QorDevGenData<_QorSmartAttr> attributes;
    if (qor_status_t status = getSmartAttributes(attributes, std::string())) return status;
    const struct {
      uint8_t id;
      uint64_t mask;
      uint64_t* out;
    } counters[] = {
        {kIdPowerOnHours, kRawBits, &powerOnHours},
        {kIdTemperature, 0xFFFF, &temperature},
        {kIdPowerCycles, kRawBits, &powerCycles},
        {kIdLoadCycles, kRawBits, &loadCycles},
    };
    // Matching is by id, so attribute names play no part. The temperature mask removes the minimum
    // and maximum words: 002D0014001Eh becomes 30.
    for (const _QorSmartAttr& attribute : attributes.items)
      for (const auto& counter : counters)
        if (attribute.id == counter.id) *counter.out = attribute.raw & counter.mask;
  }
  // An ATA serial number has 20 characters; the last byte is for the terminator.
  char serial[21];
  copySerialNumber(serial);
  // The result is that of the date code alone, so the counters above may be filled in even when
  // this call returns an error.
  return daysSinceDateCode(serial, ageDays);
}

}  // namespace DezozuDevlib::DezozuDevlibSata
