// QorScsiDev's identity slots: device information and serial number,
// capacity and sector size, readiness, start and stop, part number, blocks
// per physical block, and the supported-command questions the other SCSI
// device slots share.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "devlib/qorlib_layout.h"
#include "devlib/qorlib_reported_length.h"
#include "devlib/scsi/qorlib_scsi_dev.h"
#include "devlib/scsi/qorlib_scsi_sense.h"
#include "querylib/osl_util_query.h"
#include "querylib/qor_serial_read.h"

#define QOR_STATUS_UNIT "qorlib_scsi"

namespace DezozuDevlib::DezozuDevlibScsi {

using DezozuDevlibScsiInternal::kQorScsiVpdHeader;
using DezozuDevlibScsiInternal::QorScsiInquiryBuffer;

namespace {

constexpr unsigned short kNotInitialized = 2;
constexpr unsigned kPageBufferLength = 512;
constexpr unsigned kSerialLength = 20;
constexpr unsigned kSpareLength = 9;
constexpr unsigned kIdentifyTimeout = 5;

constexpr uint8_t kVpdUnitSerialNumber = 0x80;
constexpr uint8_t kVpdPartNumber = 0xDC;  // the maker's own page
constexpr uint8_t kOpReadMediaSerial = 0xAB;
constexpr uint8_t kActionReadMediaSerial = 0x01;
constexpr uint8_t kOpReadCapacity16 = 0x9E;
constexpr uint8_t kActionReadCapacity16 = 0x10;

// Data the slots read. A VPD page's payload starts after its 4-byte header,
// as does the serial number of READ MEDIA SERIAL NUMBER.
constexpr unsigned kVpdPayload = 4;
constexpr QorFieldSpec kMediaSerial[] = {{"Media serial number length", 0, 4, kQorBigEndian}};
constexpr unsigned kMediaSerialPayload = 4;
constexpr QorFieldSpec kCapacity10[] = {
    {"Returned logical block address", 0, 4, kQorBigEndian},
    {"Logical block length", 4, 4, kQorBigEndian},
};
constexpr QorFieldSpec kCapacity16[] = {
    {"Returned logical block address", 0, 8, kQorBigEndian},
    {"Logical block length", 8, 4, kQorBigEndian},
    {"Logical blocks per physical block exponent", 13, 1, qorBits(0, 3)},
};
constexpr unsigned kCapacity10Length = 8;
constexpr unsigned kCapacity16Length = 32;
// The 10-byte form's answer for a drive whose last LBA does not fit 32 bits.
constexpr uint64_t kCapacity10Overflow = 0xFFFFFFFF;
constexpr QorFieldSpec kPartNumberPage[] = {
    {"Part number", 260, 20, kQorAscii},
    {"Part number revision", 280, 3, kQorAscii},
};
// REPORT SUPPORTED OPERATION CODES, all commands: the header, then command
// descriptors of 8 bytes, 20 with a command timeouts descriptor (CTDP).
constexpr QorFieldSpec kAllOpCodesHeader[] = {{"Command data length", 0, 4, kQorBigEndian}};
constexpr unsigned kAllOpCodesHeaderLength = 4;
constexpr QorFieldSpec kOpCodeDescriptor[] = {
    {"Operation code", 0, 1},
    {"Service action", 2, 2, kQorBigEndian},
    {"CTDP", 5, 1, qorBit(1)},
};
constexpr unsigned kOpCodeDescriptorLength = 8;
constexpr unsigned kOpCodeDescriptorWithTimeouts = 20;
static_assert(qorLayoutValid(kMediaSerial) && qorLayoutValid(kCapacity10) && qorLayoutValid(kCapacity16));
static_assert(qorLayoutValid(kPartNumberPage) && qorLayoutSize(kPartNumberPage) <= kPageBufferLength);
static_assert(qorLayoutValid(kAllOpCodesHeader) && qorLayoutValid(kOpCodeDescriptor));
static_assert(qorLayoutSize(kCapacity16) <= kCapacity16Length);

// NOT READY, LOGICAL UNIT NOT READY (any cause).
constexpr uint8_t kKeyNotReady = 0x02;
constexpr uint8_t kAscNotReady = 0x04;

// Logical blocks per physical block by the READ CAPACITY(16) exponent; any
// other exponent counts as one.
constexpr uint8_t kBlocksPerExponent[] = {1, 2, 4, 8};

// The printable characters of count bytes from offset of data, cut to the
// bytes the buffer holds.
void copyPrintableFrom(char* out, const QorBuffer& data, unsigned offset, uint64_t count) {
  uint64_t available = data.getLength() > offset ? data.getLength() - offset : 0;
  qorlib_scsi_copy_printable(out, data.getBuffer() + offset, uint16_t(std::min(count, available)));
}

// The serial number of a Unit Serial Number page that was read.
void serialFromVpdPage(const QorBuffer& page, char* serial) {
  QorBufRecord header(page.getBuffer(), page.getLength(), page.getEndianess(), kQorScsiVpdHeader);
  copyPrintableFrom(serial, page, kVpdPayload, header.value("Page length"));
}

// A text field of the part number page up to its first zero byte.
std::string textToNul(QorBuffer& data, std::string_view name) {
  const QorFieldSpec* field = QorBufRecord(data, kPartNumberPage).find(name);
  std::string text;
  for (unsigned i = field->offset; i < field->end() && data[i] != 0; ++i) text += char(data[i]);
  return text;
}

// INQUIRY bytes of one text field, copied byte by byte through the checked
// index.
void copyInquiryField(const QorScsiInquiryBuffer* inquiry, std::string_view name, char* out) {
  if (inquiry == nullptr) throw qor_status_t(QOR_LIB_STATUS(kNotInitialized));
  const QorFieldSpec* field = inquiry->fields().find(name);
  const QorBuffer& bytes = *inquiry;
  for (unsigned i = 0; i < field->length; ++i) out[i] = char(bytes[field->offset + i]);
}

}  // namespace

void qorlib_scsi_copy_printable(char* out, const uint8_t* source, uint16_t count) {
  if (count == 0) return;
  unsigned copied = 0;
  for (unsigned i = 0; i < count && copied < kSerialLength; ++i)
    if (std::isprint(source[i])) out[copied++] = char(source[i]);
  out[copied] = '\0';
}

void QorScsiDev::copyProductId(char* out16) const { copyInquiryField(inquiry.get(), "Product identification", out16); }

void QorScsiDev::copyProductRev(char* out4) const { copyInquiryField(inquiry.get(), "Product revision level", out4); }

qor_status_t QorScsiDev::getDeviceInfo(char* firmware, char* model, char* serial, char* spare) {
  std::memset(spare, 0, kSpareLength);
  if (!inquiry) return QOR_LIB_STATUS(kNotInitialized);
  copyProductRev(firmware);
  copyProductId(model);
  bool mediaSerial = false;
  isCmdSupported(kOpReadMediaSerial, kActionReadMediaSerial, mediaSerial);
  QorBuffer data(kPageBufferLength, QOR_BIG_ENDIAN);
  if (!mediaSerial) {
    qor_status_t status = cmdSet.inquiryVpd(kVpdUnitSerialNumber, data, timeout, quiet());
    if (status == 0) serialFromVpdPage(data, serial);
    return status;
  }
  qor_status_t status = cmdSet.readMediaSerial(data, timeout, quiet());
  if (status == 0) {
    uint64_t length = QorBufRecord(data, kMediaSerial).value("Media serial number length");
    copyPrintableFrom(serial, data, kMediaSerialPayload, length & 0xFFFF);
  }
  return status;
}

qor_status_t QorScsiDev::getCapacity(uint64_t& blocks, uint32_t& size, bool) {
  bool capacity16 = false;
  isCmdSupported(kOpReadCapacity16, kActionReadCapacity16, capacity16);
  if (!capacity16) {
    QorBuffer data(kCapacity10Length, QOR_BIG_ENDIAN);
    if (qor_status_t status = cmdSet.readCapacity10(data, timeout, quiet())) return status;
    QorBufRecord answer(data, kCapacity10);
    uint64_t last = answer.value("Returned logical block address");
    // A drive too large for the 10-byte form says so with FFFFFFFFh; only
    // the 16-byte form gives its size.
    if (last != kCapacity10Overflow) {
      blocks = last + 1;
      size = uint32_t(answer.value("Logical block length"));
      return 0;
    }
  }
  QorBuffer data(kCapacity16Length, QOR_BIG_ENDIAN);
  if (qor_status_t status = cmdSet.readCapacity16(data, timeout, quiet())) return status;
  QorBufRecord answer(data, kCapacity16);
  blocks = answer.value("Returned logical block address") + 1;
  size = uint32_t(answer.value("Logical block length"));
  return 0;
}

qor_status_t QorScsiDev::getSectorSize(uint32_t& size) {
  uint64_t blocks = 0;
  return getCapacity(blocks, size, false);
}

qor_status_t QorScsiDev::getLogicalPerPhysical(uint8_t& count) {
  QorBuffer data(kCapacity16Length, QOR_BIG_ENDIAN);
  count = 1;
  if (cmdSet.readCapacity16(data, timeout, quiet()) != 0) return 0;
  uint64_t exponent = QorBufRecord(data, kCapacity16).value("Logical blocks per physical block exponent");
  if (exponent < std::size(kBlocksPerExponent)) count = kBlocksPerExponent[exponent];
  return 0;
}

qor_status_t QorScsiDev::startUnit(bool immediate) { return cmdSet.startUnit(immediate, timeout, quiet()); }

qor_status_t QorScsiDev::stopUnit(bool immediate) { return cmdSet.stopUnit(immediate, timeout, quiet()); }

qor_status_t QorScsiDev::isUnitReady(bool& ready) {
  qor_status_t status = cmdSet.testUnitReady(timeout, quiet());
  unitReadiness = _QorUnitReadiness();
  _osl_cmd_sense_code code{};
  getCmdSenseCode(code);
  if (code.key == kKeyNotReady && code.asc == kAscNotReady) {
    ready = false;
    // Why, as the sense says it: stopped, becoming ready, a format or
    // sanitize with its progress, or another qualifier.
    unitReadiness.answer = judgeFailure(status);
    unitReadiness.state = DezozuDevlibScsiInternal::qorScsiSenseUnitStopped(*cmdSet.senseBufferInUse())
                              ? QOR_UNIT_STOPPED
                              : QOR_UNIT_NOT_READY;
    return 0;
  }
  // A unit that stayed busy through every retry takes no command either.
  if (status != 0 && notReadyForBusy(status)) {
    ready = false;
    return 0;
  }
  ready = true;
  return status;
}

qor_status_t QorScsiDev::isUnitStopped(bool& stopped) {
  const qor_status_t status = cmdSet.testUnitReady(timeout, quiet());
  stopped = status != 0 && DezozuDevlibScsiInternal::qorScsiSenseUnitStopped(*cmdSet.senseBufferInUse());
  return stopped ? 0 : status;
}

qor_status_t QorScsiDev::getCustomerPartNumberAndRev(std::string& partNumber, std::string& revision) {
  QorBuffer page(kPageBufferLength, QOR_BIG_ENDIAN);
  if (qor_status_t status = cmdSet.inquiryVpd(kVpdPartNumber, page, timeout, quiet())) return status;
  partNumber = textToNul(page, "Part number");
  revision = textToNul(page, "Part number revision");
  return 0;
}

qor_status_t QorScsiDev::isCmdSupported(uint8_t operationCode, uint8_t serviceAction, bool& supported) {
  QorBuffer data(16, QOR_BIG_ENDIAN);
  if (qor_status_t status = cmdSet.reportSupportedOpCode(operationCode, serviceAction, data, timeout)) return status;
  supported = QorScsiCmdSet::isOpCodeSupported(data);
  return 0;
}

qor_status_t QorScsiDev::listSupportedOpCodes(std::vector<uint32_t>& list) {
  QorBuffer header(kAllOpCodesHeaderLength, QOR_BIG_ENDIAN);
  if (qor_status_t status = cmdSet.reportAllSupportedOpCodes(header, timeout, quiet())) return status;
  try {
    // The answer is read whole in one transfer: no more than the path moves.
    uint32_t limit = 0;
    if (qor_status_t status = getMaxTransferLen(limit)) return status;
    unsigned total = 0;
    if (qor_status_t status = qorlib_reported_length(QorBufRecord(header, kAllOpCodesHeader).value("Command data length"),
                                                     kAllOpCodesHeaderLength, limit, total))
      return status;
    QorBuffer data(total, QOR_BIG_ENDIAN);
    if (qor_status_t status = cmdSet.reportAllSupportedOpCodes(data, timeout, quiet())) return status;
    list.clear();
    for (uint64_t at = kAllOpCodesHeaderLength; at < total;) {
      QorSubBuffer bytes(data, unsigned(at), kOpCodeDescriptorLength);  // throws code 7 past the answer
      QorBufRecord descriptor(bytes, kOpCodeDescriptor);
      list.push_back(uint32_t(descriptor.value("Operation code")) | uint32_t(descriptor.value("Service action")) << 16);
      at += descriptor.value("CTDP") != 0 ? kOpCodeDescriptorWithTimeouts : kOpCodeDescriptorLength;
    }
    return 0;
  } catch (qor_status_t status) {
    return status;
  }
}

qor_status_t QorScsiDev::getModePageOffset(QorBuffer& modeData, uint16_t& offset) {
  try {
    offset = uint16_t(cmdSet.firstModePage(modeData, timeout));
  } catch (qor_status_t status) {
    return status;
  }
  return 0;
}

}  // namespace DezozuDevlib::DezozuDevlibScsi

qor_status_t qorlib_scsi_read_serial_number(_OSL_PDEV* device, osl_bus_type bus, osl_dev_type deviceType, int,
                                            char* serial) {
  using namespace DezozuDevlib;
  using namespace DezozuDevlib::DezozuDevlibScsi;
  // The query layer asks before any device object exists: a command set of
  // its own, over a small sense buffer of its own, whose commands are told
  // under the disk's listed name.
  QorBuffer sense(4, QOR_LITTLE_ENDIAN);
  QorCmdHost host;
  char name[OSL_DEVICE_NAME_SIZE];
  if (osl_util_get_native_id(device, name) == 0) host.device = name;
  QorScsiCmdSet cmdSet(device, &sense, bus, deviceType, &host);
  QorBuffer page(kPageBufferLength, QOR_BIG_ENDIAN);
  qor_status_t status = cmdSet.inquiryVpd(kVpdUnitSerialNumber, page, kIdentifyTimeout, true);
  if (status == 0) serialFromVpdPage(page, serial);
  return status;
}
