/*
 * Reduces the security bits of IDENTIFY data or of a device property record to one QorAtaSecurity
 * value and classifies it. Both qorAtaSecurityOf overloads fill the same struct, so later code
 * need not know the source. machineState() asks contradiction() first and numbers only states
 * whose bits agree.
 */
#include "devlib/ata/qorlib_ata_security.h"

namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal {

QorAtaSecurity::Contradiction QorAtaSecurity::contradiction() const {
  if (!supported || !locked) return kConsistent;
  // Tested before frozen, so a drive reported locked and frozen without a password comes out as
  // kLockedWithoutPassword.
  if (!enabled) return kLockedWithoutPassword;
  return frozen ? kLockedAndFrozen : kConsistent;
}

int QorAtaSecurity::machineState() const {
  if (!supported || contradiction() != kConsistent) return 0;
  if (!enabled) return frozen ? 2 : 1;
  // frozen needs no test here: contradiction() has already turned locked and frozen into 0.
  if (locked) return 4;
  return frozen ? 6 : 5;
}

QorAtaSecurity qorAtaSecurityOf(const QorAtaIdentifyBuffer& identify) {
  auto set = [&identify](const char* name) { return identify.value(name) != 0; };
  QorAtaSecurity security;
  security.supported = set("Security supported") || set("Security feature set supported");
  if (!security.supported) return security;
  security.enabled = set("Security enabled") || set("Security feature set enabled");
  security.locked = set("Security locked");
  security.frozen = set("Security frozen");
  security.countExpired = set("Security count expired");
  security.enhancedEraseSupported = set("Enhanced security erase supported");
  security.masterPasswordMaximum = set("Master password capability");
  return security;
}

// The record's flags are copied without regard to supported; countExpired and
// masterPasswordMaximum keep their default false.
QorAtaSecurity qorAtaSecurityOf(const _QorDevProperty& property) {
  QorAtaSecurity security;
  security.supported = property.security_supported != 0;
  security.enabled = property.security_enabled != 0;
  security.locked = property.security_locked != 0;
  security.frozen = property.security_frozen != 0;
  security.enhancedEraseSupported = property.enhanced_erase_supported != 0;
  return security;
}

}  // namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal
