// ATA registers from the sense data of an ATA PASS-THROUGH.
#include "devlib/ata/qorlib_ata_sense_regs.h"

#include <algorithm>

namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal {

namespace {

// Where one register sits in a layout: the byte of its current value and the
// byte of its 48-bit extension (kNone: not carried).
constexpr uint8_t kNone = 0xFF;
struct RegisterSlot {
  QorAtaRegister reg;
  uint8_t current;
  uint8_t previous;
};

// The ATA Status Return descriptor (09h), offsets from the descriptor start.
constexpr RegisterSlot kStatusReturnDescriptor[] = {
    {kQorAtaRegError, 3, kNone},    {kQorAtaRegCount, 5, 4},        {kQorAtaRegLbaLow, 7, 6},
    {kQorAtaRegLbaMid, 9, 8},       {kQorAtaRegLbaHigh, 11, 10},    {kQorAtaRegDevice, 12, kNone},
    {kQorAtaRegStatus, 13, kNone},
};
constexpr uint8_t kStatusReturnType = 0x09;
constexpr size_t kStatusReturnLength = 14;
constexpr uint8_t kDescriptorExtend = 0x01;  // descriptor byte 2

// A fixed-format layout: the registers, then the byte that holds EXTEND and
// the two "upper nonzero" flags of a 48-bit answer whose upper register
// halves fixed format cannot carry.
struct FixedLayout {
  RegisterSlot slots[kQorAtaRegisterCount];
  uint8_t flags;
};
// SAT: error, status, device and count in the INFORMATION field, the flags
// and LBA 23:0 in the COMMAND-SPECIFIC INFORMATION field.
constexpr FixedLayout kSatFixed = {{{kQorAtaRegError, 3, kNone},
                                    {kQorAtaRegStatus, 4, kNone},
                                    {kQorAtaRegDevice, 5, kNone},
                                    {kQorAtaRegCount, 6, kNone},
                                    {kQorAtaRegLbaLow, 9, kNone},
                                    {kQorAtaRegLbaMid, 10, kNone},
                                    {kQorAtaRegLbaHigh, 11, kNone}},
                                   8};
// Older libata versions (Linux 6.1 among them) write the same fields eight
// bytes further on, from the COMMAND-SPECIFIC INFORMATION field. They still
// announce 18 bytes of sense, so LBA 15:8 and 23:16 (bytes 18 and 19) never
// reach the caller.
constexpr FixedLayout kLibataFixed = {{{kQorAtaRegError, 8, kNone},
                                       {kQorAtaRegStatus, 9, kNone},
                                       {kQorAtaRegDevice, 10, kNone},
                                       {kQorAtaRegCount, 11, kNone},
                                       {kQorAtaRegLbaLow, 17, kNone},
                                       {kQorAtaRegLbaMid, 18, kNone},
                                       {kQorAtaRegLbaHigh, 19, kNone}},
                                      16};
constexpr uint8_t kFixedExtend = 0x80;
constexpr uint8_t kCountUpperNonzero = 0x40;
constexpr uint8_t kLbaUpperNonzero = 0x20;
// libata's layout is told by its status register at byte 9, up to its count.
constexpr size_t kLibataMinimum = 12;

// The ATA Status Return descriptor of descriptor-format sense: its offset,
// or 0 when there is none that lies whole inside the sense.
size_t findStatusReturn(const uint8_t* sense, size_t len) {
  constexpr size_t kFirst = 8;
  size_t end = std::min(len, kFirst + sense[7]);
  for (size_t p = kFirst; p + 2 <= end; p += size_t(2) + sense[p + 1]) {
    if (sense[p] == kStatusReturnType && sense[p + 1] >= kStatusReturnLength - 2 && p + kStatusReturnLength <= end)
      return p;
  }
  return 0;
}

QorAtaSenseRegisters readDescriptor(const uint8_t* sense, size_t at) {
  QorAtaSenseRegisters r;
  const uint8_t* d = sense + at;
  r.form = QorAtaSenseForm::Descriptor;
  r.complete = true;
  r.extended = (d[2] & kDescriptorExtend) != 0;
  r.descriptorOffset = at;
  for (const RegisterSlot& slot : kStatusReturnDescriptor) {
    r.current[slot.reg] = d[slot.current];
    if (r.extended && slot.previous != kNone) r.previous[slot.reg] = d[slot.previous];
  }
  return r;
}

// Registers of a fixed layout; a register whose byte lies past the sense
// reads 0 and leaves the answer incomplete.
QorAtaSenseRegisters readFixed(const FixedLayout& layout, const uint8_t* sense, size_t len) {
  QorAtaSenseRegisters r;
  r.form = QorAtaSenseForm::Fixed;
  bool carried = layout.flags < len;
  uint8_t flags = carried ? sense[layout.flags] : 0;
  for (const RegisterSlot& slot : layout.slots) {
    if (slot.current < len) r.current[slot.reg] = sense[slot.current];
    else carried = false;
  }
  r.extended = (flags & kFixedExtend) != 0;
  r.complete = carried && (flags & (kCountUpperNonzero | kLbaUpperNonzero)) == 0;
  return r;
}

}  // namespace

uint64_t QorAtaSenseRegisters::lba() const {
  uint64_t value = 0;
  for (QorAtaRegister reg : {kQorAtaRegLbaHigh, kQorAtaRegLbaMid, kQorAtaRegLbaLow}) value = value << 8 | previous[reg];
  for (QorAtaRegister reg : {kQorAtaRegLbaHigh, kQorAtaRegLbaMid, kQorAtaRegLbaLow}) value = value << 8 | current[reg];
  return value;
}

QorAtaSenseRegisters qorAtaSenseRegisters(const uint8_t* sense, size_t len) {
  if (sense == nullptr || len < 8) return {};
  uint8_t response = sense[0] & 0x7F;  // bit 7 is VALID
  if (response == 0x72 || response == 0x73) {
    size_t at = findStatusReturn(sense, len);
    return at != 0 ? readDescriptor(sense, at) : QorAtaSenseRegisters{};
  }
  if (response != 0x70 && response != 0x71) return {};
  // A completed command always leaves a status bit set (DRDY at least),
  // which tells the two layouts apart; sense of a command the translator
  // refused itself (ILLEGAL REQUEST) has neither, and carries no registers.
  if (sense[4] != 0) return readFixed(kSatFixed, sense, len);
  bool informationEmpty = sense[3] == 0 && sense[5] == 0 && sense[6] == 0;
  if (len >= kLibataMinimum && informationEmpty && sense[9] != 0) return readFixed(kLibataFixed, sense, len);
  return {};
}

}  // namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal
