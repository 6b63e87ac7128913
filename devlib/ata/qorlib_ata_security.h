// The state of a SATA drive's security feature set as its IDENTIFY DEVICE
// data reports it. This is the one reading of those words: the check made
// before a warning or countdown, the command set's naming of an abort, the
// device property record, the feature read and the security commands all
// take the state from here, so that a drive is never locked for one of them
// and unlocked for another.
#pragma once

#include "devlib/ata/qorlib_ata_identify.h"
#include "devlib/qorlib_devrecords.h"
#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal {

struct QorAtaSecurity {
  bool supported = false;
  bool enabled = false;  // a user password is set
  bool locked = false;
  bool frozen = false;
  bool countExpired = false;  // the password attempts are used up until a reset
  bool enhancedEraseSupported = false;
  bool masterPasswordMaximum = false;  // the master password cannot unlock the drive

  // Bits that contradict each other: a state the security state machine
  // does not have. A drive is locked only with a user password set, and a
  // locked drive refuses SECURITY FREEZE LOCK, so it is never frozen.
  enum Contradiction : uint8_t {
    kConsistent = 0,
    kLockedWithoutPassword = 1,
    kLockedAndFrozen = 2,
  };
  Contradiction contradiction() const;

  // The drive's place in the security state machine: 1 disabled, 2 disabled
  // and frozen, 4 locked, 5 enabled, 6 enabled and frozen; 0 without the
  // feature set or where the bits contradict each other.
  int machineState() const;
};

// Word 128 holds the state (bit 0 supported, 1 enabled, 2 locked, 3 frozen,
// 4 count expired, 5 enhanced erase supported, 8 master password
// capability); word 82 bit 1 repeats its bit 0 and word 85 bit 1 its bit 1.
// A drive that sets a bit in either place is taken at it: one that has the
// feature set and is locked refuses every media access whichever word it
// left clear, and a drive whose password is taken as unset would be given
// another. The state bits are read only with the feature set: without it
// word 128 describes nothing.
QorAtaSecurity qorAtaSecurityOf(const QorAtaIdentifyBuffer& identify);
// The same state as the device property record carries it (which is filled
// from the reading above): supported, enabled, locked and frozen.
QorAtaSecurity qorAtaSecurityOf(const _QorDevProperty& property);

}  // namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal

QORDEX_API_END
