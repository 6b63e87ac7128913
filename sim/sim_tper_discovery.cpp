// Level 0 Discovery of the simulated TPer: the header and one descriptor
// per feature the TPer has, each a 4-byte header (code, version, length of
// what follows) and its fields, laid out as the TCG Core, the SSCs and the
// DataStore feature set publish them. The maker's Logical Port Settings
// feature lists each port as 8 bytes: its identifier and a locked byte.
#include <algorithm>

#include "sim/sim_tper.h"

namespace QordexSim {
namespace {

constexpr SimField kParameterLength{0, 4};
constexpr SimField kRevision{4, 4};
constexpr unsigned kHeaderLength = 48;
constexpr uint32_t kRevisionOne = 1;

constexpr SimField kCode{0, 2};
constexpr unsigned kVersionByte = 2;
constexpr unsigned kLengthByte = 3;
constexpr uint8_t kVersionOne = 0x10;  // version in bits 4-7
constexpr unsigned kDescHeader = 4;

// TPer: synchronous protocol and streaming supported.
constexpr uint8_t kTperSupport = 0x11;
// Locking byte 4.
constexpr uint8_t kLockingSupported = 0x01, kLockingEnabled = 0x02, kLocked = 0x04, kMediaEncryption = 0x08;
// SSC descriptors.
constexpr SimField kBaseComId{4, 2};
constexpr SimField kComIdCount{6, 2};
constexpr SimField kAdminCount{9, 2};
constexpr SimField kUserCount{11, 2};
constexpr unsigned kInitialSidPin = 13;    // 00h: C_PIN_SID is the MSID
constexpr unsigned kSidPinOnRevert = 14;   // 00h: C_PIN_SID goes back to the MSID
// DataStore: one table, the size, alignment 1.
constexpr SimField kMaxTables{6, 2};
constexpr SimField kMaxTotalSize{8, 4};
constexpr SimField kAlignment{12, 4};
// Logical ports.
constexpr unsigned kPortEntry = 8;
constexpr SimField kPortId{0, 4};
constexpr unsigned kPortLocked = 4;

constexpr uint16_t kFeatureTper = 0x0001, kFeatureLocking = 0x0002, kFeatureOpal1 = 0x0200,
                   kFeatureOpal2 = 0x0203, kFeatureEnterprise = 0x0100, kFeaturePyrite = 0x0302, kFeaturePyrite2 = 0x0303,
                   kFeatureDataStore = 0x0202, kFeatureLogicalPorts = 0xC001;


// A descriptor of code with length bytes after its header.
Bytes descriptor(uint16_t code, unsigned length) {
  Bytes d(kDescHeader + length);
  putBe(d, kCode, code);
  d[kVersionByte] = kVersionOne;
  d[kLengthByte] = uint8_t(length);
  return d;
}

Bytes sscDescriptor(SimTcgSsc ssc, uint16_t baseComId) {
  Bytes d;
  switch (ssc) {
    case SimTcgSsc::Opal1: d = descriptor(kFeatureOpal1, 12); break;
    case SimTcgSsc::Opal2:
      d = descriptor(kFeatureOpal2, 16);
      putBe(d, kAdminCount, kSimOpalAdmins);
      putBe(d, kUserCount, kSimOpalUsers);
      break;
    case SimTcgSsc::Enterprise: d = descriptor(kFeatureEnterprise, 16); break;
    case SimTcgSsc::Pyrite: d = descriptor(kFeaturePyrite, 12); break;
    case SimTcgSsc::Pyrite2: d = descriptor(kFeaturePyrite2, 12); break;
    case SimTcgSsc::None: return d;
  }
  putBe(d, kBaseComId, baseComId);
  putBe(d, kComIdCount, 1);
  if (ssc == SimTcgSsc::Opal2 || ssc == SimTcgSsc::Pyrite || ssc == SimTcgSsc::Pyrite2)
    d[kInitialSidPin] = d[kSidPinOnRevert] = 0;
  return d;
}

}  // namespace

Bytes SimTper::discovery() const {
  std::vector<Bytes> features;
  Bytes tper = descriptor(kFeatureTper, 12);
  tper[kDescHeader] = kTperSupport;
  features.push_back(tper);

  Bytes locking = descriptor(kFeatureLocking, 12);
  locking[kDescHeader] = uint8_t(kLockingSupported | (lockingEnabled() ? kLockingEnabled : 0) |
                                 (locked() ? kLocked : 0) | (mediaEncryption() ? kMediaEncryption : 0));
  features.push_back(locking);

  if (config_.ssc != SimTcgSsc::None) features.push_back(sscDescriptor(config_.ssc, config_.baseComId));

  if (!config_.ports.empty()) {
    Bytes ports = descriptor(kFeatureLogicalPorts, unsigned(config_.ports.size() * kPortEntry));
    for (size_t i = 0; i < config_.ports.size(); ++i) {
      std::span<uint8_t> entry = std::span<uint8_t>(ports).subspan(kDescHeader + i * kPortEntry, kPortEntry);
      putBe(entry, kPortId, config_.ports[i].id);
      entry[kPortLocked] = config_.ports[i].locked ? 1 : 0;
    }
    features.push_back(ports);
  }
  if (config_.dataStoreSize != 0 && config_.dataStoreFeature.value_or(config_.ssc != SimTcgSsc::Enterprise)) {
    Bytes ds = descriptor(kFeatureDataStore, 12);
    putBe(ds, kMaxTables, 1);
    putBe(ds, kMaxTotalSize, config_.dataStoreMax.value_or(config_.dataStoreSize));
    putBe(ds, kAlignment, 1);
    features.push_back(ds);
  }

  Bytes out(kHeaderLength);
  for (const Bytes& f : features) out.insert(out.end(), f.begin(), f.end());
  putBe(out, kParameterLength, out.size() - kParameterLength.length);
  putBe(out, kRevision, kRevisionOne);
  return out;
}

}  // namespace QordexSim
