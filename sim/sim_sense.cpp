// Sense data builders of the simulated drives.
#include "sim/sim_sense.h"

namespace QordexSim {
namespace {

// Fixed format: 18 bytes.
constexpr SimField kFixedResponse{0, 1};
constexpr SimBits kFixedKey{2, 0, 4};
constexpr SimField kFixedAddLength{7, 1};
constexpr SimField kFixedAsc{12, 1};
constexpr SimField kFixedAscq{13, 1};
constexpr unsigned kFixedSize = 18;
constexpr SimField kFixedInformation{3, 4};
constexpr SimBits kFixedSksv{15, 7, 1};
constexpr SimField kFixedProgress{16, 2};

// The ATA registers in fixed format (SAT).
constexpr SimBits kFixedValid{0, 7, 1};
// These four registers share bytes 3 to 6 with the INFORMATION field, so a fixed-format sense
// carries either an LBA there or registers, not both.
constexpr SimField kFixedInfoError{3, 1};
constexpr SimField kFixedInfoStatus{4, 1};
constexpr SimField kFixedInfoDevice{5, 1};
constexpr SimField kFixedInfoCount{6, 1};
constexpr SimBits kFixedExtend{8, 7, 1};
constexpr SimBits kFixedCountUpper{8, 6, 1};
constexpr SimBits kFixedLbaUpper{8, 5, 1};
constexpr SimField kFixedLbaLow{9, 1};
constexpr SimField kFixedLbaMid{10, 1};
constexpr SimField kFixedLbaHigh{11, 1};

// Descriptor format: 8-byte header, then the descriptors.
constexpr SimField kDescResponse{0, 1};
constexpr SimBits kDescKey{1, 0, 4};
constexpr SimField kDescAsc{2, 1};
constexpr SimField kDescAscq{3, 1};
constexpr SimField kDescAddLength{7, 1};
constexpr unsigned kDescHeaderSize = 8;

// Information descriptor (00h) and sense key specific descriptor (02h), at
// their own offset 0.
constexpr SimField kInfoType{0, 1};
constexpr SimField kInfoAddLength{1, 1};
constexpr SimBits kInfoValid{2, 7, 1};
constexpr SimField kInfoValue{4, 8};
constexpr unsigned kInfoSize = 12;
constexpr SimField kSksType{0, 1};
constexpr SimField kSksAddLength{1, 1};
constexpr SimBits kSksValid{4, 7, 1};
constexpr SimField kSksProgress{5, 2};
constexpr unsigned kSksSize = 8;

// ATA Status Return descriptor, at its own offset 0.
constexpr SimField kRetCode{0, 1};
constexpr SimField kRetAddLength{1, 1};
constexpr SimBits kRetExtend{2, 0, 1};
constexpr SimField kRetError{3, 1};
constexpr SimField kRetCountExt{4, 1};
constexpr SimField kRetCount{5, 1};
constexpr SimField kRetLbaLowExt{6, 1};
constexpr SimField kRetLbaLow{7, 1};
constexpr SimField kRetLbaMidExt{8, 1};
constexpr SimField kRetLbaMid{9, 1};
constexpr SimField kRetLbaHighExt{10, 1};
constexpr SimField kRetLbaHigh{11, 1};
constexpr SimField kRetDevice{12, 1};
constexpr SimField kRetStatus{13, 1};
constexpr unsigned kRetSize = 14;

}  // namespace

// Both formats begin here; the other builders take this result and add to it. The descriptor form
// is the bare 8-byte header with additional length 0, which has to be rewritten once a descriptor
// follows.
Bytes simSense(uint8_t key, SimAsc code, bool descriptor) {
  if (descriptor) {
    Bytes s(kDescHeaderSize);
    putBe(s, kDescResponse, 0x72);
    putBits(s, kDescKey, key);
    putBe(s, kDescAsc, code.asc);
    putBe(s, kDescAscq, code.ascq);
    putBe(s, kDescAddLength, 0);
    return s;
  }
  Bytes s(kFixedSize);
  putBe(s, kFixedResponse, 0x70);
  putBits(s, kFixedKey, key);
  // The additional length counts what follows byte 7, so an 18-byte sense states 10.
  putBe(s, kFixedAddLength, kFixedSize - 8);
  putBe(s, kFixedAsc, code.asc);
  putBe(s, kFixedAscq, code.ascq);
  return s;
}

namespace {

// Descriptor sense with one more descriptor.
Bytes withDescriptor(uint8_t key, SimAsc code, const Bytes& descriptor) {
  Bytes s = simSense(key, code, true);
  s.insert(s.end(), descriptor.begin(), descriptor.end());
  // Without this the header would still state 0 and a reader would stop before the descriptor.
  // With a 14-byte descriptor the sense is 22 bytes long and the length becomes 22 - 8 = 14.
  putBe(s, kDescAddLength, s.size() - kDescHeaderSize);
  return s;
}

}  // namespace

Bytes simSenseWithInfo(uint8_t key, SimAsc code, uint64_t info, bool descriptor) {
  if (descriptor) {
    Bytes d(kInfoSize);
    putBe(d, kInfoType, 0x00);
    // A descriptor's own length leaves out its type and length bytes: 12 - 2 = 10.
    putBe(d, kInfoAddLength, kInfoSize - 2);
    putBits(d, kInfoValid, 1);
    putBe(d, kInfoValue, info);
    return withDescriptor(key, code, d);
  }
  Bytes s = simSense(key, code, false);
  // Fixed format has only four bytes for the value. 0xFFFFFFFF is still stored; 0x100000000 leaves
  // VALID clear and the field unwritten, rather than passing off a truncated LBA as the real one.
  if (info <= 0xFFFFFFFFu) {
    putBits(s, kFixedValid, 1);
    putBe(s, kFixedInformation, info);
  }
  return s;
}

Bytes simSenseWithProgress(uint8_t key, SimAsc code, uint16_t progress, bool descriptor) {
  if (descriptor) {
    Bytes d(kSksSize);
    putBe(d, kSksType, 0x02);
    putBe(d, kSksAddLength, kSksSize - 2);
    putBits(d, kSksValid, 1);
    putBe(d, kSksProgress, progress);
    return withDescriptor(key, code, d);
  }
  // Bytes 15 to 17 lie inside the 18 bytes already counted, so the additional length needs no
  // change. A progress of 0x4000 reads as a quarter done.
  Bytes s = simSense(key, code, false);
  putBits(s, kFixedSksv, 1);
  putBe(s, kFixedProgress, progress);
  return s;
}

// Upper register bytes come from the previous values, lower ones from the current values,
// interleaved in the descriptor. With ext48, LBA 0x010203040506 fills bytes 6 to 11 as 03 06 02 05
// 01 04. Without ext48 the upper bytes are sent as 0, whatever the previous registers hold.
Bytes simSenseWithAtaReturn(uint8_t key, SimAsc code, const SimAtaRegisters& regs, bool ext48) {
  Bytes d(kRetSize);
  const auto& cur = regs.current;
  const auto& prev = regs.previous;
  putBe(d, kRetCode, 0x09);
  putBe(d, kRetAddLength, kRetSize - 2);
  putBits(d, kRetExtend, ext48 ? 1 : 0);
  putBe(d, kRetError, cur[kRegError]);
  putBe(d, kRetCountExt, ext48 ? prev[kRegCount] : 0);
  putBe(d, kRetCount, cur[kRegCount]);
  putBe(d, kRetLbaLowExt, ext48 ? prev[kRegLbaLow] : 0);
  putBe(d, kRetLbaLow, cur[kRegLbaLow]);
  putBe(d, kRetLbaMidExt, ext48 ? prev[kRegLbaMid] : 0);
  putBe(d, kRetLbaMid, cur[kRegLbaMid]);
  putBe(d, kRetLbaHighExt, ext48 ? prev[kRegLbaHigh] : 0);
  putBe(d, kRetLbaHigh, cur[kRegLbaHigh]);
  putBe(d, kRetDevice, cur[kRegDevice]);
  putBe(d, kRetStatus, cur[kRegStatus]);
  return withDescriptor(key, code, d);
}

Bytes simFixedSenseWithAtaReturn(uint8_t key, SimAsc code, const SimAtaRegisters& regs, bool ext48) {
  Bytes s = simSense(key, code, false);
  const auto& cur = regs.current;
  const auto& prev = regs.previous;
  // Must come after simSense, which writes byte 0 whole; this turns its 0x70 into 0xF0.
  putBits(s, kFixedValid, 1);
  putBe(s, kFixedInfoError, cur[kRegError]);
  putBe(s, kFixedInfoStatus, cur[kRegStatus]);
  putBe(s, kFixedInfoDevice, cur[kRegDevice]);
  putBe(s, kFixedInfoCount, cur[kRegCount]);
  putBits(s, kFixedExtend, ext48 ? 1 : 0);
  putBits(s, kFixedCountUpper, ext48 && prev[kRegCount] != 0 ? 1 : 0);
  // One flag stands for all three upper LBA bytes: it says that some bit above LBA 23:0 is set,
  // not which. Upper bytes 03 02 01 give 1, and the values themselves are not kept in this format.
  putBits(s, kFixedLbaUpper, ext48 && (prev[kRegLbaLow] | prev[kRegLbaMid] | prev[kRegLbaHigh]) != 0 ? 1 : 0);
  putBe(s, kFixedLbaLow, cur[kRegLbaLow]);
  putBe(s, kFixedLbaMid, cur[kRegLbaMid]);
  putBe(s, kFixedLbaHigh, cur[kRegLbaHigh]);
  return s;
}

SimScsiOutcome simCheckCondition(Bytes sense) {
  SimScsiOutcome out;
  out.status = kStatusCheckCondition;
  // The sense is taken by value and moved on, so a builder's result can be passed straight in
  // without a further copy.
  out.sense = std::move(sense);
  return out;
}

}  // namespace QordexSim
