// One Level 0 Discovery response of a drive (security protocol 01h, ComID
// 0001h): a 2048-byte big-endian buffer (drives with many features answer
// with more than 512 bytes) with its 48-byte header view, the walk that
// finds a feature descriptor by its code within the length the header
// declares, and the getters that hand out typed descriptor objects.
//
// Every descriptor a getter hands out views this object's bytes and stays
// owned by it: the caller gives it back with putFeatureDesc or leaves it to
// this object's destruction, and never deletes it. A copy starts with no
// descriptors of its own. The bytes keep their place and length (the
// views point into them), so the buffer is neither resized nor assigned.
#pragma once

#include <cstdint>
#include <vector>

#include "devlib/qorlib_buffer.h"
#include "devlib/qorlib_field.h"
#include "devlib/tcg/qorlib_tcg_level0_desc.h"

namespace DezozuDevlib {
class QorTcgDev;
}

namespace DezozuDevlib::DezozuDevlibTcg {

class QorTcgSscDev;
class QorTcgOpalDev;
class QorTcgEnterpriseDev;

// Feature codes of Level 0 descriptors.
enum _QorTcgFeatureCode : uint16_t {
  TCG_FEATURE_TPER = 0x0001,
  TCG_FEATURE_LOCKING = 0x0002,
  TCG_FEATURE_GEOMETRY = 0x0003,
  TCG_FEATURE_ENTERPRISE = 0x0100,
  TCG_FEATURE_OPAL_V1 = 0x0200,
  TCG_FEATURE_DATASTORE = 0x0202,
  TCG_FEATURE_OPAL_V2 = 0x0203,
  TCG_FEATURE_PYRITE = 0x0302,
  TCG_FEATURE_PYRITE_V2 = 0x0303,
  TCG_FEATURE_LOGICAL_PORTS = 0xC001,
};

// Bytes 0-47: the length of the parameter data, the structure revision and
// 32 vendor bytes.
class QorTcgLevel0DiscoveryHeader : public QorSubBuffer {
 public:
  static const uint8_t HeaderLength = 48;
  explicit QorTcgLevel0DiscoveryHeader(QorBuffer& discovery);
  ~QorTcgLevel0DiscoveryHeader() override;
  void print(void* file) override;

  using QorSubBuffer::operator=;

  QorBufField m_dataLength;
  QorBufField m_revision;
  QorSubBuffer m_vendorData;

  QorTcgLevel0DiscoveryHeader(const QorTcgLevel0DiscoveryHeader&) = delete;
};

class QorTcgLevel0DiscoveryData : public QorBuffer {
 public:
  static constexpr unsigned kLength = 2048;

  QorTcgLevel0DiscoveryData();
  // A copy of the bytes with its own header view and no descriptors.
  QorTcgLevel0DiscoveryData(QorTcgLevel0DiscoveryData& other);
  QorTcgLevel0DiscoveryData(const QorTcgLevel0DiscoveryData& other);
  ~QorTcgLevel0DiscoveryData() override;

  // Code 1: the views would be left behind.
  QorBuffer& operator=(const QorBuffer& other) override;
  qor_status_t setBuffer(unsigned char* src, unsigned length, _QorByteEndianess order) override;
  qor_status_t resize(unsigned length) override;

  // The descriptor of each feature: code 7 when absent, 6 when it reaches
  // past the buffer, 8 when out of memory. The pointer is null on failure.
  qor_status_t getTPerFeatureDesc(QorTcgLevel0TPerFeatureDesc*& desc);
  qor_status_t getLockingFeatureDesc(QorTcgLevel0LockingFeatureDesc*& desc);
  qor_status_t getRptFeatureDesc(QorTcgLevel0GeoRptFeatureDesc*& desc);
  qor_status_t getEntepriseSscFeatureDesc(QorTcgLevel0EnterpriseSscFeatureDesc*& desc);
  qor_status_t getOpalSscV1FeatureDesc(QorTcgLevel0OpalSscV1FeatureDesc*& desc);
  qor_status_t getLogDsFeatureDesc(QorTcgLevel0DsFeatureDesc*& desc);
  qor_status_t getOpalSscV2FeatureDesc(QorTcgLevel0OpalSscV2FeatureDesc*& desc);
  // Pyrite 1.0 (0302h), else Pyrite 2.0 (0303h): the same layout.
  qor_status_t getPyriteSscFeatureDesc(QorTcgLevel0PyriteSscFeatureDesc*& desc);
  qor_status_t getLogPortSetFeatureDesc(QorTcgLevel0LogPortSetFeatureDesc*& desc);
  // The SSC descriptor of one SSC feature code; code 83 for another code.
  qor_status_t getSscFeatureDesc(QorTcgLevel0SscFeatureDesc*& desc, uint16_t featureCode);
  // Gives back (and destroys) a descriptor this object handed out; a null
  // pointer or one it did not hand out is left alone.
  void putFeatureDesc(QorTcgLevel0FeatureDesc* desc);
  bool isFeatureSupported(uint16_t featureCode) const;
  // The Pyrite SSC feature of either version.
  bool isPyrite() const;

  // The header, then each of TPer, Locking, Geometry and the four SSC
  // features: a title and its print, or "Failed\n".
  void print(void* file) override;

  // Descriptors handed out and not given back.
  size_t allocatedCount() const { return m_allocated.size(); }

 private:
  friend class DezozuDevlib::QorTcgDev;
  friend class QorTcgSscDev;
  friend class QorTcgOpalDev;
  friend class QorTcgEnterpriseDev;

  // Where the response ends: the header's length of parameter data plus
  // its own 4 bytes, within the buffer.
  unsigned dataEnd() const;
  // The offset of the first descriptor with that code, 0 when absent (code
  // 0 included). The walk starts at byte 48 and ends at a code of 0 or the
  // end of the response.
  unsigned getFeatureOffset(uint16_t featureCode) const;
  // Code 7 when absent; 6 when its header or body reaches past the end of
  // the response.
  qor_status_t getFeatureOffset(uint16_t featureCode, unsigned& offset) const;
  template <class Desc>
  qor_status_t getDesc(Desc*& desc, uint16_t featureCode);
  void addToAllocated(QorTcgLevel0FeatureDesc* desc);
  bool remFromAllocated(QorTcgLevel0FeatureDesc* desc);
  void cleanAllocated();

  QorTcgLevel0DiscoveryHeader m_header;
  std::vector<QorTcgLevel0FeatureDesc*> m_allocated;
};

}  // namespace DezozuDevlib::DezozuDevlibTcg
