// ATA command framing: the SAT CDB and the native register image over one
// 16-byte buffer.
#include "devlib/ata/qorlib_ata_cmd.h"

#include <cstdio>
#include <utility>

#include "osl/osl_file.h"
#include "osl/qor_status.h"

// Renders one ATA command into a 16-byte buffer, either as a SAT pass-through CDB or as a native
// register image, as the transport decides. The two layouts overlay the same bytes, so only one is
// valid at a time, and the command methods that touch them test the transport first. The
// constructor sizes the buffer and fixes its byte order, setCommand then fills the chosen layout,
// and the small setters adjust single CDB bits afterwards. LBA bytes are scattered in both
// layouts, so they go through place tables instead of plain bit fields.
#define QOR_STATUS_UNIT "qorlib_buffer_sata"

namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal {

namespace {

constexpr uint32_t kSectorBytes = 512;
constexpr uint64_t kLba28Mask = 0x0FFFFFFFull;
constexpr uint64_t kLba48Mask = 0xFFFFFFFFFFFFull;

// LBA bits 27:24, which a 28-bit command carries in the Device register.
uint8_t lbaHighNibble(uint64_t lba) { return uint8_t((lba >> 24) & 0x0F); }

}  // namespace

bool qorAtaIsSatTransport(uint32_t transport) {
  switch (transport) {
    case OSL_BUS_SAS:
    case OSL_BUS_SCSI:
    case OSL_BUS_BROADCOM:
    case OSL_BUS_PMC:
    case OSL_BUS_USB:
      return true;
    default:
      return false;
  }
}

// Narrower than qorAtaIsSatTransport: OSL_BUS_BROADCOM takes a SAT CDB yet answers false here, so
// the two tests are not interchangeable.
bool qorAtaHasSenseCompletion(uint32_t transport) {
  return qorAtaIsSatTransport(transport) && transport != OSL_BUS_BROADCOM;
}

QorAtaPsField::QorAtaPsField(unsigned char* data, unsigned offset, unsigned char firstBit, unsigned char lastBit,
                             std::string name, _QorByteEndianess order)
    : QorBufField(data, offset, firstBit, lastBit, std::move(name), order) {}

// The bit range only states the width, for example 0 to 47 for six places. Reading and writing
// follow the place table, not this range or the byte order.
QorAtaLbaField::QorAtaLbaField(unsigned char* data, unsigned offset, std::span<const QorAtaBytePlace> places)
    : QorAtaPsField(data, offset, 0, (unsigned char)(places.size() * 8 - 1), "LBA", QOR_LITTLE_ENDIAN),
      places_(places) {}

uint64_t QorAtaLbaField::value() const {
  uint64_t lba = 0;
  // The byte is widened before the shift, because it would otherwise be promoted to int and the
  // upper LBA bytes would be shifted out of range.
  for (const QorAtaBytePlace& place : places_) lba |= uint64_t(data_[offset_ + place.offset]) << place.shift;
  return lba;
}

void QorAtaLbaField::setValue(uint64_t v) {
  // The cast keeps the low 8 bits of each shifted value, so LBA bits that no place covers are
  // dropped silently.
  for (const QorAtaBytePlace& place : places_) data_[offset_ + place.offset] = (unsigned char)(v >> place.shift);
}

QorSatpLba::QorSatpLba(unsigned char* data, unsigned offset) : QorAtaLbaField(data, offset, kQorSatLbaBytes) {}

QorScsiLba::QorScsiLba(unsigned char* data) : QorAtaLbaField(data, 9, kQorScsiLbaBytes) {}

QorSataLba::QorSataLba(unsigned char* data, unsigned offset) : QorAtaLbaField(data, offset, kQorRegisterPairLbaBytes) {}

// Reads the same bytes in one of two arrangements: 0 for the register-pair order of this class, 1
// for the plain order. Any other layout gives 0, which cannot be told from a real LBA of 0.
uint64_t QorSataLba::getLba(int layout) const {
  switch (layout) {
    case 0:
      return value();
    case 1:
      return QorAtaLbaField(data_, offset_, kQorPlainLbaBytes).value();
    default:
      return 0;
  }
}

// file must be a FILE*, as it is cast without a check. Rows that do not fit in the buffer are
// skipped. The LBA row takes its value from lba when given, since its bytes are not contiguous and
// a plain field read would misorder them.
void qorAtaPrintFields(void* file, QorBuffer& buffer, QorLayout layout, const QorBufBits* lba, bool hexAndDecimal) {
  QorBufRecord record(buffer, layout);
  for (const QorFieldSpec& row : layout) {
    if (!record.fits(row)) continue;
    std::string name(row.name);
    unsigned long value = (row.name == "LBA" && lba != nullptr) ? lba->value() : record.value(row);
    if (hexAndDecimal)
      osl_file_printf(static_cast<FILE*>(file), "%-25s: %lx [%lu]\n", name.c_str(), value, value);
    else
      osl_file_printf(static_cast<FILE*>(file), "%-16s: %lu\n", name.c_str(), value);
  }
}

void QorSatpPassthrough::print(void* file) {
  QorSatpLba lba = cdbLba();
  qorAtaPrintFields(file, *this, kQorSatpPassthroughLayout, &lba, true);
}

void QorSataPassthrough::print(void* file) {
  QorSataLba lba = taskfileLba();
  qorAtaPrintFields(file, *this, kQorSataPassthroughLayout, &lba, false);
}

QorAtaCmd::QorAtaCmd(osl_bus_type transport) : transport_(transport) {
  if (qor_status_t status = resize(kQorAtaCmdLength)) throw qor_status_t(status);
  // SAT CDB fields are big-endian and the native registers little-endian. This has to be settled
  // before setCommand writes any multi-byte field.
  setEndianess(qorAtaIsSatTransport(transport) ? QOR_BIG_ENDIAN : QOR_LITTLE_ENDIAN);
}

void QorAtaCmd::setCommand(uint8_t command, int protocol, uint32_t length, uint16_t feature, uint64_t lba, bool is48,
                           uint8_t device, bool ckCond) {
  // A protocol outside the table counts as data-in. The range test comes first so that the table
  // is never indexed with such a value.
  dataIn_ = !(protocol >= 0 && protocol < int(std::size(kQorAtaProtocols))) || kQorAtaProtocols[protocol].dataIn;
  command_ = command;
  feature_ = feature;
  info_ = qorAtaCommandInfo(command, feature, uint16_t(length / kSectorBytes));
  if (qorAtaIsSatTransport(transport_))
    setSatCdb(command, protocol, length, feature, lba, device, is48, ckCond);
  else
    setTaskfile(command, length, feature, lba, device, is48);
}

// device and is48 stand in the opposite order to setCommand. Both convert to each other
// implicitly, so a swapped call would still compile.
void QorAtaCmd::setSatCdb(uint8_t command, int protocol, uint32_t length, uint16_t feature, uint64_t lba,
                          uint8_t device, bool is48, bool ckCond) {
  QorBufRecord cdb = cdbFields();
  cdb.setValue("SCSI OpCode", kQorSatpOpcode);
  cdb.setValue("Is48Bit", is48);
  // T_Length 2 places the transfer length in the Sector Count field, and Byte_Block 1 makes it
  // count blocks. Protocols without a data phase reset both to 0 below, while Sector Count is
  // still written because the command itself may need it.
  cdb.setValue("T_Length", 2);
  cdb.setValue("Byte_Block", 1);
  if (protocol >= 0 && protocol < int(std::size(kQorAtaProtocols))) {
    const QorAtaProtocolRow& row = kQorAtaProtocols[protocol];
    cdb.setValue("Protocol", row.satProtocol);
    cdb.setValue("T_Dir", row.tDir);
    if (!row.transfers) {
      cdb.setValue("T_Length", 0);
      cdb.setValue("Byte_Block", 0);
    }
  }
  cdb.setValue("Ck_Cond", ckCond);
  cdb.setValue("Feature", feature);
  cdb.setValue("Sector Count", length / kSectorBytes);
  cdbLba().setValue(lba);
  // A 28-bit command has room for LBA 27:24 only in the Device register: LBA 0ABCDEF1h with Device
  // 40h gives 4Ah. In the 48-bit form those bits travel with the LBA bytes, so Device stays as
  // given.
  cdb.setValue("Device", is48 ? device : uint8_t(device | lbaHighNibble(lba)));
  cdb.setValue("Command", command);
  cdb.setValue("Control", 0);
}

void QorAtaCmd::setTaskfile(uint8_t command, uint32_t length, uint16_t feature, uint64_t lba, uint8_t device,
                            bool is48) {
  QorBufRecord taskfile = taskfileFields();
  taskfile.setValue("Command", command);
  if (is48) {
    taskfile.setValue("Feature", feature);
    taskfile.setValue("Count", length / kSectorBytes);
    taskfile.setValue("Device", device);
    taskfileLba().setValue(lba & kLba48Mask);
  } else {
    // Feature and Count are single bytes in the 28-bit form, so higher bits are cut off: 291
    // blocks leave 23h. A command with a longer count must carry the rest elsewhere, as
    // setWideBlockCommand does in LBA 7:0.
    taskfile.setValue("Feature", feature & 0xFF);
    taskfile.setValue("Count", (length / kSectorBytes) & 0xFF);
    taskfileLba().setValue(lba & kLba28Mask);
    taskfile.setValue("Device", uint8_t(device | lbaHighNibble(lba)));
  }
  (*this)[kQorSataCommandExt.offset] = is48 ? command : 0;
}

// Acts only on a SAT CDB; in the native layout the same bytes hold registers and must not be
// touched. Call it after setCommand, which overwrites the bit.
void QorAtaCmd::setCheckCondition() {
  if (qorAtaIsSatTransport(transport_)) cdbFields().setValue("Ck_Cond", 1);
}

void QorAtaCmd::setSatWideCount() {
  if (qorAtaIsSatTransport(transport_)) cdbFields().setValue("Is48Bit", 1);
}

void QorAtaCmd::setCountInLogicalSectors() {
  // setCommand does not write T_Type, so this is the one place that sets it.
  if (qorAtaIsSatTransport(transport_)) QorBufRecord(*this, kQorSatpTransferType).setValue("T_Type", 1);
}

osl_cmd_type QorAtaCmd::getCommandType() const {
  return qorAtaIsSatTransport(transport_) ? OSL_CMD_ATA_SAT : OSL_CMD_ATA;
}

void QorAtaCmd::print(void* file) {
  if (qorAtaIsSatTransport(transport_))
    QorSatpPassthrough::print(file);
  else
    QorSataPassthrough::print(file);
}

uint64_t QorAtaCmd::makeLogLba(uint8_t logAddress, uint8_t pageLow, uint8_t pageHigh) {
  // The high page byte goes to LBA 39:32 and leaves 31:16 zero. It is widened first, since a shift
  // by 32 would be undefined on an int.
  return uint64_t(pageHigh) << 32 | uint64_t(pageLow) << 8 | logAddress;
}

uint64_t QorAtaCmd::makeLba24(uint8_t low, uint8_t mid, uint8_t high) {
  return uint64_t(high) << 16 | uint64_t(mid) << 8 | low;
}

}  // namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal
