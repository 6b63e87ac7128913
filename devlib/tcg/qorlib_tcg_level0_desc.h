// The Level 0 Discovery feature descriptors: typed, named views of one
// descriptor inside a drive's discovery response.
//
// Each class declares its fields once, as a table of named fields with the
// label its print uses; the base keeps the tables of the class chain in
// order, so print and fillItems walk the parent's fields before the
// child's. Fields are big-endian, positions relative to the descriptor's
// first byte. A descriptor owns no bytes: it views its discovery data, which
// creates it, owns it and outlives it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "devlib/qorlib_buffer.h"
#include "devlib/qorlib_dataitem.h"
#include "devlib/qorlib_field.h"
#include "devlib/qorlib_layout.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib::DezozuDevlibTcg {

class QorTcgLevel0DiscoveryData;

// One field of a descriptor and its print label.
struct QorTcgFeatureField {
  QorFieldSpec field;
  std::string_view label;
};

class QorTcgLevel0FeatureDesc : public QorSubBuffer {
 public:
  static const uint8_t DescHeaderLen = 4;

  QorTcgLevel0FeatureDesc(QorTcgLevel0DiscoveryData* data, unsigned offset, unsigned viewLength, std::string name);
  QorTcgLevel0FeatureDesc(QorTcgLevel0DiscoveryData& data, unsigned offset, unsigned viewLength, std::string name);
  ~QorTcgLevel0FeatureDesc() override;

  // The header lines (the code in hex), then each field of the class chain:
  // its label, the value in decimal and in hex. Nothing for a null file.
  void print(void* file) override;
  // "Header:<name>" for the header fields, then "Feature:<name>" for each
  // field of the class chain, in order.
  virtual void fillItems(std::vector<_QorDataItem>& items);
  std::string getFeatureName() const { return name_; }

  using QorSubBuffer::operator=;

  QorBufField m_featureCode;
  QorBufField m_version;
  QorBufField m_length;

 protected:
  // Appends a subclass's field table; call in class order.
  void addFields(std::span<const QorTcgFeatureField> table) { tables_.push_back(table); }
  // A view of a field of a table of this class chain.
  QorBufField field(std::span<const QorTcgFeatureField> table, std::string_view name) const;

 private:
  std::string name_;
  std::vector<std::span<const QorTcgFeatureField>> tables_;
};

class QorTcgLevel0TPerFeatureDesc : public QorTcgLevel0FeatureDesc {
 public:
  static const uint8_t DescLength = 16;
  QorTcgLevel0TPerFeatureDesc(QorTcgLevel0DiscoveryData* data, unsigned offset);
  QorTcgLevel0TPerFeatureDesc(QorTcgLevel0DiscoveryData& data, unsigned offset);

  QorBufField m_commIdManagementSupport;
  QorBufField m_streamingSupport;
  QorBufField m_bufferManagementSupport;
  QorBufField m_ackNakSupport;
  QorBufField m_asynchronousProtocolSupport;
  QorBufField m_synchronousProtocolSupport;
};

class QorTcgLevel0LockingFeatureDesc : public QorTcgLevel0FeatureDesc {
 public:
  static const uint8_t DescLength = 16;
  QorTcgLevel0LockingFeatureDesc(QorTcgLevel0DiscoveryData* data, unsigned offset);
  QorTcgLevel0LockingFeatureDesc(QorTcgLevel0DiscoveryData& data, unsigned offset);

  QorBufField m_mbrDone;
  QorBufField m_mbrEnabled;
  QorBufField m_mediaEncryption;
  QorBufField m_locked;
  QorBufField m_lockingEnabled;
  QorBufField m_lockingSupport;
};

class QorTcgLevel0GeoRptFeatureDesc : public QorTcgLevel0FeatureDesc {
 public:
  static const uint8_t DescLength = 32;
  QorTcgLevel0GeoRptFeatureDesc(QorTcgLevel0DiscoveryData* data, unsigned offset);
  QorTcgLevel0GeoRptFeatureDesc(QorTcgLevel0DiscoveryData& data, unsigned offset);

  QorBufField m_alignmentRequired;
  QorBufField m_logicalBlockSize;
  QorBufField m_alignmentGranularity;
  QorBufField m_lowestAlignedLba;
};

class QorTcgLevel0DsFeatureDesc : public QorTcgLevel0FeatureDesc {
 public:
  static const uint8_t DescLength = 16;
  QorTcgLevel0DsFeatureDesc(QorTcgLevel0DiscoveryData* data, unsigned offset);
  QorTcgLevel0DsFeatureDesc(QorTcgLevel0DiscoveryData& data, unsigned offset);

  QorBufField m_maximumNumberOfDataStoreTables;
  QorBufField m_maximumTotalSizeOfDataStoreTables;
  QorBufField m_dataStoreTableSizeAlignment;
};

// The common part of the SSC descriptors: the ComIDs.
class QorTcgLevel0SscFeatureDesc : public QorTcgLevel0FeatureDesc {
 public:
  static const uint8_t DescLength = 20;
  QorTcgLevel0SscFeatureDesc(QorTcgLevel0DiscoveryData* data, unsigned offset, std::string name);
  QorTcgLevel0SscFeatureDesc(QorTcgLevel0DiscoveryData& data, unsigned offset, std::string name);

  QorBufField m_baseComId;
  QorBufField m_numberOfComIds;
};

class QorTcgLevel0OpalSscV1FeatureDesc : public QorTcgLevel0SscFeatureDesc {
 public:
  QorTcgLevel0OpalSscV1FeatureDesc(QorTcgLevel0DiscoveryData* data, unsigned offset);
  QorTcgLevel0OpalSscV1FeatureDesc(QorTcgLevel0DiscoveryData& data, unsigned offset);

  QorBufField m_rangeCrossingBehavior;
};

class QorTcgLevel0OpalSscV2FeatureDesc : public QorTcgLevel0SscFeatureDesc {
 public:
  QorTcgLevel0OpalSscV2FeatureDesc(QorTcgLevel0DiscoveryData* data, unsigned offset);
  QorTcgLevel0OpalSscV2FeatureDesc(QorTcgLevel0DiscoveryData& data, unsigned offset);

  QorBufField m_rangeCrossingBehavior;
  QorBufField m_numberOfLockingSpAdmins;
  QorBufField m_numberOfLockingSpUsers;
  QorBufField m_initialCPinSidPinIndicator;
  QorBufField m_behaviorOfCPinSidPinUponTperRevert;
};

class QorTcgLevel0EnterpriseSscFeatureDesc : public QorTcgLevel0SscFeatureDesc {
 public:
  QorTcgLevel0EnterpriseSscFeatureDesc(QorTcgLevel0DiscoveryData* data, unsigned offset);
  QorTcgLevel0EnterpriseSscFeatureDesc(QorTcgLevel0DiscoveryData& data, unsigned offset);

  QorBufField m_rangeCrossingBehavior;
};

class QorTcgLevel0PyriteSscFeatureDesc : public QorTcgLevel0SscFeatureDesc {
 public:
  QorTcgLevel0PyriteSscFeatureDesc(QorTcgLevel0DiscoveryData* data, unsigned offset);
  QorTcgLevel0PyriteSscFeatureDesc(QorTcgLevel0DiscoveryData& data, unsigned offset);

  QorBufField m_initialCPinSidPinIndicator;
  QorBufField m_behaviorOfCPinSidPinUponTperRevert;
};

// One 8-byte entry of the Logical Port Settings descriptor: the port's
// identifier and whether it is locked.
class QorTcgLogPortInfo : public QorSubBuffer {
 public:
  static const uint8_t EntryLength = 8;
  // Entry index of the descriptor's list (after its 4-byte header).
  QorTcgLogPortInfo(QorBuffer& descriptor, unsigned index);
  ~QorTcgLogPortInfo() override;

  // "<name>\n" and "    Locked status       : <dec> [ <hex> ]\n".
  void print(void* file) override;
  // One item: "<name>-Locked status".
  virtual void fillItems(std::vector<_QorDataItem>& items);
  // "Diagnostic port [0x10001]" and the like.
  std::string getPortName() const { return m_portName; }

  using QorSubBuffer::operator=;

  QorBufField m_identifier;
  QorBufField m_lockedStatus;

 private:
  std::string m_portName;
};

// The maker's Logical Port Settings feature: the ports and their locks.
class QorTcgLevel0LogPortSetFeatureDesc : public QorTcgLevel0FeatureDesc {
 public:
  QorTcgLevel0LogPortSetFeatureDesc(QorTcgLevel0DiscoveryData* data, unsigned offset);
  QorTcgLevel0LogPortSetFeatureDesc(QorTcgLevel0DiscoveryData& data, unsigned offset);
  ~QorTcgLevel0LogPortSetFeatureDesc() override;

  // The ports only: no header lines or items of its own.
  void print(void* file) override;
  void fillItems(std::vector<_QorDataItem>& items) override;

  uint32_t getPortCount() const { return m_portCount; }
  // Throws code 7 for an index not below the count.
  QorTcgLogPortInfo& getPortInfo(uint32_t index);
  // The first entry with that identifier; code 83 (locked untouched) when
  // none.
  qor_status_t getPortLockStatus(uint32_t identifier, bool& locked);
  bool isPortSupported(uint32_t identifier);

 private:
  qor_status_t initPorts();

  uint32_t m_portCount = 0;
  std::vector<std::unique_ptr<QorTcgLogPortInfo>> m_ports;
};

}  // namespace DezozuDevlib::DezozuDevlibTcg

QORDEX_API_END
