#include "devlib/ata/qorlib_ata_security.h"

namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal {

int QorAtaSecurity::machineState() const {
  if (!supported) return 0;
  if (!enabled) return locked ? 0 : (frozen ? 2 : 1);
  if (locked) return frozen ? 0 : 4;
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

}  // namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal
