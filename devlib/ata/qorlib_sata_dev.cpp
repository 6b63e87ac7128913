// QorSataDev: construction, destruction, the IDENTIFY DEVICE data it keeps
// and the deferred-download probe; the query layer's serial-number read.
#include "devlib/ata/qorlib_sata_dev.h"

#include <new>
#include <utility>

#include "devlib/ata/qorlib_ata_text.h"
#include "devlib/qorlib_layout.h"
#include "devlib/qorlib_logbuffer.h"
#include "querylib/osl_util_query.h"
#include "querylib/qor_serial_read.h"

#define QOR_STATUS_UNIT "qorlib_sata"

namespace DezozuDevlib::DezozuDevlibSata {

using DezozuDevlibSataInternal::kQorAtaIdentifyLength;
using DezozuDevlibSataInternal::QorAtaCmdSet;
using DezozuDevlibSataInternal::QorAtaIdentifyBuffer;

namespace {

constexpr unsigned short kFailed = 1;
constexpr unsigned short kNotInitialized = 2;
constexpr unsigned short kOutOfMemory = 8;
// Drives that hang on identification are given up on early.
constexpr unsigned kIdentifyTimeout = 5;
constexpr unsigned kResponseLength = 252;

// Page 03h (Supported Capabilities) of the IDENTIFY DEVICE data log (30h).
constexpr uint8_t kIdentifyDataLog = 0x30;
constexpr uint16_t kSupportedCapabilitiesPage = 0x03;
constexpr unsigned kLogPageLength = 512;
constexpr QorFieldSpec kSupportedCapabilities[] = {
    // Offsets-mode download with deferred activation, in the Download
    // Microcode Capabilities qword.
    {"Deferred microcode download supported", 16, 8, qorBit(34)},
};

}  // namespace

QorSataDev::QorSataDev(std::string deviceName, bool tolerateIdentifyFailure)
    : QorGenDev(std::move(deviceName)),
      ataCmdSet(device, &senseBuffer, busType, &lastCmdHost),
      scsiCmdSet(device, &senseBuffer, busType, OSL_DEV_ATA, &lastCmdHost) {
  qor_status_t status = guarded([&]() -> qor_status_t {
    identify = std::make_unique<QorAtaIdentifyBuffer>();
    timeout = kIdentifyTimeout;
    qor_status_t identified = ataCmdSet.identifyDevice(*identify, timeout, quiet());
    if (identified == 0) {
      getSectorSize(sectorSize);
      noteIdentifiedState();
      probeDeferredDownload();
    } else if (tolerateIdentifyFailure) {
      return 0;  // the object stays, with sector size 0
    }
    return identified;
  });
  timeout = 0;
  if (status != 0) {
    identify.reset();
    throw status;  // the generic part closes the drive as it unwinds
  }
}

QorSataDev::~QorSataDev() = default;

void QorSataDev::probeDeferredDownload() {
  try {
    bool downloadSupported = identifyValue("DOWNLOAD MICROCODE command supported(Word83)") != 0 ||
                             identifyValue("DOWNLOAD MICROCODE DMA supported") != 0;
    if (!downloadSupported || identifyValue("ACS-3 supported") == 0) return;
    QorLogBuffer page(kLogPageLength, QOR_LITTLE_ENDIAN, 0, 0, "");
    if (ataCmdSet.readLogExt(kIdentifyDataLog, kSupportedCapabilitiesPage, false, page, timeout, true) != 0) return;
    deferredDownload = QorBufRecord(page, kSupportedCapabilities).value("Deferred microcode download supported") != 0;
  } catch (...) {
    // A drive that cannot say is taken not to support it.
  }
}

qor_status_t QorSataDev::refresh() {
  if (!identify) return QOR_LIB_STATUS(kNotInitialized);
  const qor_status_t status = ataCmdSet.identifyDevice(*identify, timeout, quiet());
  if (status == 0) guarded([&] { return noteIdentifiedState(); });
  return status;
}

qor_status_t QorSataDev::noteIdentifiedState() {
  ataCmdSet.setSanitizeSupported(identifyValue("Sanitize feature set supported") != 0);
  ataCmdSet.setSecurityLocked(security().locked);
  return 0;
}

uint64_t QorSataDev::identifyValue(std::string_view name) const {
  if (!identify) throw qor_status_t(QOR_LIB_STATUS(kNotInitialized));
  return identify->value(name);
}

DezozuDevlibSataInternal::QorAtaSecurity QorSataDev::security() const {
  if (!identify) throw qor_status_t(QOR_LIB_STATUS(kNotInitialized));
  return DezozuDevlibSataInternal::qorAtaSecurityOf(*identify);
}

qor_status_t QorSataDev::failedStatus(QorGuardFailure failure) {
  return failure == QorGuardFailure::OutOfMemory ? QOR_LIB_STATUS(kOutOfMemory) : QOR_LIB_STATUS(kFailed);
}

qor_status_t QorSataDev::getIdentifyData(QorDevGenData<_QorDataItem>& out) {
  if (!identify) return QOR_LIB_STATUS(kNotInitialized);
  return guarded([&] {
    out.addBuffer(new QorBuffer(*identify));
    identify->fillItems(out);
    return qor_status_t(0);
  });
}

qor_status_t QorSataDev::abortCmd() {
  abortRequested = true;
  return 0;
}

}  // namespace DezozuDevlib::DezozuDevlibSata

qor_status_t qorlib_sata_read_serial_number(_OSL_PDEV* device, osl_bus_type bus, int, int, char* serial) {
  using namespace DezozuDevlib;
  using namespace DezozuDevlib::DezozuDevlibSata;
  // The query layer asks before any device object exists: a command set of
  // its own, over a response buffer of its own, whose commands are told
  // under the disk's listed name. The buffer is as large as a
  // device's, since the native pass-through refuses a command whose
  // register image (16 bytes) has no room.
  QorBuffer data(kQorAtaIdentifyLength, QOR_BIG_ENDIAN);
  QorBuffer response(kResponseLength, QOR_LITTLE_ENDIAN);
  QorCmdHost host;
  char name[OSL_DEVICE_NAME_SIZE];
  if (osl_util_get_native_id(device, name) == 0) host.device = name;
  QorAtaCmdSet cmdSet(device, &response, bus, &host);
  qor_status_t status = cmdSet.identifyDevice(data, kIdentifyTimeout, true);
  if (status == 0) DezozuDevlibSataInternal::qorAtaIdentifyText(data, "Serial number", serial);
  return status;
}
