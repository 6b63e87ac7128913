// The SAS drive's command and VPD page tables.
#include "sim/sim_sas_drive.h"

#include <algorithm>

#include "sim/sim_sas_commands.h"
#include "sim/sim_scsi_common.h"
#include "sim/sim_tper.h"

namespace QordexSim {
namespace {

// Device Identification: the logical unit's NAA 5 name, the name of the
// target port the host is connected to (port A: the next name up) and its
// relative port number.
Bytes deviceIdentification(const SimDrive& drive) {
  uint64_t wwn = drive.identity().wwn();
  Bytes payload;
  auto add = [&](const Bytes& d) { payload.insert(payload.end(), d.begin(), d.end()); };
  add(simDesignator(0x01, 0x03, simBigEndian(wwn, 8)));  // binary; logical unit, NAA
  add(simDesignator(0x61, 0x93, simBigEndian(wwn + 1, 8)));  // SAS, binary; PIV, target port, NAA
  add(simDesignator(0x61, 0x94, simBigEndian(1, 4)));        // SAS, binary; PIV, target port, relative port
  return simVpdPage(0x83, payload);
}

Bytes unitSerialNumber(const SimDrive& drive) { return simVpdSerialNumber(drive.identity().serial); }

// The maker's part number page: the customer part number and its revision,
// each padded with NULs, in a payload of 508 bytes.
constexpr unsigned kPartNumberPayload = 508;
constexpr SimField kPartNumber{256, 20};  // page bytes 260-279
constexpr SimField kPartNumberRevision{276, 3};

Bytes partNumberPage(const SimDrive& drive) {
  Bytes payload(kPartNumberPayload);
  auto put = [&](SimField field, std::string_view text) {
    std::string_view cut = text.substr(0, field.length);
    putBytes(payload, field.offset, std::span(reinterpret_cast<const uint8_t*>(cut.data()), cut.size()));
  };
  put(kPartNumber, drive.identity().partNumber);
  put(kPartNumberRevision, drive.identity().partNumberRevision);
  return simVpdPage(0xDC, payload);
}

// Extended INQUIRY Data (SPC): 60 bytes of payload. The drive takes head of
// queue, ordered and simple tasks and has a volatile cache; the SPT field
// and the maker's bit in byte 56 come from the description.
constexpr unsigned kExtendedInquiryPayload = 60;
constexpr SimBits kExtSpt{0, 3, 3};        // page byte 4
constexpr SimField kExtTaskSupport{1, 1};  // page byte 5: HEADSUP, ORDSUP, SIMPSUP
constexpr uint8_t kExtTasks = 0x07;
constexpr SimBits kExtVSup{2, 0, 1};        // page byte 6
constexpr SimBits kExtVendorBit{52, 4, 1};  // page byte 56

Bytes extendedInquiry(const SimDrive& drive) {
  Bytes payload(kExtendedInquiryPayload);
  putBits(payload, kExtSpt, drive.identity().spt);
  putBe(payload, kExtTaskSupport, kExtTasks);
  putBits(payload, kExtVSup, 1);
  putBits(payload, kExtVendorBit, drive.identity().extInquiryVendorBit ? 1 : 0);
  return simVpdPage(0x86, payload);
}

Bytes ataInformation(const SimDrive& drive) { return static_cast<const SimSasDrive&>(drive).ataInformationPage(); }

constexpr SimVpdRow kVpdPages[] = {
    {0x80, unitSerialNumber},
    {0x83, deviceIdentification},
    {0x86, extendedInquiry},
    {0xDC, partNumberPage},
};
constexpr SimVpdRow kVpdPagesWithAtaInformation[] = {
    {0x80, unitSerialNumber}, {0x83, deviceIdentification}, {0x86, extendedInquiry},
    {0x89, ataInformation},   {0xDC, partNumberPage},
};

constexpr uint8_t kOpSecurityProtocolOut = 0xB5;

constexpr SimScsiRow kCommands[] = {
    {0x00, -1, simSasTestUnitReady},
    {0x03, -1, simSasRequestSense},
    {0x04, -1, simFormatUnit},
    {0x12, -1, simInquiry},
    {0x15, -1, simModeSelect6},
    {0x1A, -1, simModeSense6},
    {0x1B, -1, simStartStopUnit},
    {0x1D, -1, simSendDiagnostic},
    {0x25, -1, simReadCapacity10},
    {0x35, -1, simSynchronizeCache},
    {0x37, -1, simReadDefectData10},
    {0x3B, -1, simWriteBuffer},
    {0x3C, -1, simReadBuffer10},
    {0x48, 0x01, simSanitize},
    {0x48, 0x02, simSanitize},
    {0x48, 0x03, simSanitize},
    {0x48, 0x1F, simSanitize},
    {0x4C, -1, simLogSelect},
    {0x4D, -1, simLogSense},
    {0x55, -1, simModeSelect10},
    {0x5A, -1, simModeSense10},
    {0x88, -1, simRead16},
    {0x8A, -1, simWrite16},
    {0x8F, -1, simVerify16},
    {0x91, -1, simSynchronizeCache},
    {0x9B, -1, simReadBuffer16},
    {0x9E, 0x10, simReadCapacity16},
    {0x9F, 0x11, simWriteLong16},
    {0xA2, -1, simSecurityProtocolIn},
    {0xA3, 0x0C, simReportOpCodes},
    {0xB7, -1, simReadDefectData12},
    {kOpSecurityProtocolOut, -1, simSecurityProtocolOut},
    {0xFE, -1, simInternalLogRead},
};

// The Command Sequence Log: by default two 4096-byte pages of 32-byte
// records, each starting with its sequence number (little-endian).
constexpr unsigned kCslDefaultLength = 2 * 4096;
constexpr unsigned kCslRecordSize = 32;

Bytes commandSequenceLogImage(uint32_t length) {
  Bytes log(length);
  for (unsigned at = 0, n = 0; at < log.size(); at += kCslRecordSize, ++n) putLe(log, {at, 4}, n);
  return log;
}

}  // namespace

SimSasDrive::SimSasDrive(SimIdentity identity)
    : SimDrive(std::move(identity), SimAttach::Sas),
      logPages_(SimDrive::identity().rpm == kSolidStateRpm),
      commandSequenceLog_(commandSequenceLogImage(kCslDefaultLength)),
      revision_(SimDrive::identity().firmware) {
  removeCommand(kOpSecurityProtocolOut);
  // Physical sector entries: cylinder (3 bytes), head, sector.
  defects_.primary.entries = {0x00001200'00000010ull, 0x00001201'00000020ull, 0x00034502'00000030ull};
  defects_.grown.entries = {0x00002A03'000001F0ull};
}

void SimSasDrive::setCommandSequenceLogLength(uint32_t length) {
  commandSequenceLog_ = commandSequenceLogImage(length);
}

void SimSasDrive::activateMicrocode() {
  if (!microcode_.nextRevision.empty()) revision_ = microcode_.nextRevision;
}

void SimSasDrive::attachTper(std::unique_ptr<SimTper> tper) {
  bool speaks = tper != nullptr;
  SimDrive::attachTper(std::move(tper));
  if (speaks)
    restoreCommand(kOpSecurityProtocolOut);
  else
    removeCommand(kOpSecurityProtocolOut);
}

std::span<const SimVpdRow> SimSasDrive::vpdTable() const {
  if (ataInformationPage_.empty()) return kVpdPages;
  return kVpdPagesWithAtaInformation;
}

void SimSasDrive::setAtaInformationPage(Bytes page) {
  constexpr size_t kVpdHeader = 4;
  if (page.size() >= kVpdHeader) page.resize(std::max(page.size(), kVpdHeader + (size_t(page[2]) << 8 | page[3])));
  ataInformationPage_ = std::move(page);
}
std::span<const SimScsiRow> SimSasDrive::scsiTable() const { return kCommands; }

}  // namespace QordexSim
