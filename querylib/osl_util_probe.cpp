// Probes of an open native disk.
#include "querylib/osl_util_probe.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "devlib/ata/qorlib_ata_catalogue.h"
#include "devlib/qorlib_drive_commands.h"
#include "devlib/qorlib_drive_settle.h"
#include "devlib/scsi/qorlib_scsi_sense.h"
#include "osl/host/host.h"
#include "osl/host/win_ioctl.h"
#include "osl/osl_alloc.h"
#include "querylib/osl_scsi.h"

#define QOR_STATUS_UNIT "osl_util"

namespace {

constexpr char kAtaVendor[] = "ATA     ";
constexpr char kNvmeVendor[] = "NVMe    ";
constexpr size_t kVendorLength = 8;

// The ATA probe: an INQUIRY for the ATA Information VPD page, whose byte 36
// starts the device signature (a register device-to-host FIS, type 34h),
// then the standard INQUIRY data with the vendor at bytes 8 to 15.
constexpr uint8_t kInquiryAtaInformation[] = {0x12, 0x01, 0x89, 0x02, 0x3C, 0x00};
constexpr uint8_t kInquiryStandard[] = {0x12, 0x00, 0x00, 0x00, 0x4A, 0x00};
constexpr size_t kProbeDataSize = 572;
constexpr uint16_t kProbeSenseSize = 32;
constexpr uint32_t kProbeTimeout = 300;
constexpr size_t kSignatureOffset = 36;
constexpr uint8_t kRegisterDeviceToHostFis = 0x34;
constexpr size_t kInquiryVendorOffset = 8;

// The identifier an Intel RST port gives an NVMe drive behind it.
constexpr char kRstSignature[] = "IntelRST";
constexpr char kRstNvme[] = "NVMe";

// A probe only reads: it is settled with the drive as the command sets
// settle such commands (BUSY waited out, no answer or an abort asked once
// more), so that one lost answer does not make a drive of one kind look like
// another; what the drive did to it is reported as the command sets report
// it, under the disk's name, and its completion goes to the run's record of
// the drive as theirs does.
qor_status_t probe(const _OSL_PDEV* device, const uint8_t* cdb, uint8_t cdbLength, uint8_t* data, uint32_t length,
                   uint8_t* sense, uint16_t senseLength) {
  using namespace DezozuDevlib;
  QorCmdHost host;
  char name[OSL_DEVICE_NAME_SIZE];
  if (osl_util_get_native_id(device, name) == 0) host.device = name;
  const _QorCmdInfo command = qorScsiCommandInfo(cdb, cdbLength);
  auto send = [&] {
    _osl_dev_cmd record{};
    const QorCommandAtDrive out(host.device);
    const qor_status_t status = osl_scsi_send(device, cdb, cdbLength, 1, data, length, sense, senseLength,
                                              kProbeTimeout, 1, 0, nullptr, &record.host_failed, &record.scsi_status);
    host.note(record, command);
    if (status == 0) qorNoteCompleted(host.device, command);
    return status;
  };
  auto judge = [&](qor_status_t status) {
    QorBuffer completion(senseLength, QOR_BIG_ENDIAN);
    completion.copyData(sense, senseLength, 0);
    // The transport's code 1 is the drive's own failure of the command.
    if (qor_status_code(status) == 1) status = QOR_LIB_STATUS(1);
    return qorJudgeFailure(status, host, completion, OSL_DEV_SCSI, OSL_BUS_SCSI);
  };
  return qorSettleByEffect(command, true, host, send, judge);
}

bool inquiry(const _OSL_PDEV* device, const uint8_t (&cdb)[6], uint8_t* data) {
  uint8_t sense[kProbeSenseSize];
  return probe(device, cdb, sizeof cdb, data, kProbeDataSize, sense, sizeof sense) == 0;
}

bool vendorIs(const osl_util_device_desc& desc, const char* vendor) { return desc.vendor && *desc.vendor == vendor; }

// A page 89h or an "ATA" vendor is only a claim: some SCSI targets fill the
// page although they have no ATA PASS-THROUGH and refuse its operation code.
// Such a device is a SCSI device. The pass-through is tried with IDENTIFY
// DEVICE; only that definite refusal (ILLEGAL REQUEST, INVALID COMMAND
// OPERATION CODE) overrules the claim, any other answer leaves it standing.
constexpr uint32_t kIdentifyLength = 512;
constexpr uint8_t kKeyIllegalRequest = 0x05;
constexpr uint8_t kAscInvalidOpcode = 0x20;

bool takesAtaPassThrough(const _OSL_PDEV* device) {
  using DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal::QorAtaCmdIdentify;
  QorAtaCmdIdentify identify(OSL_BUS_SCSI, kIdentifyLength);
  uint8_t data[kIdentifyLength];
  uint8_t sense[kProbeSenseSize] = {};
  if (probe(device, identify.getBuffer(), uint8_t(identify.getLength()), data, sizeof data, sense, sizeof sense) == 0)
    return true;
  _osl_cmd_sense_code code{};
  using DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal::qorScsiSenseCode;
  return !(qorScsiSenseCode(sense, sizeof sense, code) && code.key == kKeyIllegalRequest &&
           code.asc == kAscInvalidOpcode && code.ascq == 0);
}

// The answer of takesAtaPassThrough for each device, kept while the host
// backend stays the same so that the listing and every open of the device pay
// the probe once. A device is known by its device number and the bytes of its
// claim (page 89h holds the drive's IDENTIFY data), so another drive under
// the same number is probed anew. Devices without a device number are probed
// every time.
bool takesAtaPassThroughOnce(const _OSL_PDEV* device, const uint8_t* claim, size_t claimLength) {
  uint32_t number = 0;
  if (osl_util_get_device_number(device, &number) != 0) return takesAtaPassThrough(device);
  static std::mutex mutex;
  static std::map<std::pair<uint32_t, std::string>, bool> answers;
  static uint64_t answersHost = 0;
  std::pair<uint32_t, std::string> key(number, std::string(reinterpret_cast<const char*>(claim), claimLength));
  {
    std::lock_guard<std::mutex> lock(mutex);
    auto& kept = QorHost::keptForThisHost(answers, answersHost);
    auto known = kept.find(key);
    if (known != kept.end()) return known->second;
  }
  // Asked without the lock: the drives are listed side by side, and one
  // that is becoming ready holds up only its own answer.
  bool takes = takesAtaPassThrough(device);
  std::lock_guard<std::mutex> lock(mutex);
  if (answersHost == QorHost::hostGeneration()) answers.emplace(std::move(key), takes);
  return takes;
}

// One identifier as it lies in the buffer, its bytes cut to the buffer.
struct Identifier {
  QorWin::STORAGE_IDENTIFIER head;
  const uint8_t* bytes;
  size_t size;

