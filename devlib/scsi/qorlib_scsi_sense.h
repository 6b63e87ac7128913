// Sense data: the one rule by which sense key, ASC and ASCQ are read from
// raw sense bytes, the INFORMATION the drive marked valid, the walk over the
// descriptors of descriptor-format sense, a named-field copy of fixed-format
// sense, and views of the two sense descriptors that carry a progress
// indication.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "devlib/qorlib_buffer.h"
#include "devlib/qorlib_layout.h"
#include "devlib/scsi/qorlib_scsi_fieldbuf.h"
#include "osl/osl_dev.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal {

// Fixed-format sense (response codes 70h, 71h), in print order.
inline constexpr QorFieldSpec kQorScsiFixedSense[] = {
    {"Valid", 0, 1, qorBit(7)},
    {"Report type and format", 0, 1, qorBits(0, 6)},
    {"Fillmark", 2, 1, qorBit(7)},
    {"End-of-medium", 2, 1, qorBit(6)},
    {"Incorrent data length", 2, 1, qorBit(5)},
    {"Sense data overflow", 2, 1, qorBit(4)},
    {"Sense key", 2, 1, qorBits(0, 3)},
    {"Information", 3, 4, kQorBigEndian},
    {"Additional sense key", 7, 1},  // the additional sense length
    {"Command specific information", 8, 4, kQorBigEndian},
    {"Additional sense code", 12, 1},
    {"Additional sense code qualifier", 13, 1},
    {"Field replaceable unit code", 14, 1},
};
static_assert(qorLayoutValid(kQorScsiFixedSense) && qorLayoutSize(kQorScsiFixedSense) == 15);

// The header of descriptor-format sense (72h, 73h); the descriptors start
// at byte 8 and end at 8 + the additional sense length.
inline constexpr QorFieldSpec kQorScsiDescriptorSense[] = {
    {"Report type and format", 0, 1, qorBits(0, 6)},
    {"Sense key", 1, 1, qorBits(0, 3)},
    {"Additional sense code", 2, 1},
    {"Additional sense code qualifier", 3, 1},
    {"Additional sense length", 7, 1},
};
static_assert(qorLayoutValid(kQorScsiDescriptorSense) && qorLayoutSize(kQorScsiDescriptorSense) == 8);

inline constexpr unsigned kQorScsiSenseDescriptorsStart = 8;

// The information descriptor (00h): "Valid" tells whether "Information"
// holds a value (for a media command, the first block it failed on).
inline constexpr QorFieldSpec kQorScsiInformationDescriptor[] = {
    {"Descriptor Type", 0, 1},
    {"Additional Length", 1, 1},
    {"Valid", 2, 1, qorBit(7)},
    {"Information", 4, 8, kQorBigEndian},
};
static_assert(qorLayoutValid(kQorScsiInformationDescriptor) && qorLayoutSize(kQorScsiInformationDescriptor) == 12);
inline constexpr uint8_t kQorScsiInformationDescriptorType = 0x00;

// Sense key, ASC and ASCQ of raw sense bytes, by their response code (bit 7
// of byte 0 ignored): fixed format bytes 2 (bits 0-3), 12 and 13,
// descriptor format bytes 1 (bits 0-3), 2 and 3. False, with out
// untouched, for any other response code. Throws code 7 when a byte it
// reads lies past the buffer's end.
bool qorScsiSenseCode(const QorBuffer& sense, _osl_cmd_sense_code& out);
// The same rule over the length bytes of sense data a device returned. False,
// with out untouched, also when those bytes are too few for the three values:
// a transport judging a command never reads past what came back.
bool qorScsiSenseCode(const uint8_t* sense, size_t length, _osl_cmd_sense_code& out);

// Whether sense is that of a stopped unit: NOT READY, logical unit not
// ready, initializing command required (02h/04h/02h), which takes START STOP
// UNIT before its medium is reached. False for any other sense, and for a
// buffer too short for the bytes its format needs.
bool qorScsiSenseUnitStopped(const QorBuffer& sense);

// The INFORMATION of sense data when the drive marked it valid: fixed format
// (70h, 71h) with VALID set, or descriptor format (72h, 73h) with an
// information descriptor whose VALID is set. False, with out untouched,
// for anything else: the drive named no value.
bool qorScsiSenseInformation(const QorBuffer& sense, uint64_t& out);

// Walks the descriptors of descriptor-format sense data in order, from byte
// 8 up to 8 + the additional sense length and never past the buffer, calling
// visit(type, offset, size) for each; a descriptor that does not lie whole
// inside that span ends the walk, and so does visit answering false. Sense
// data of any other format has no descriptors.
void qorScsiSenseDescriptors(const QorBuffer& sense,
                             const std::function<bool(uint8_t type, unsigned offset, unsigned size)>& visit);

// A copy of fixed-format sense data with its fields named. Later commands
// that overwrite the source do not change the copy.
class QorScsiSenseData : public QorScsiFieldBuffer {
 public:
  // Throws code 6 for an empty source.
  explicit QorScsiSenseData(const QorBuffer& source);
  // One line "%-30s: %lx [%lu]\n" per field that lies inside the bytes.
  void print(void* file) override;
};

// A view of one 8-byte sense descriptor at an offset of a parent buffer
// (usually the sense buffer after REQUEST SENSE). It owns nothing; the
// constructor throws code 7 unless the 8 bytes lie inside the parent.
class QorScsiSenseDescView : public QorSubBuffer {
 public:
  static constexpr unsigned kLength = 8;
  uint64_t value(std::string_view name) const;

 protected:
  QorScsiSenseDescView(QorBuffer& parent, unsigned offset, QorLayout layout);

 private:
  QorLayout layout_;
};

// Sense key specific descriptor (02h): "SKSV" and "Progress Indication", a
// fraction of 65536.
class QorScsiSenseDataDescProgInd : public QorScsiSenseDescView {
 public:
  static constexpr uint8_t kType = 0x02;
  QorScsiSenseDataDescProgInd(QorBuffer& parent, unsigned offset);
};

// Another progress indication descriptor (0Ah): the sense key, ASC and ASCQ
// of the operation in progress and its "Progress Indication".
class QorScsiSenseDataDescAnotherProgInd : public QorScsiSenseDescView {
 public:
  static constexpr uint8_t kType = 0x0A;
  QorScsiSenseDataDescAnotherProgInd(QorBuffer& parent, unsigned offset);
};

}  // namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal

QORDEX_API_END
