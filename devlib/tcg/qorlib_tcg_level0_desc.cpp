// The Level 0 feature descriptors: their field tables, print and items.
#include "devlib/tcg/qorlib_tcg_level0_desc.h"

#include <cstdio>

#include "devlib/tcg/qorlib_tcg_level0.h"
#include "osl/osl_file.h"

// Describes the feature descriptors as tables of named fields and uses those tables to read, print
// and list the values. A descriptor object is a view over the response bytes from its offset on.
// The base class makes the three header fields; a feature class looks up its own fields by name
// and passes its table to addFields, so one print and one fillItems in the base serve the
// table-driven features. SSC features pass through a middle class that brings the ComID fields.
// The logical port descriptor varies in length, so it builds one object per entry and prints and
// lists those instead.
#define QOR_STATUS_UNIT "qorlib_buffer_tcg"

namespace DezozuDevlib::DezozuDevlibTcg {
namespace {

// Shows a value in decimal and then in hex: 16 comes out as 16 [ 10 ] behind its label.
constexpr char kValueFormat[] = "%s%llu [ %llx ]\n";

// Offsets count from the descriptor's first byte, here and in the tables down to kPyrite, so a
// feature's own bytes begin at 4. Version is the upper half of byte 2: 0x10 there means version 1.
// print takes rows 1 and 2 by index, so their order matters.
constexpr QorTcgFeatureField kHeader[] = {
    {{"FeatureCode", 0, 2}, "FeatureCode       : "},
    {{"Version", 2, 1, qorBits(4, 7)}, "Version           : "},
    {{"Length", 3, 1}, "Length            : "},
};

constexpr QorTcgFeatureField kTPer[] = {
    {{"CommId Management Support", 4, 1, qorBit(6)}, "CommIdMgmtSupport : "},
    {{"Streaming Support", 4, 1, qorBit(4)}, "StreamingSupport  : "},
    {{"Buffer Management Support", 4, 1, qorBit(3)}, "BufMgmtSupport    : "},
    {{"ACK/NAK Support", 4, 1, qorBit(2)}, "AckNakSupport     : "},
    {{"Asynchronous Protocol Support", 4, 1, qorBit(1)}, "AsynSupport       : "},
    {{"Synchronous Protocol Support", 4, 1, qorBit(0)}, "SynSupport        : "},
};

// All six flags share byte 4. 0x0B has bits 3, 1 and 0 set: locking supported and enabled, media
// encryption, not locked. 0x07 has bits 2, 1 and 0 set: supported, enabled and locked.
constexpr QorTcgFeatureField kLocking[] = {
    {{"MBR Done", 4, 1, qorBit(5)}, "MbrDone           : "},
    {{"MBR Enabled", 4, 1, qorBit(4)}, "MbrEnabled        : "},
    {{"Media Encryption", 4, 1, qorBit(3)}, "MediaEncryption   : "},
    {{"Locked", 4, 1, qorBit(2)}, "Locked            : "},
    {{"Locking Enabled", 4, 1, qorBit(1)}, "LockingEnabled    : "},
    {{"Locking Support", 4, 1, qorBit(0)}, "LockingSupport    : "},
};

// Bytes 5 to 11 have no row, so neither print nor fillItems shows them.
constexpr QorTcgFeatureField kGeometry[] = {
    {{"Alignment Required", 4, 1, qorBit(0)}, "Align             : "},
    {{"Logical Block Size", 12, 4}, "LbSize            : "},
    {{"Alignment Granularity", 16, 8}, "Granularity       : "},
    {{"Lowest Aligned LBA", 24, 8}, "LowAlignedLba     : "},
};

constexpr QorTcgFeatureField kDataStore[] = {
    {{"Maximum number of DataStore tables", 6, 2}, "MaxDsTabs         : "},
    {{"Maximum total size of DataStore tables", 8, 4}, "MaxDsTabSize      : "},
    {{"DataStore table size alignment", 12, 4}, "DsTabSzAlign      : "},
};

// Common to the SSC descriptors. The tables for a single SSC take up bytes from 8 on.
constexpr QorTcgFeatureField kSsc[] = {
    {{"Base ComID", 4, 2}, "BaseCommId        : "},
    {{"Number of ComIDs", 6, 2}, "NumCommId         : "},
};

constexpr QorTcgFeatureField kRangeCrossing[] = {
    {{"Range Crossing Behavior", 8, 1, qorBit(0)}, "RangeCrossing     : "},
};

// The two counts are two-byte fields at odd offsets: admins in bytes 9 and 10, users in 11 and 12.
// Range crossing is a row here as well, so a descriptor that uses this table must not add
// kRangeCrossing too, or the value would be shown twice.
constexpr QorTcgFeatureField kOpalV2[] = {
    {{"Range Crossing Behavior", 8, 1, qorBit(0)}, "RangeCrossing     : "},
    {{"Number of Locking SP Admins", 9, 2}, "LockingSpAdminAuth: "},
    {{"Number of Locking SP Users", 11, 2}, "LockingSpUserAuth : "},
    {{"Initial C_PIN_SID PIN Indicator", 13, 1}, "Init_C_Pin_Sid_Pin: "},
    {{"Behavior of C_PIN_SID PIN upon TPer Revert", 14, 1}, "Behave_CPin_Sid   : "},
};

// The two PIN rows lie at the same bytes as in kOpalV2, but there is no row for bytes 8 to 12.
constexpr QorTcgFeatureField kPyrite[] = {
    {{"Initial C_PIN_SID PIN Indicator", 13, 1}, "Init_C_Pin_Sid_Pin: "},
    {{"Behavior of C_PIN_SID PIN upon TPer Revert", 14, 1}, "Behave_CPin_Sid   : "},
};

// Offsets here count from the start of one port entry, not of the descriptor. The identifier has
// no label because it is printed as part of the port's name.
constexpr QorTcgFeatureField kPortEntry[] = {
    {{"Identifier", 0, 4}, ""},
    {{"Locked status", 4, 1}, "    Locked status       : "},
};

// Evaluated by the static_assert below, so a row that qorFieldValid refuses stops the build. Names
// are not checked: a misspelled lookup shows up only at run time, in viewOf.
template <size_t N>
constexpr bool valid(const QorTcgFeatureField (&table)[N]) {
  for (const QorTcgFeatureField& f : table)
    if (!qorFieldValid(f.field)) return false;
  return true;
}
static_assert(valid(kHeader) && valid(kTPer) && valid(kLocking) && valid(kGeometry) && valid(kDataStore) &&
              valid(kSsc) && valid(kRangeCrossing) && valid(kOpalV2) && valid(kPyrite) && valid(kPortEntry));

// Finds a row by its exact name and makes the field from a layout of that one row. The first row
// with the name wins, so names must be unique within a table. The layout points at the row itself,
// which must therefore live in a table that outlasts the call. An unknown name throws code 3.
QorBufField viewOf(const QorBuffer& view, std::span<const QorTcgFeatureField> table, std::string_view name) {
  for (const QorTcgFeatureField& row : table)
    if (row.field.name == name)
      return QorBufRecord(view.getBuffer(), view.getLength(), view.getEndianess(), QorLayout(&row.field, 1))
          .field(row.field, std::string(row.field.name));
  throw qor_status_t(QOR_LIB_STATUS(3));
}

void printField(FILE* out, const QorBufField& field, std::string_view label) {
  unsigned long long v = field.value();
  // The label is copied into a string because a string_view need not end in a zero byte, which %s
  // relies on.
  osl_file_printf(out, kValueFormat, std::string(label).c_str(), v, v);
}

// Lets the pointer constructors delegate to the reference ones. It runs while the delegate's
// arguments are formed, so a null pointer throws code 2 before offset is used to read anything.
QorTcgLevel0DiscoveryData& discoveryOf(QorTcgLevel0DiscoveryData* data) {
  if (data == nullptr) throw qor_status_t(QOR_LIB_STATUS(2));
  return *data;
}

constexpr uint32_t kDiagnosticPort = 0x00010001, kFirmwarePort = 0x00010002, kLogPort = 0x00010003;

// The number is appended to known names too. Ports without a known name share one text and are
// told apart by it: 0x00010002 gives "Firmware download port [0x10002]". A port entry forms its
// name from m_identifier, so that member has to be declared before m_portName.
std::string portName(uint32_t id) {
  const char* name = id == kDiagnosticPort ? "Diagnostic port"
                     : id == kFirmwarePort ? "Firmware download port"
                     : id == kLogPort      ? "Log access port"
                                           : "Vendor specific port";
  char hex[32];
  std::snprintf(hex, sizeof hex, " [0x%llX]", (unsigned long long)id);
  return std::string(name) + hex;
}

}  // namespace

// ---- The common header ----

QorTcgLevel0FeatureDesc::QorTcgLevel0FeatureDesc(QorTcgLevel0DiscoveryData& data, unsigned offset,
                                                 unsigned viewLength, std::string name)
    : QorSubBuffer(data, offset, viewLength),
      m_featureCode(viewOf(*this, kHeader, "FeatureCode")),
      m_version(viewOf(*this, kHeader, "Version")),
      m_length(viewOf(*this, kHeader, "Length")),
      name_(std::move(name)) {}

QorTcgLevel0FeatureDesc::QorTcgLevel0FeatureDesc(QorTcgLevel0DiscoveryData* data, unsigned offset,
                                                 unsigned viewLength, std::string name)
    : QorTcgLevel0FeatureDesc(discoveryOf(data), offset, viewLength, std::move(name)) {}

QorTcgLevel0FeatureDesc::~QorTcgLevel0FeatureDesc() = default;

// Meant for the initializer lists of the feature classes, where the base view is already complete.
QorBufField QorTcgLevel0FeatureDesc::field(std::span<const QorTcgFeatureField> table, std::string_view name) const {
  return viewOf(*this, table, name);
}

void QorTcgLevel0FeatureDesc::print(void* file) {
  FILE* out = static_cast<FILE*>(file);
  if (out == nullptr) return;
  if (!name_.empty()) osl_file_printf(out, "FeatureName       : %s\n", name_.c_str());
  // The code has its own format of four hex digits, so Locking shows as 0x0002.
  osl_file_printf(out, "FeatureCode       : 0x%04llx\n", (unsigned long long)m_featureCode.value());
  printField(out, m_version, kHeader[1].label);
  printField(out, m_length, kHeader[2].label);
  // Each row is looked up again by name in its own table. Two tables may share a name, but a name
  // repeated within one table would show the first row's value twice.
  for (std::span<const QorTcgFeatureField> table : tables_)
    for (const QorTcgFeatureField& row : table) printField(out, viewOf(*this, table, row.field.name), row.label);
}

// Appends, so items already in the vector stay. The prefix keeps the two groups apart, as in
// Header:Length and Feature:Locked.
void QorTcgLevel0FeatureDesc::fillItems(std::vector<_QorDataItem>& items) {
  for (const QorTcgFeatureField& row : kHeader)
    items.emplace_back("Header:" + std::string(row.field.name), viewOf(*this, kHeader, row.field.name).value());
  for (std::span<const QorTcgFeatureField> table : tables_)
    for (const QorTcgFeatureField& row : table)
      items.emplace_back("Feature:" + std::string(row.field.name), viewOf(*this, table, row.field.name).value());
}

// ---- Features ----

QorTcgLevel0TPerFeatureDesc::QorTcgLevel0TPerFeatureDesc(QorTcgLevel0DiscoveryData& data, unsigned offset)
    : QorTcgLevel0FeatureDesc(data, offset, DescLength, "TPer Feature"),
      m_commIdManagementSupport(field(kTPer, "CommId Management Support")),
      m_streamingSupport(field(kTPer, "Streaming Support")),
      m_bufferManagementSupport(field(kTPer, "Buffer Management Support")),
      m_ackNakSupport(field(kTPer, "ACK/NAK Support")),
      m_asynchronousProtocolSupport(field(kTPer, "Asynchronous Protocol Support")),
      m_synchronousProtocolSupport(field(kTPer, "Synchronous Protocol Support")) {
  // The members can be read without this, but print and fillItems work from the tables and would
  // leave the fields out.
  addFields(kTPer);
}
QorTcgLevel0TPerFeatureDesc::QorTcgLevel0TPerFeatureDesc(QorTcgLevel0DiscoveryData* data, unsigned offset)
    : QorTcgLevel0TPerFeatureDesc(discoveryOf(data), offset) {}

// m_lockingEnabled is what the Enterprise device derives its Locking SP state from: 0x03 in byte 4
// gives 1 and the enabled state, 0x01 gives 0 and the manufactured-inactive state.
QorTcgLevel0LockingFeatureDesc::QorTcgLevel0LockingFeatureDesc(QorTcgLevel0DiscoveryData& data, unsigned offset)
    : QorTcgLevel0FeatureDesc(data, offset, DescLength, "Locking Feature"),
      m_mbrDone(field(kLocking, "MBR Done")),
      m_mbrEnabled(field(kLocking, "MBR Enabled")),
      m_mediaEncryption(field(kLocking, "Media Encryption")),
      m_locked(field(kLocking, "Locked")),
      m_lockingEnabled(field(kLocking, "Locking Enabled")),
      m_lockingSupport(field(kLocking, "Locking Support")) {
  addFields(kLocking);
}
QorTcgLevel0LockingFeatureDesc::QorTcgLevel0LockingFeatureDesc(QorTcgLevel0DiscoveryData* data, unsigned offset)
    : QorTcgLevel0LockingFeatureDesc(discoveryOf(data), offset) {}

QorTcgLevel0GeoRptFeatureDesc::QorTcgLevel0GeoRptFeatureDesc(QorTcgLevel0DiscoveryData& data, unsigned offset)
    : QorTcgLevel0FeatureDesc(data, offset, DescLength, "Geometry reporting feature"),
      m_alignmentRequired(field(kGeometry, "Alignment Required")),
      m_logicalBlockSize(field(kGeometry, "Logical Block Size")),
      m_alignmentGranularity(field(kGeometry, "Alignment Granularity")),
      m_lowestAlignedLba(field(kGeometry, "Lowest Aligned LBA")) {
  addFields(kGeometry);
}
QorTcgLevel0GeoRptFeatureDesc::QorTcgLevel0GeoRptFeatureDesc(QorTcgLevel0DiscoveryData* data, unsigned offset)
    : QorTcgLevel0GeoRptFeatureDesc(discoveryOf(data), offset) {}

// The first field starts at byte 6; bytes 4 and 5 are not shown.
QorTcgLevel0DsFeatureDesc::QorTcgLevel0DsFeatureDesc(QorTcgLevel0DiscoveryData& data, unsigned offset)
    : QorTcgLevel0FeatureDesc(data, offset, DescLength, "DataStore Table Feature"),
      m_maximumNumberOfDataStoreTables(field(kDataStore, "Maximum number of DataStore tables")),
      m_maximumTotalSizeOfDataStoreTables(field(kDataStore, "Maximum total size of DataStore tables")),
      m_dataStoreTableSizeAlignment(field(kDataStore, "DataStore table size alignment")) {
  addFields(kDataStore);
}
QorTcgLevel0DsFeatureDesc::QorTcgLevel0DsFeatureDesc(QorTcgLevel0DiscoveryData* data, unsigned offset)
    : QorTcgLevel0DsFeatureDesc(discoveryOf(data), offset) {}

// ---- SSC features ----

QorTcgLevel0SscFeatureDesc::QorTcgLevel0SscFeatureDesc(QorTcgLevel0DiscoveryData& data, unsigned offset,
                                                       std::string name)
    : QorTcgLevel0FeatureDesc(data, offset, DescLength, std::move(name)),
      m_baseComId(field(kSsc, "Base ComID")),
      m_numberOfComIds(field(kSsc, "Number of ComIDs")) {
  // A base class body runs before that of the derived class, so the ComID table is added ahead of
  // the table of the particular SSC.
  addFields(kSsc);
}
QorTcgLevel0SscFeatureDesc::QorTcgLevel0SscFeatureDesc(QorTcgLevel0DiscoveryData* data, unsigned offset,
                                                       std::string name)
    : QorTcgLevel0SscFeatureDesc(discoveryOf(data), offset, std::move(name)) {}

QorTcgLevel0OpalSscV1FeatureDesc::QorTcgLevel0OpalSscV1FeatureDesc(QorTcgLevel0DiscoveryData& data, unsigned offset)
    : QorTcgLevel0SscFeatureDesc(data, offset, "Opal V1 SSC Feature"),
      m_rangeCrossingBehavior(field(kRangeCrossing, "Range Crossing Behavior")) {
  addFields(kRangeCrossing);
}
QorTcgLevel0OpalSscV1FeatureDesc::QorTcgLevel0OpalSscV1FeatureDesc(QorTcgLevel0DiscoveryData* data, unsigned offset)
    : QorTcgLevel0OpalSscV1FeatureDesc(discoveryOf(data), offset) {}

QorTcgLevel0OpalSscV2FeatureDesc::QorTcgLevel0OpalSscV2FeatureDesc(QorTcgLevel0DiscoveryData& data, unsigned offset)
    : QorTcgLevel0SscFeatureDesc(data, offset, "Opal V2 SSC Feature"),
      m_rangeCrossingBehavior(field(kOpalV2, "Range Crossing Behavior")),
      m_numberOfLockingSpAdmins(field(kOpalV2, "Number of Locking SP Admins")),
      m_numberOfLockingSpUsers(field(kOpalV2, "Number of Locking SP Users")),
      m_initialCPinSidPinIndicator(field(kOpalV2, "Initial C_PIN_SID PIN Indicator")),
      m_behaviorOfCPinSidPinUponTperRevert(field(kOpalV2, "Behavior of C_PIN_SID PIN upon TPer Revert")) {
  // Adds the whole Opal V2 table, range crossing included; the ComID rows were added by the base
  // class.
  addFields(kOpalV2);
}
QorTcgLevel0OpalSscV2FeatureDesc::QorTcgLevel0OpalSscV2FeatureDesc(QorTcgLevel0DiscoveryData* data, unsigned offset)
    : QorTcgLevel0OpalSscV2FeatureDesc(discoveryOf(data), offset) {}

QorTcgLevel0EnterpriseSscFeatureDesc::QorTcgLevel0EnterpriseSscFeatureDesc(QorTcgLevel0DiscoveryData& data,
                                                                           unsigned offset)
    : QorTcgLevel0SscFeatureDesc(data, offset, "Enterprise SSC Feature"),
      m_rangeCrossingBehavior(field(kRangeCrossing, "Range Crossing Behavior")) {
  addFields(kRangeCrossing);
}
QorTcgLevel0EnterpriseSscFeatureDesc::QorTcgLevel0EnterpriseSscFeatureDesc(QorTcgLevel0DiscoveryData* data,
                                                                           unsigned offset)
    : QorTcgLevel0EnterpriseSscFeatureDesc(discoveryOf(data), offset) {}

// Pyrite 2.0 keeps Pyrite 1.0's layout under its own feature code.
static const char* pyriteName(QorTcgLevel0DiscoveryData& data, unsigned offset) {
  // Used as an argument for the base constructor, when the descriptor and its m_featureCode do not
  // exist yet, so the code is read from the discovery data at the same offset.
  return data.word(offset).value() == TCG_FEATURE_PYRITE_V2 ? "Pyrite V2 SSC Feature" : "Pyrite SSC Feature";
}

QorTcgLevel0PyriteSscFeatureDesc::QorTcgLevel0PyriteSscFeatureDesc(QorTcgLevel0DiscoveryData& data, unsigned offset)
    : QorTcgLevel0SscFeatureDesc(data, offset, pyriteName(data, offset)),
      m_initialCPinSidPinIndicator(field(kPyrite, "Initial C_PIN_SID PIN Indicator")),
      m_behaviorOfCPinSidPinUponTperRevert(field(kPyrite, "Behavior of C_PIN_SID PIN upon TPer Revert")) {
  addFields(kPyrite);
}
QorTcgLevel0PyriteSscFeatureDesc::QorTcgLevel0PyriteSscFeatureDesc(QorTcgLevel0DiscoveryData* data, unsigned offset)
    : QorTcgLevel0PyriteSscFeatureDesc(discoveryOf(data), offset) {}

// ---- Logical ports ----

QorTcgLogPortInfo::QorTcgLogPortInfo(QorBuffer& descriptor, unsigned index)
    : QorSubBuffer(descriptor, QorTcgLevel0FeatureDesc::DescHeaderLen + index * EntryLength, EntryLength),
      m_identifier(viewOf(*this, kPortEntry, "Identifier")),
      m_lockedStatus(viewOf(*this, kPortEntry, "Locked status")),
      m_portName(portName(uint32_t(m_identifier.value()))) {}

QorTcgLogPortInfo::~QorTcgLogPortInfo() = default;

void QorTcgLogPortInfo::print(void* file) {
  FILE* out = static_cast<FILE*>(file);
  if (out == nullptr) return;
  // The name already carries the identifier in hex, so only the lock status follows as a field.
  osl_file_printf(out, "%s\n", m_portName.c_str());
  printField(out, m_lockedStatus, kPortEntry[1].label);
}

void QorTcgLogPortInfo::fillItems(std::vector<_QorDataItem>& items) {
  // The hex number in the name keeps the keys of different ports apart, as in "Log access port
  // [0x10003]-Locked status".
  items.emplace_back(m_portName + "-Locked status", m_lockedStatus.value());
}

namespace {
// The Logical Port Settings descriptor views its header and its Length
// byte's worth of entries.
unsigned portDescLength(QorTcgLevel0DiscoveryData& data, unsigned offset) {
  // The view's length is needed before the descriptor exists, so the length byte is read from the
  // discovery data. A length byte of 16 gives DescHeaderLen + 16. When a getter creates the
  // descriptor, it has already checked that this many bytes lie within the response.
  constexpr unsigned kLengthByte = 3;
  return QorTcgLevel0FeatureDesc::DescHeaderLen + data[offset + kLengthByte];
}
}  // namespace

QorTcgLevel0LogPortSetFeatureDesc::QorTcgLevel0LogPortSetFeatureDesc(QorTcgLevel0DiscoveryData& data,
                                                                     unsigned offset)
    : QorTcgLevel0FeatureDesc(data, offset, portDescLength(data, offset), "Logical Port Settings Feature") {
  // m_ports exists by now, since members are built before this body. A throw here destroys the
  // members and the base again, and the new expression in getDesc frees the memory.
  if (qor_status_t status = initPorts()) throw status;
}
QorTcgLevel0LogPortSetFeatureDesc::QorTcgLevel0LogPortSetFeatureDesc(QorTcgLevel0DiscoveryData* data,
                                                                     unsigned offset)
    : QorTcgLevel0LogPortSetFeatureDesc(discoveryOf(data), offset) {}

QorTcgLevel0LogPortSetFeatureDesc::~QorTcgLevel0LogPortSetFeatureDesc() = default;

qor_status_t QorTcgLevel0LogPortSetFeatureDesc::initPorts() {
  try {
    // Length leaves out the header, so nothing is subtracted. The division counts whole entries:
    // leftover bytes too few for another entry are ignored, and a Length of 0 gives no ports.
    m_portCount = uint32_t(m_length.value()) / QorTcgLogPortInfo::EntryLength;
    m_ports.reserve(m_portCount);
    // Each entry is a view into this descriptor and must not outlive it, which m_ports ensures by
    // owning them.
    for (uint32_t i = 0; i < m_portCount; ++i) m_ports.push_back(std::make_unique<QorTcgLogPortInfo>(*this, i));
    return 0;
  } catch (...) {
    // Count and list are emptied together, because getPortInfo checks its index against
    // m_portCount and then reads m_ports. Whatever the exception was, the caller gets code 8.
    m_ports.clear();
    m_portCount = 0;
    return QOR_LIB_STATUS(8);
  }
}

// Shows the ports alone, without the name, code, version and length lines of the base print. A
// descriptor with no entries prints nothing.
void QorTcgLevel0LogPortSetFeatureDesc::print(void* file) {
  for (auto& port : m_ports) port->print(file);
}

// Adds one item per port and no Header: items, unlike the base version.
void QorTcgLevel0LogPortSetFeatureDesc::fillItems(std::vector<_QorDataItem>& items) {
  for (auto& port : m_ports) port->fillItems(items);
}

QorTcgLogPortInfo& QorTcgLevel0LogPortSetFeatureDesc::getPortInfo(uint32_t index) {
  // Takes a position, not an identifier: with two ports, 0 and 1 pass and 2 throws code 7. The
  // reference is good only until the descriptor is given back.
  if (index >= m_portCount) throw qor_status_t(QOR_LIB_STATUS(7));
  if (!m_ports[index]) throw qor_status_t(QOR_LIB_STATUS(8));
  return *m_ports[index];
}

// A status other than 0 counts as locked. With code 83 locked keeps its old value, so the status
// has to be checked first. If an identifier is listed twice, the first entry decides.
qor_status_t QorTcgLevel0LogPortSetFeatureDesc::getPortLockStatus(uint32_t identifier, bool& locked) {
  for (auto& port : m_ports)
    if (port->m_identifier.value() == identifier) {
      locked = port->m_lockedStatus.value() != 0;
      return 0;
    }
  return QOR_LIB_STATUS(83);
}

// Expects an identifier such as 0x00010002, not a position. Without entries the answer is false.
bool QorTcgLevel0LogPortSetFeatureDesc::isPortSupported(uint32_t identifier) {
  for (auto& port : m_ports)
    if (port->m_identifier.value() == identifier) return true;
  return false;
}

}  // namespace DezozuDevlib::DezozuDevlibTcg