  bool startsWith(const char* text, size_t at = 0) const {
    size_t n = std::strlen(text);
    return at + n <= size && std::memcmp(bytes + at, text, n) == 0;
  }
};

void inspect(_OSL_PDEV* device, const osl_util_device_desc& desc, const Identifier& id, osl_bus_type* transport,
             osl_dev_type* type) {
  using namespace QorWin;
  if (id.head.Type == StorageIdTypeVendorSpecific && id.startsWith(kRstSignature) &&
      id.startsWith(kRstNvme, sizeof kRstSignature - 1)) {
    uint8_t path_id = 0;
    if (osl_scsi_get_address(device, &path_id, nullptr) == 0) {
      device->target = path_id;
      *transport = OSL_BUS_CSMI;
      *type = OSL_DEV_NVME;
    }
  } else if (id.head.Type == StorageIdTypeVendorId && id.startsWith(kAtaVendor)) {
    *transport = OSL_BUS_RAID_DEV;
    *type = OSL_DEV_ATA;
  } else if (id.head.Association == StorageIdAssocTarget && id.head.Type == StorageIdTypeScsiNameString) {
    *transport = OSL_BUS_RAID_DEV;
    *type = OSL_DEV_SCSI;
  } else if (id.head.Association == StorageIdAssocDevice &&
             (id.head.Type == StorageIdTypeEUI64 || id.head.Type == StorageIdTypeFCPHName ||
              id.head.Type == StorageIdTypeScsiNameString)) {
    if (vendorIs(desc, kAtaVendor)) {
      *transport = OSL_BUS_RAID_DEV;
      *type = OSL_DEV_ATA;
    } else if (vendorIs(desc, kNvmeVendor)) {
      *transport = OSL_BUS_RAID_DEV;
      *type = OSL_DEV_NVME;
    }
  }
}

}  // namespace

void osl_util_probe_ata(const _OSL_PDEV* device, osl_dev_type* type) {
  const bool claimedBefore = *type == OSL_DEV_ATA;
  uint8_t data[kProbeDataSize];
  size_t claim = 0;  // the bytes of the answer that claims ATA
  if (inquiry(device, kInquiryAtaInformation, data) && data[kSignatureOffset] == kRegisterDeviceToHostFis)
    claim = kProbeDataSize;
  if (claim == 0 && !claimedBefore && inquiry(device, kInquiryStandard, data) &&
      std::memcmp(data + kInquiryVendorOffset, kAtaVendor, kVendorLength) == 0)
    claim = kInquiryStandard[4];  // its allocation length
  if (claim != 0 && !claimedBefore && takesAtaPassThroughOnce(device, data, claim)) *type = OSL_DEV_ATA;
}

qor_status_t osl_util_probe_raid_port(_OSL_PDEV* device, const osl_util_device_desc& desc, osl_bus_type* transport,
                                      osl_dev_type* type) {
  using QorWin::STORAGE_DEVICE_ID_DESCRIPTOR;
  using QorWin::STORAGE_IDENTIFIER;
  std::unique_ptr<uint8_t, decltype(&osl_alloc_free)> buffer(
      static_cast<uint8_t*>(osl_alloc_zeroed(OSL_UTIL_DEVICE_IDS_SIZE)), &osl_alloc_free);
  if (!buffer) return QOR_OSL_STATUS(8);
  if (qor_status_t status = osl_util_query_device_ids(device, buffer.get())) return status;

  // The identifier count and every next-offset come from the driver: the
  // walk ends where an identifier's head would leave the buffer, and an
  // identifier's bytes are cut to it.
  constexpr size_t kHead = offsetof(STORAGE_IDENTIFIER, Identifier);
  STORAGE_DEVICE_ID_DESCRIPTOR header{};
  std::memcpy(&header, buffer.get(), offsetof(STORAGE_DEVICE_ID_DESCRIPTOR, Identifiers));
  size_t at = offsetof(STORAGE_DEVICE_ID_DESCRIPTOR, Identifiers);
  for (uint32_t i = 0; i < header.NumberOfIdentifiers && at + kHead <= OSL_UTIL_DEVICE_IDS_SIZE; ++i) {
    Identifier id{};
    std::memcpy(&id.head, buffer.get() + at, kHead);
    id.bytes = buffer.get() + at + kHead;
    id.size = std::min<size_t>(id.head.IdentifierSize, OSL_UTIL_DEVICE_IDS_SIZE - at - kHead);
    inspect(device, desc, id, transport, type);
    osl_util_probe_ata(device, type);
    if (*type == OSL_DEV_ATA) *transport = OSL_BUS_RAID_DEV;
    if (id.head.NextOffset == 0) break;
    at += id.head.NextOffset;
  }
  return 0;
}
