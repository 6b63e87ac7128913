// QorSataDev's capacity slots: clip the sectors the host may address to a
// count, and restore the drive's native capacity. Drives with a Device
// Configuration Overlay take the new maximum address in the overlay's data
// sector; the others through the Accessible Max Address Configuration
// commands, whose answer (the native maximum) comes back in the returned
// registers.
#include <cstdio>

#include "devlib/ata/qorlib_ata_resp.h"
#include "devlib/ata/qorlib_sata_dev.h"
#include "osl/osl_log.h"

#define QOR_STATUS_UNIT "qorlib_sata"

namespace DezozuDevlib::DezozuDevlibSata {

using DezozuDevlibSataInternal::QorAtaRespBuf;

namespace {

constexpr unsigned kDcoSectorLength = 512;
constexpr QorFieldSpec kDcoSector[] = {
    {"Maximum LBA", 6, 8},  // words 3-6
    {"Checksum", 511, 1},
};
constexpr unsigned short kCountTooLarge = 25;
constexpr unsigned short kUnsupported = 83;
constexpr unsigned short kRestoreMismatch = 165;
constexpr unsigned short kNativeMaxInvalid = 205;

// The texts go both to the log and to the operator's console.
void tellInvalidNative() {
  osl_log_print(4, "Warning: Native capacity is reported as invalid. Still attempting to set the requested LBA "
                   "count.\n");
  std::printf("Native capacity is reported as invalid. Still attempting to set the requested LBA count.\n");
}

void tellTooLarge(uint64_t nativeSectors) {
  osl_log_print(6, "Info: Requested LBA count is more than actual capacity of device (%llu).\n",
                (unsigned long long)nativeSectors);
  std::printf("Requested LBA count is more than actual capacity of device (%llu).\n",
              (unsigned long long)nativeSectors);
}

void tellNativeInvalid() {
  osl_log_print(3, "Error: Native capacity is reported as invalid.\n");
  std::printf("Native capacity is reported as invalid.\n");
}

void tellAmacUnsupported() {
  osl_log_print(6, "Info: Accessible Max Address Configuration Feature set is not supported.\n");
  std::printf("Accessible Max Address Configuration Feature set is not supported.\n");
}

// The DCO checksum: the two's complement of the sum of bytes 0-510, so
// that the whole sector adds up to 0.
void sealDcoSector(QorBuffer& sector) {
  QorBufRecord record(sector, kDcoSector);
  record.setValue("Checksum", 0);
  uint8_t sum = 0;
  for (unsigned i = 0; i < kDcoSectorLength; ++i) sum = uint8_t(sum + sector[i]);
  record.setValue("Checksum", uint8_t(-sum));
}

// A new maximum address past the native one is refused; a native maximum
// of 0 says nothing, so the request goes ahead with a warning.
qor_status_t checkAgainstNative(uint64_t nativeMax, uint64_t newMax) {
  if (nativeMax == 0) {
    tellInvalidNative();
  } else if (nativeMax < newMax) {
    tellTooLarge(nativeMax + 1);
    return QOR_LIB_STATUS(kCountTooLarge);
  }
  return 0;
}

}  // namespace

qor_status_t QorSataDev::setMaxLba(uint64_t sectorCount) {
  return guarded([&]() -> qor_status_t {
    // A count of 0 has no last address.
    if (sectorCount == 0) return QOR_LIB_STATUS(kCountTooLarge);
    uint64_t newMax = sectorCount - 1;
    if (isDcoSupported()) {
      QorBuffer sector(kDcoSectorLength, QOR_LITTLE_ENDIAN);
      powerCycle();
      if (qor_status_t status = ataCmdSet.dcoIdentify(sector, timeout, quiet())) return status;
      QorBufRecord record(sector, kDcoSector);
      if (qor_status_t status = checkAgainstNative(record.value("Maximum LBA"), newMax)) return status;
      record.setValue("Maximum LBA", newMax);
      sealDcoSector(sector);
      if (qor_status_t status = ataCmdSet.dcoSetConfiguration(sector, timeout, quiet())) return status;
      return refresh();
    }
    uint64_t nativeMax = 0;
    if (qor_status_t status = readNativeMaxAddress(nativeMax)) return status;
    if (qor_status_t status = checkAgainstNative(nativeMax, newMax)) return status;
    if (qor_status_t status = ataCmdSet.setAccessibleMaxAddressExt(newMax, timeout, quiet())) return status;
    return refresh();
  });
}

qor_status_t QorSataDev::checkMaxLbaChange(uint64_t sectorCount) {
  return guarded([&]() -> qor_status_t {
    if (isDcoSupported()) return 0;
    uint64_t nativeMax = 0;
    if (qor_status_t status = readNativeMaxAddress(nativeMax)) return status;
    if (sectorCount == 0 && nativeMax == 0) {
      tellNativeInvalid();
      return QOR_LIB_STATUS(kNativeMaxInvalid);
    }
    if (sectorCount != 0 && nativeMax != 0 && nativeMax < sectorCount - 1) {
      tellTooLarge(nativeMax + 1);
      return QOR_LIB_STATUS(kCountTooLarge);
    }
    return 0;
  });
}

qor_status_t QorSataDev::resetMaxLba() {
  return guarded([&]() -> qor_status_t {
    if (isDcoSupported()) {
      if (qor_status_t status = ataCmdSet.dcoRestore(timeout, quiet())) return status;
      return refresh();
    }
    uint64_t nativeMax = 0;
    if (qor_status_t status = readNativeMaxAddress(nativeMax)) return status;
    if (nativeMax == 0) {
      tellNativeInvalid();
      return QOR_LIB_STATUS(kNativeMaxInvalid);
    }
    if (qor_status_t status = ataCmdSet.setAccessibleMaxAddressExt(nativeMax, timeout, quiet())) return status;
    if (qor_status_t status = refresh()) return status;
    uint64_t sectors = identifyValue("User addressable logical sectors");
    if (sectors == nativeMax + 1) {
      osl_log_print(6, "Info: Maxlba Restore successful and Current size [Disk size: %llu sectors] \n",
                    (unsigned long long)sectors);
      return 0;
    }
    osl_log_print(6, "Info: Maxlba Restore failed and Current size [Disk size: %llu sectors], Expected [Disk size: "
                     "%llu sectors]\n",
                  (unsigned long long)sectors, (unsigned long long)(nativeMax + 1));
    return QOR_LIB_STATUS(kRestoreMismatch);
  });
}

// GET NATIVE MAX ADDRESS EXT of the Accessible Max Address Configuration
// feature set (code 83 without it) answers in the LBA registers. Behind a
// bridge fixed-format sense would cut them to 24 bits, so descriptor-format
// sense is turned on first; where the bridge keeps fixed format the command
// set refuses the cut answer.
qor_status_t QorSataDev::readNativeMaxAddress(uint64_t& nativeMax) {
  if (identifyValue("Accessible maximum address configuration feature set supported") == 0) {
    tellAmacUnsupported();
    return QOR_LIB_STATUS(kUnsupported);
  }
  return withDescriptorSense([&]() -> qor_status_t {
    if (qor_status_t status = ataCmdSet.getNativeMaxAddressExt(timeout, quiet())) return status;
    nativeMax = QorAtaRespBuf(senseBuffer, busType).getLba();
    return 0;
  });
}

}  // namespace DezozuDevlib::DezozuDevlibSata
