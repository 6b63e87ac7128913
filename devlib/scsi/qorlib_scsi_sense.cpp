// Sense data: key, ASC and ASCQ, the fixed-format copy and the progress
// descriptor views.
#include "devlib/scsi/qorlib_scsi_sense.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "osl/osl_file.h"

namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal {
namespace {

// Reads SCSI sense data in its fixed and descriptor formats. For key, ASC and ASCQ the response
// code in byte 0 picks the field table, and the values are then read by name from the raw bytes.
// The descriptor walk hands each descriptor to a callback, which is how the INFORMATION lookup
// searches descriptor-format data. The code readers and that lookup write their output only once
// the values are read, so a false result leaves it as it was.
constexpr QorFieldSpec kProgIndFields[] = {
    {"Descriptor Type", 0, 1},
    {"Additional Length", 1, 1},
    {"SKSV", 4, 1, qorBit(7)},
    {"Progress Indication", 5, 2, kQorBigEndian},
};
// The progress value starts at byte 6 here, one byte later than in the table above, so the two
// layouts are not interchangeable.
constexpr QorFieldSpec kAnotherProgIndFields[] = {
    {"Descriptor Type", 0, 1},
    {"Additional Length", 1, 1},
    {"Sense Key", 2, 1},
    {"Additional Sense Code", 3, 1},
    {"Additional Sense Code Qualifier", 4, 1},
    {"Progress Indication", 6, 2, kQorBigEndian},
};
// A view spans kLength bytes, so a field beyond them could not be read through it.
static_assert(qorLayoutValid(kProgIndFields) && qorLayoutSize(kProgIndFields) <= QorScsiSenseDescView::kLength);
static_assert(qorLayoutValid(kAnotherProgIndFields) &&
              qorLayoutSize(kAnotherProgIndFields) <= QorScsiSenseDescView::kLength);

enum : uint64_t { kFixedCurrent = 0x70, kFixedDeferred = 0x71, kDescCurrent = 0x72, kDescDeferred = 0x73 };

// The two bytes every sense descriptor starts with.
constexpr QorFieldSpec kDescriptorHeader[] = {
    {"Descriptor Type", 0, 1},
    {"Additional Length", 1, 1},
};
constexpr unsigned kDescriptorHeaderLength = 2;
static_assert(qorLayoutValid(kDescriptorHeader) && qorLayoutSize(kDescriptorHeader) == kDescriptorHeaderLength);

// The table the response code selects, or none.
QorLayout senseLayout(uint64_t responseCode) {
  if (responseCode == kFixedCurrent || responseCode == kFixedDeferred) return kQorScsiFixedSense;
  if (responseCode == kDescCurrent || responseCode == kDescDeferred) return kQorScsiDescriptorSense;
  return {};
}

}  // namespace

namespace {

// Throws code 7 when a byte it reads lies past length.
bool senseCodeOf(unsigned char* bytes, unsigned length, _osl_cmd_sense_code& out) {
  // The format is not known yet, but both tables keep the response code in bits 0-6 of byte 0, so
  // the fixed table serves for either. A first byte of 0xF0 reads as 0x70.
  uint64_t responseCode =
      QorBufRecord(bytes, length, QOR_BIG_ENDIAN, kQorScsiFixedSense).value("Report type and format");
  QorLayout layout = senseLayout(responseCode);
  if (layout.empty()) return false;
  QorBufRecord fields(bytes, length, QOR_BIG_ENDIAN, layout);
  // All three values are read before out is assigned, so a throw on short data leaves out
  // untouched. Fixed format needs 14 bytes, descriptor format 4.
  _osl_cmd_sense_code code{uint8_t(fields.value("Sense key")), uint8_t(fields.value("Additional sense code")),
                           uint8_t(fields.value("Additional sense code qualifier"))};
  out = code;
  return true;
}

}  // namespace

bool qorScsiSenseCode(const QorBuffer& sense, _osl_cmd_sense_code& out) {
  return senseCodeOf(sense.getBuffer(), sense.getLength(), out);
}

void qorScsiSenseDescriptors(const QorBuffer& sense,
                             const std::function<bool(uint8_t type, unsigned offset, unsigned size)>& visit) {
  QorBufRecord header(sense.getBuffer(), sense.getLength(), QOR_BIG_ENDIAN, kQorScsiDescriptorSense);
  // This length is byte 7, the last of the header, so shorter data has no descriptors to walk.
  if (!header.has("Additional sense length")) return;
  uint64_t format = header.value("Report type and format");
  if (format != kDescCurrent && format != kDescDeferred) return;
  // The drive's stated length may exceed what the buffer holds: a length of 12 ends at byte 20,
  // but an 18-byte buffer ends the walk at 18.
  uint64_t end = std::min<uint64_t>(kQorScsiSenseDescriptorsStart + header.value("Additional sense length"),
                                    sense.getLength());
  for (uint64_t at = kQorScsiSenseDescriptorsStart; at + kDescriptorHeaderLength <= end;) {
    QorBufRecord descriptor(sense.getBuffer() + at, unsigned(end - at), QOR_BIG_ENDIAN, kDescriptorHeader);
    // Additional Length does not count the two header bytes: 0x0A makes a 12-byte descriptor. The
    // size is thus at least 2, and the walk moves on even when the length is 0.
    uint64_t size = kDescriptorHeaderLength + descriptor.value("Additional Length");
    if (at + size > end) return;
    if (!visit(uint8_t(descriptor.value("Descriptor Type")), unsigned(at), unsigned(size))) return;
    at += size;
  }
}

bool qorScsiSenseInformation(const QorBuffer& sense, uint64_t& out) {
  QorBufRecord fixed(sense.getBuffer(), sense.getLength(), QOR_BIG_ENDIAN, kQorScsiFixedSense);
  if (!fixed.has("Report type and format")) return false;
  uint64_t format = fixed.value("Report type and format");
  if (format == kFixedCurrent || format == kFixedDeferred) {
    // Information fills bytes 3-6; data that ends sooner gives false instead of a throw.
    if (!fixed.has("Information") || fixed.value("Valid") == 0) return false;
    out = fixed.value("Information");
    return true;
  }
  bool found = false;
  qorScsiSenseDescriptors(sense, [&](uint8_t type, unsigned offset, unsigned size) {
    if (type != kQorScsiInformationDescriptorType) return true;
    QorBufRecord information(sense.getBuffer() + offset, size, QOR_BIG_ENDIAN, kQorScsiInformationDescriptor);
    if (information.has("Information") && information.value("Valid") != 0) {
      out = information.value("Information");
      found = true;
    }
    // The first information descriptor decides, even when it is too short or not marked valid.
    return false;
  });
  return found;
}

bool qorScsiSenseCode(const uint8_t* sense, size_t length, _osl_cmd_sense_code& out) {
  if (sense == nullptr || length == 0) return false;
  // Running out of bytes shows up as a thrown status, which this overload turns into false.
  try {
    // The record only reads; it takes the bytes as the buffers hand them out.
    return senseCodeOf(const_cast<uint8_t*>(sense), unsigned(std::min<size_t>(length, 0xFFFFFFFFu)), out);
  } catch (qor_status_t) {
    return false;
  }
}

bool qorScsiSenseUnitStopped(const QorBuffer& sense) {
  constexpr _osl_cmd_sense_code kStartRequired{0x02, 0x04, 0x02};
  _osl_cmd_sense_code code{};
  // Passing pointer and length selects the overload that answers false for short data, where the
  // buffer overload would throw.
  return qorScsiSenseCode(sense.getBuffer(), sense.getLength(), code) && code.key == kStartRequired.key &&
         code.asc == kStartRequired.asc && code.ascq == kStartRequired.ascq;
}

QorScsiSenseData::QorScsiSenseData(const QorBuffer& source) : QorScsiFieldBuffer(source, kQorScsiFixedSense) {}

void QorScsiSenseData::print(void* file) {
  if (file == nullptr) return;
  QorBufRecord fields = record(baseLayout());
  for (const QorFieldSpec& fieldSpec : baseLayout()) {
    // Skips fields past the end of the data: an 8-byte copy prints up to "Additional sense key"
    // and leaves out the four after it.
    if (!fields.fits(fieldSpec)) continue;
    auto v = static_cast<unsigned long>(fields.value(fieldSpec));
    // The std::string supplies the terminated text %s needs and lives until the call returns.
    osl_file_printf(static_cast<FILE*>(file), "%-30s: %lx [%lu]\n", std::string(fieldSpec.name).c_str(), v, v);
  }
}

QorScsiSenseDescView::QorScsiSenseDescView(QorBuffer& parent, unsigned offset, QorLayout layout)
    : QorSubBuffer(parent, offset, kLength), layout_(layout) {}

// The record is made anew for each call, so the value follows the parent's current bytes.
uint64_t QorScsiSenseDescView::value(std::string_view name) const {
  return QorBufRecord(getBuffer(), getLength(), getEndianess(), layout_).value(name);
}

// The descriptor type is not checked here; the caller picks the class by the type byte, kType.
QorScsiSenseDataDescProgInd::QorScsiSenseDataDescProgInd(QorBuffer& parent, unsigned offset)
    : QorScsiSenseDescView(parent, offset, kProgIndFields) {}

QorScsiSenseDataDescAnotherProgInd::QorScsiSenseDataDescAnotherProgInd(QorBuffer& parent, unsigned offset)
    : QorScsiSenseDescView(parent, offset, kAnotherProgIndFields) {}

}  // namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal
