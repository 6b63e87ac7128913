// SCSI commands shared by the SAS drive and the SCSI-to-ATA translation front.
#include "sim/sim_scsi_common.h"

#include <algorithm>

namespace QordexSim {
namespace {

// INQUIRY CDB.
constexpr SimBits kInqEvpd{1, 0, 1};
constexpr SimField kInqPage{2, 1};
constexpr SimField kInqAllocation{3, 2};

// Standard INQUIRY data, 96 bytes.
constexpr unsigned kStdInquirySize = 96;
constexpr SimField kStdPeripheral{0, 1};
constexpr SimField kStdVersion{2, 1};
constexpr SimField kStdFormat{3, 1};  // HISUP and response data format 2
constexpr SimField kStdAddLength{4, 1};
constexpr SimBits kStdMultiPort{6, 4, 1};
constexpr SimBits kStdCmdQue{7, 1, 1};
constexpr SimField kStdVendor{8, 8};
constexpr SimField kStdProduct{16, 16};
constexpr SimField kStdRevision{32, 4};
// Paired by index with the values below. The loop in standardInquiry runs over the values, so each
// one needs a field here.
constexpr SimField kStdVersionDescriptors[] = {{58, 2}, {60, 2}, {62, 2}};
constexpr uint16_t kVersionDescriptors[] = {0x00A0 /*SAM-5*/, 0x0460 /*SPC-4*/, 0x04C0 /*SBC-3*/};

// VPD page header.
constexpr SimField kVpdPageCode{1, 1};
constexpr SimField kVpdLength{2, 2};
constexpr unsigned kVpdHeaderSize = 4;

// REQUEST SENSE CDB.
constexpr SimBits kReqSenseDesc{1, 0, 1};
constexpr SimField kReqSenseAllocation{4, 1};

// READ CAPACITY(10) data.
constexpr SimField kRc10Lba{0, 4};
constexpr SimField kRc10BlockLength{4, 4};
// READ CAPACITY(16) CDB and data.
constexpr SimField kRc16Allocation{10, 4};
constexpr SimField kRc16Lba{0, 8};
constexpr SimField kRc16BlockLength{8, 4};
constexpr SimBits kRc16LppExponent{13, 0, 4};
constexpr unsigned kRc16Size = 32;

Bytes standardInquiry(const SimDrive& drive) {
  Bytes d(kStdInquirySize);
  putBe(d, kStdPeripheral, 0x00);  // connected, direct access block device
  putBe(d, kStdVersion, 0x06);     // SPC-4
  putBe(d, kStdFormat, 0x12);
  // The additional length counts the bytes after byte 4, so 96 bytes give 91.
  putBe(d, kStdAddLength, kStdInquirySize - 5);
  putBits(d, kStdMultiPort, drive.kind() == SimDriveKind::Sas ? 1 : 0);
  putBits(d, kStdCmdQue, 1);
  putText(d, kStdVendor, drive.inquiryVendor());
  putText(d, kStdProduct, drive.inquiryProduct());
  putText(d, kStdRevision, drive.inquiryRevision());
  for (size_t i = 0; i < std::size(kVersionDescriptors); ++i)
    putBe(d, kStdVersionDescriptors[i], kVersionDescriptors[i]);
  return d;
}

// Page 00h lists itself first, then the offered pages in the order the drive gives them. Nothing
// is sorted here, and SPC wants ascending page codes, so that order matters.
Bytes supportedPages(const SimDrive& drive) {
  Bytes pages{0x00};
  for (const SimVpdRow& row : drive.offeredVpdPages()) pages.push_back(row.page);
  return simVpdPage(0x00, pages);
}

}  // namespace

// Fills exactly length bytes with the most significant first: 0x1234 in four bytes is 00 00 12 34.
Bytes simBigEndian(uint64_t value, unsigned length) {
  Bytes b(length);
  putBe(b, {0, length}, value);
  return b;
}

// The length field leaves out the four header bytes and is two bytes wide, which limits a payload
// to 65535 bytes. Byte 0 stays zero, the same peripheral value as in the standard INQUIRY data.
Bytes simVpdPage(uint8_t page, std::span<const uint8_t> payload) {
  Bytes d(kVpdHeaderSize + payload.size());
  putBe(d, kVpdPageCode, page);
  putBe(d, kVpdLength, payload.size());
  std::copy(payload.begin(), payload.end(), d.begin() + kVpdHeaderSize);
  return d;
}

Bytes simVpdSerialNumber(std::string_view serial) {
  Bytes text(serial.begin(), serial.end());
  return simVpdPage(0x80, text);
}

Bytes simDesignator(uint8_t protocolAndCodeSet, uint8_t pivAssociationType, std::span<const uint8_t> designator) {
  Bytes d(4 + designator.size());
  d[0] = protocolAndCodeSet;
  d[1] = pivAssociationType;
  // One byte holds the length, so a designator can have at most 255 bytes. Byte 2 is left zero.
  d[3] = uint8_t(designator.size());
  std::copy(designator.begin(), designator.end(), d.begin() + 4);
  return d;
}

SimScsiOutcome simTestUnitReady(SimDrive&, const SimScsiCommand&) { return {}; }

// A pending unit attention is returned here as data through simRespond, not as a check condition.
// The DESC bit of the CDB picks the sense format, whatever the drive's own D_SENSE setting is.
SimScsiOutcome simRequestSense(SimDrive& drive, const SimScsiCommand& cmd) {
  bool descriptor = getBits(cmd.cdb, kReqSenseDesc) != 0;
  auto ua = drive.takeUnitAttention();
  Bytes sense = ua ? simSense(kKeyUnitAttention, *ua, descriptor) : simSense(kKeyNoSense, kAscNone, descriptor);
  return simRespond(cmd, sense, getBe(cmd.cdb, kReqSenseAllocation));
}

SimScsiOutcome simInquiry(SimDrive& drive, const SimScsiCommand& cmd) {
  uint64_t allocation = getBe(cmd.cdb, kInqAllocation);
  uint8_t page = uint8_t(getBe(cmd.cdb, kInqPage));
  if (getBits(cmd.cdb, kInqEvpd) == 0) {
    // A page code has meaning only with EVPD set, so a nonzero one without it is refused.
    if (page != 0) return drive.checkCondition(kKeyIllegalRequest, kAscInvalidFieldInCdb);
    return simRespond(cmd, standardInquiry(drive), allocation);
  }
  // Page 00h is built from the list of offered pages, so it is answered before that list is
  // searched. A page the drive does not offer falls through to the refusal at the end.
  if (page == 0x00) return simRespond(cmd, supportedPages(drive), allocation);
  for (const SimVpdRow& row : drive.offeredVpdPages())
    if (row.page == page) return simRespond(cmd, row.build(drive), allocation);
  return drive.checkCondition(kKeyIllegalRequest, kAscInvalidFieldInCdb);
}

SimScsiOutcome simReadCapacity10(SimDrive& drive, const SimScsiCommand& cmd) {
  Bytes d(8);
  uint64_t last = drive.media().blockCount() - 1;
  // The field has 32 bits. A last block beyond it is reported as FFFFFFFFh, which tells the host
  // to use READ CAPACITY(16): with 0x100000001 blocks the last is 0x100000000 and is capped.
  putBe(d, kRc10Lba, std::min<uint64_t>(last, 0xFFFFFFFFu));
  putBe(d, kRc10BlockLength, drive.media().blockSize());
  // This CDB has no allocation length, so the limit is the full eight bytes.
  return simRespond(cmd, d, d.size());
}

SimScsiOutcome simReadCapacity16(SimDrive& drive, const SimScsiCommand& cmd) {
  Bytes d(kRc16Size);
  putBe(d, kRc16Lba, drive.media().blockCount() - 1);
  putBe(d, kRc16BlockLength, drive.media().blockSize());
  // The exponent is a power of two: 3 means eight logical blocks to a physical one, as with
  // 512-byte logical blocks on 4096-byte physical blocks.
  putBits(d, kRc16LppExponent, drive.identity().logicalPerPhysicalExponent());
  return simRespond(cmd, d, getBe(cmd.cdb, kRc16Allocation));
}

}  // namespace QordexSim
