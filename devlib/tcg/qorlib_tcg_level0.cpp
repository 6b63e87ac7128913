// Level 0 Discovery data: the descriptor walk, the getters and the print.
#include "devlib/tcg/qorlib_tcg_level0.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "devlib/qorlib_guard.h"
#include "osl/osl_file.h"

// Holds a drive's discovery response and hands out typed objects for the descriptors in it. A
// lookup by feature code walks the variable-length descriptors behind the 48-byte header, and a
// second form of it checks that the one found lies within the declared data. The typed getters end
// in one template that creates the object and records it in m_allocated, the list that decides
// what may be deleted later. Giving a descriptor back takes it off that list and destroys it; the
// destructor does the same for those still listed.
#define QOR_STATUS_UNIT "qorlib_buffer_tcg"

namespace DezozuDevlib::DezozuDevlibTcg {
namespace {

constexpr QorFieldSpec kHeaderFields[] = {
    {"Length of parameter data", 0, 4},
    {"Data structure revision", 4, 4},
};
// 16 + 32 = 48, so the vendor bytes end exactly where the header does and the first descriptor
// begins.
constexpr unsigned kVendorOffset = 16;
constexpr unsigned kVendorLength = 32;
// Position of the length byte within a descriptor. It counts only the bytes after the descriptor's
// header, so DescHeaderLen is added wherever it is used.
constexpr unsigned kLengthByte = 3;
static_assert(qorLayoutValid(kHeaderFields));

}  // namespace

// ---- Header ----

QorTcgLevel0DiscoveryHeader::QorTcgLevel0DiscoveryHeader(QorBuffer& discovery)
    : QorSubBuffer(discovery, 0, HeaderLength),
      m_dataLength(QorBufRecord(*this, kHeaderFields).field(kHeaderFields[0], "")),
      m_revision(QorBufRecord(*this, kHeaderFields).field(kHeaderFields[1], "")),
      m_vendorData(*this, kVendorOffset, kVendorLength) {}

QorTcgLevel0DiscoveryHeader::~QorTcgLevel0DiscoveryHeader() = default;

void QorTcgLevel0DiscoveryHeader::print(void* file) {
  FILE* out = static_cast<FILE*>(file);
  if (out == nullptr) return;
  unsigned long long length = m_dataLength.value(), revision = m_revision.value();
  osl_file_printf(out, "DataLen           : %llu [ %llx ]\n", length, length);
  osl_file_printf(out, "StructRev         : %llu [ %llx ]\n", revision, revision);
  osl_file_printf(out, "::VendorData buffer::\n");
  m_vendorData.hexDump(file);
}

// ---- Discovery data ----

QorTcgLevel0DiscoveryData::QorTcgLevel0DiscoveryData() : QorBuffer(kLength, QOR_BIG_ENDIAN), m_header(*this) {}

// The cast selects the plain copy of the bytes. m_header is built anew on this object, since a
// view of the other's bytes could outlive them, and m_allocated starts empty, since two owners
// would delete the same descriptors twice.
QorTcgLevel0DiscoveryData::QorTcgLevel0DiscoveryData(QorTcgLevel0DiscoveryData& other)
    : QorBuffer(static_cast<const QorBuffer&>(other)), m_header(*this) {}

QorTcgLevel0DiscoveryData::QorTcgLevel0DiscoveryData(const QorTcgLevel0DiscoveryData& other)
    : QorBuffer(static_cast<const QorBuffer&>(other)), m_header(*this) {}

// Members and the base buffer are destroyed only after this body, so the descriptors go while the
// bytes they view still exist.
QorTcgLevel0DiscoveryData::~QorTcgLevel0DiscoveryData() { cleanAllocated(); }

// Throws because the return type has no room for a status; setBuffer and resize return the same
// code instead.
QorBuffer& QorTcgLevel0DiscoveryData::operator=(const QorBuffer&) { throw qor_status_t(QOR_LIB_STATUS(1)); }

qor_status_t QorTcgLevel0DiscoveryData::setBuffer(unsigned char*, unsigned, _QorByteEndianess) {
  return QOR_LIB_STATUS(1);
}

// Asking for the present length moves nothing, so it succeeds.
qor_status_t QorTcgLevel0DiscoveryData::resize(unsigned length) {
  return length == getLength() ? 0 : QOR_LIB_STATUS(1);
}

// The response ends where its header says: its length field counts the
// bytes after itself. What lies beyond is no part of it.
unsigned QorTcgLevel0DiscoveryData::dataEnd() const {
  // A declared 508 gives 508 + 4 = 512. A declared 5000 is cut to the buffer's 2048. A header of
  // zeros gives 4, which lies before byte 48, so the walk finds nothing.
  uint64_t declared = m_header.m_dataLength.value() + kHeaderFields[0].length;
  return unsigned(std::min<uint64_t>(declared, getLength()));
}

unsigned QorTcgLevel0DiscoveryData::getFeatureOffset(uint16_t featureCode) const {
  // Code 0 marks the end of the list and can never be a match. Offset 0 can mean absent because no
  // descriptor begins before byte 48.
  if (featureCode == 0) return 0;
  const unsigned char* data = getBuffer();
  const unsigned end = dataEnd();
  // A descriptor's header is read only when all of it lies within the data. Each step is at least
  // DescHeaderLen, even for a length byte of 0, so the walk ends. A length byte of 12 at offset 48
  // leads to 60 + DescHeaderLen.
  for (unsigned offset = QorTcgLevel0DiscoveryHeader::HeaderLength; offset + QorTcgLevel0FeatureDesc::DescHeaderLen <=
                                                                    end;
       offset += QorTcgLevel0FeatureDesc::DescHeaderLen + data[offset + kLengthByte]) {
    uint16_t code = uint16_t(data[offset] << 8 | data[offset + 1]);
    if (code == 0) return 0;
    // The first match wins. Its body may still run past the end; the overload that returns a
    // status checks that.
    if (code == featureCode) return offset;
  }
  return 0;
}

qor_status_t QorTcgLevel0DiscoveryData::getFeatureOffset(uint16_t featureCode, unsigned& offset) const {
  unsigned found = getFeatureOffset(featureCode);
  if (found == 0) return QOR_LIB_STATUS(7);
  // The header is tested before the length byte inside it is read. offset is written only when
  // header and body both fit.
  if (found + QorTcgLevel0FeatureDesc::DescHeaderLen > dataEnd() ||
      found + QorTcgLevel0FeatureDesc::DescHeaderLen + getBuffer()[found + kLengthByte] > dataEnd())
    return QOR_LIB_STATUS(6);
  offset = found;
  return 0;
}

template <class Desc>
qor_status_t QorTcgLevel0DiscoveryData::getDesc(Desc*& desc, uint16_t featureCode) {
  desc = nullptr;
  unsigned offset = 0;
  if (qor_status_t status = getFeatureOffset(featureCode, offset)) return status;
  // Lives outside the lambda so that the failure path can see an object that was built but could
  // not be recorded. When the constructor throws, it is still null.
  Desc* made = nullptr;
  qor_status_t status = qorlib_guarded(
      [&]() -> qor_status_t {
        made = new Desc(this, offset);
        addToAllocated(made);
        return 0;
      },
      [](QorGuardFailure f) { return QOR_LIB_STATUS(f == QorGuardFailure::OutOfMemory ? 8 : 1); });
  // If the list could not grow, the new object is in no list and has to be deleted here. desc
  // stays null on this path.
  if (status != 0) {
    if (made != nullptr && !remFromAllocated(made)) delete made;
    return status;
  }
  desc = made;
  return 0;
}

qor_status_t QorTcgLevel0DiscoveryData::getTPerFeatureDesc(QorTcgLevel0TPerFeatureDesc*& desc) {
  return getDesc(desc, TCG_FEATURE_TPER);
}
qor_status_t QorTcgLevel0DiscoveryData::getLockingFeatureDesc(QorTcgLevel0LockingFeatureDesc*& desc) {
  return getDesc(desc, TCG_FEATURE_LOCKING);
}
qor_status_t QorTcgLevel0DiscoveryData::getRptFeatureDesc(QorTcgLevel0GeoRptFeatureDesc*& desc) {
  return getDesc(desc, TCG_FEATURE_GEOMETRY);
}
qor_status_t QorTcgLevel0DiscoveryData::getEntepriseSscFeatureDesc(QorTcgLevel0EnterpriseSscFeatureDesc*& desc) {
  return getDesc(desc, TCG_FEATURE_ENTERPRISE);
}
qor_status_t QorTcgLevel0DiscoveryData::getOpalSscV1FeatureDesc(QorTcgLevel0OpalSscV1FeatureDesc*& desc) {
  return getDesc(desc, TCG_FEATURE_OPAL_V1);
}
qor_status_t QorTcgLevel0DiscoveryData::getLogDsFeatureDesc(QorTcgLevel0DsFeatureDesc*& desc) {
  return getDesc(desc, TCG_FEATURE_DATASTORE);
}
qor_status_t QorTcgLevel0DiscoveryData::getOpalSscV2FeatureDesc(QorTcgLevel0OpalSscV2FeatureDesc*& desc) {
  return getDesc(desc, TCG_FEATURE_OPAL_V2);
}
qor_status_t QorTcgLevel0DiscoveryData::getPyriteSscFeatureDesc(QorTcgLevel0PyriteSscFeatureDesc*& desc) {
  // With neither version present, the second code is looked up and its code 7 comes back.
  return getDesc(desc, isFeatureSupported(TCG_FEATURE_PYRITE) ? TCG_FEATURE_PYRITE : TCG_FEATURE_PYRITE_V2);
}
qor_status_t QorTcgLevel0DiscoveryData::getLogPortSetFeatureDesc(QorTcgLevel0LogPortSetFeatureDesc*& desc) {
  return getDesc(desc, TCG_FEATURE_LOGICAL_PORTS);
}

namespace {

template <class Desc>
qor_status_t sscDesc(QorTcgLevel0DiscoveryData& data, qor_status_t (QorTcgLevel0DiscoveryData::*getter)(Desc*&),
                     QorTcgLevel0SscFeatureDesc*& out) {
  // The getter wants a reference to a pointer of its own descriptor type, which a base class
  // pointer cannot bind to. The result therefore lands here first and is then converted; null
  // stays null.
  Desc* desc = nullptr;
  qor_status_t status = (data.*getter)(desc);
  out = desc;
  return status;
}

}  // namespace

qor_status_t QorTcgLevel0DiscoveryData::getSscFeatureDesc(QorTcgLevel0SscFeatureDesc*& desc, uint16_t featureCode) {
  desc = nullptr;
  switch (featureCode) {
    case TCG_FEATURE_OPAL_V1: return sscDesc(*this, &QorTcgLevel0DiscoveryData::getOpalSscV1FeatureDesc, desc);
    case TCG_FEATURE_OPAL_V2: return sscDesc(*this, &QorTcgLevel0DiscoveryData::getOpalSscV2FeatureDesc, desc);
    case TCG_FEATURE_ENTERPRISE: return sscDesc(*this, &QorTcgLevel0DiscoveryData::getEntepriseSscFeatureDesc, desc);
    // Both Pyrite codes go to one getter, which picks the version itself.
    case TCG_FEATURE_PYRITE:
    case TCG_FEATURE_PYRITE_V2: return sscDesc(*this, &QorTcgLevel0DiscoveryData::getPyriteSscFeatureDesc, desc);
    default: return QOR_LIB_STATUS(83);
  }
}

void QorTcgLevel0DiscoveryData::putFeatureDesc(QorTcgLevel0FeatureDesc* desc) {
  // The pointer is compared with the list before it is followed. Taking it off the list keeps the
  // destructor from deleting it a second time.
  if (desc != nullptr && remFromAllocated(desc)) delete desc;
}

bool QorTcgLevel0DiscoveryData::isFeatureSupported(uint16_t featureCode) const {
  // True means the descriptor's header was found. A getter can still fail with code 6 when the
  // body is cut off.
  return getFeatureOffset(featureCode) != 0;
}

bool QorTcgLevel0DiscoveryData::isPyrite() const {
  return isFeatureSupported(TCG_FEATURE_PYRITE) || isFeatureSupported(TCG_FEATURE_PYRITE_V2);
}

void QorTcgLevel0DiscoveryData::addToAllocated(QorTcgLevel0FeatureDesc* desc) {
  // A pointer is listed once at most, so cleanAllocated deletes it once.
  if (std::find(m_allocated.begin(), m_allocated.end(), desc) == m_allocated.end()) m_allocated.push_back(desc);
}

bool QorTcgLevel0DiscoveryData::remFromAllocated(QorTcgLevel0FeatureDesc* desc) {
  auto it = std::find(m_allocated.begin(), m_allocated.end(), desc);
  if (it == m_allocated.end()) return false;
  m_allocated.erase(it);
  return true;
}

void QorTcgLevel0DiscoveryData::cleanAllocated() {
  for (QorTcgLevel0FeatureDesc* desc : m_allocated) delete desc;
  m_allocated.clear();
}

namespace {

// Prints one feature under its title: the descriptor, or "Failed\n".
template <class Desc>
void printFeature(FILE* out, QorTcgLevel0DiscoveryData& data, const char* title,
                  qor_status_t (QorTcgLevel0DiscoveryData::*getter)(Desc*&)) {
  osl_file_printf(out, "%s", title);
  Desc* desc = nullptr;
  // An absent feature prints the same word as a damaged one, so it is normal for SSC features the
  // drive does not have.
  if ((data.*getter)(desc) != 0 || desc == nullptr) {
    osl_file_printf(out, "Failed\n");
    return;
  }
  desc->print(out);
  // Given back at once, so printing leaves allocatedCount as it was.
  data.putFeatureDesc(desc);
}

}  // namespace

void QorTcgLevel0DiscoveryData::print(void* file) {
  FILE* out = static_cast<FILE*>(file);
  if (out == nullptr) return;
  osl_file_printf(out, "Discovery0 Header\n");
  m_header.print(out);
  printFeature(out, *this, "Discovery0 TPer Feature\n", &QorTcgLevel0DiscoveryData::getTPerFeatureDesc);
  printFeature(out, *this, "Discovery0 Locking Feature\n", &QorTcgLevel0DiscoveryData::getLockingFeatureDesc);
  printFeature(out, *this, "Discovery0 Geometry Feature\n", &QorTcgLevel0DiscoveryData::getRptFeatureDesc);
  printFeature(out, *this, "Discovery0 OPAL Version 1 Feature\n", &QorTcgLevel0DiscoveryData::getOpalSscV1FeatureDesc);
  printFeature(out, *this, "Discovery0 OPAL Version 2 Feature\n", &QorTcgLevel0DiscoveryData::getOpalSscV2FeatureDesc);
  printFeature(out, *this, "Discovery0 Enterprise SSC Feature\n",
               &QorTcgLevel0DiscoveryData::getEntepriseSscFeatureDesc);
  printFeature(out, *this, "Discovery0 Pyrite SSC Feature\n", &QorTcgLevel0DiscoveryData::getPyriteSscFeatureDesc);
}

}  // namespace DezozuDevlib::DezozuDevlibTcg
