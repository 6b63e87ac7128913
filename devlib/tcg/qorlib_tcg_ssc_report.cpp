// The reading and reporting operations of every SSC device: the TPer's
// properties, the Level 0 report, and the maker's logical port settings.
#include <memory>

#include "devlib/tcg/qorlib_tcg_reply_reader.h"
#include "devlib/tcg/qorlib_tcg_sscdev.h"

// Reads what the TPer says of itself, and reads or changes its port settings. The Properties call
// uses a session that is never started, and the limits found in its reply are stored in the
// device, where the DataStore code sizes its chunks by them. The Level 0 report turns the
// descriptors of m_discoveryData into records for the caller. Port operations first check the port
// against that same data, then run one Get or Set in an Admin SP session; the Enterprise and Core
// forms differ in list depth and in naming columns by text or by number.
#define QOR_STATUS_UNIT "qorlib_tcgdev"

namespace DezozuDevlib::DezozuDevlibTcg {
namespace {

// Port row columns: LockOnReset, a list of reset types ([0]: power cycle),
// and PortLocked.
constexpr uint8_t kLockOnResetColumn = 2, kPortLockedColumn = 3;
// An Enterprise device names the cells by these texts, others by the column numbers above; the
// reply parser turns both into the number.
constexpr char kLockOnResetName[] = "LockOnReset", kPortLockedName[] = "PortLocked";
constexpr uint8_t kPowerCycleReset = 0;
constexpr unsigned kMaxPortValues = 2;
// Set's Values parameter in the Core form.
constexpr uint8_t kValues = 1;

// A property name or text: the bytes up to the first zero byte, however
// long.
std::string propertyText(const QorTcgToken& atom) {
  // Without a zero byte find returns npos and substr keeps the whole text; "Opal" followed by two
  // zero bytes gives "Opal".
  std::string bytes = QorTcgReplyReader::bytesOf(atom);
  return bytes.substr(0, bytes.find('\0'));
}


}  // namespace

// ---- Properties ----

namespace {

// What this library takes from a TPer: its receive buffers hold 2048-byte
// ComPackets, one packet and one method at a time.
struct HostProperty {
  const char* name;
  uint32_t value;
};
// The sizes nest: 2048 less the 20-byte ComPacket header is 2028, and 2048 less all three headers
// (56 bytes) is 1992.
constexpr HostProperty kHostProperties[] = {
    {"MaxComPacketSize", 2048}, {"MaxResponseComPacketSize", 2048}, {"MaxPacketSize", 2028},
    {"MaxIndTokenSize", 1992},  {"MaxPackets", 1},                  {"MaxSubpackets", 1},
    {"MaxMethods", 1},
};
constexpr uint8_t kHostPropertiesName = 0;

// The TPer's communication sizes among its properties; a size it does not
// name (or names as 0) keeps the guaranteed one.
void takeLimits(const std::vector<_QorDataItem>& properties, QorTcgComLimits& limits) {
  struct Limit {
    const char* name;
    uint32_t QorTcgComLimits::*field;
  };
  static const Limit kLimits[] = {
      {"MaxComPacketSize", &QorTcgComLimits::maxComPacketSize},
      {"MaxResponseComPacketSize", &QorTcgComLimits::maxResponseComPacketSize},
      {"MaxPacketSize", &QorTcgComLimits::maxPacketSize},
      {"MaxIndTokenSize", &QorTcgComLimits::maxIndTokenSize},
  };
  // A later duplicate overrides an earlier one. Text values, 0 and values past 32 bits are passed
  // over: 65536 is taken, 4294967296 is not, as its cast would give 0.
  for (const _QorDataItem& p : properties)
    for (const Limit& l : kLimits)
      if (p.name == l.name && p.kind == QOR_ITEM_NUMBER && p.value != 0 && p.value <= 0xFFFFFFFF)
        limits.*l.field = uint32_t(p.value);
}

}  // namespace

qor_status_t QorTcgSscDev::prepareTPerPropQueryPayload(QorTcgBuffer& cmd) {
  return guarded([&]() -> qor_status_t {
    QorTcgData& data = cmd.getData();
    data.addCALL();
    data.addUid(TCG_UID_SMUID);
    data.addMethod(TCG_METHOD_PROPERTIES);
    data.addSL();
    // Opens the optional parameter 0, whose value is a list of name = number pairs; the closing
    // tokens below end that list, the parameter and the call's parameter list, in that order.
    data.addSN(kHostPropertiesName);
    data.addSL();
    for (const HostProperty& p : kHostProperties) {
      data.addSN(std::string(p.name));
      data.addUint(p.value);
      data.addEN();
    }
    data.addEL();
    data.addEN();
    data.addEL();
    return 0;
  });
}

// CALL SMUID Properties [[name = value ...], HostProperties = [...]]: the
// TPer's properties, then the host properties it accepted, which this
// library reads and passes over.
qor_status_t QorTcgSscDev::parseTPerPropQueryResponse(QorTcgSession* session, QorTcgResponse& response,
                                                      QorDevGenData<_QorDataItem>& out) {
  const qor_status_t kFailed = QOR_LIB_STATUS(187);
  // Collected apart from out, so that items reach the caller only after the whole reply, End of
  // Data included, has been accepted.
  std::vector<_QorDataItem> properties, accepted;
  auto parse = [&]() -> qor_status_t {
    if (session == nullptr || session->validateTcgResponse(response) != 0) return kFailed;
    QorTcgReplyReader reader(response, kFailed);
    _QorTcgTokens kind = TCG_TOKEN_EMPTY;
    std::unique_ptr<QorTcgToken> atom;
    // The Session Manager answers with a call of its own rather than a result list, so CALL, the
    // invoker and the method are checked first.
    if (reader.expect(TCG_TOKEN_CALL) != 0) return kFailed;
    QorBuffer smUid(kQorTcgUidLength, QOR_BIG_ENDIAN), method(kQorTcgUidLength, QOR_BIG_ENDIAN);
    if (qorTcgUidStream(TCG_UID_SMUID, smUid) != 0 || qorTcgMethodStream(TCG_METHOD_PROPERTIES, method) != 0)
      return kFailed;
    if (reader.expectBytesOf(smUid) != 0 || reader.expectBytesOf(method) != 0) return kFailed;
    if (reader.expect(TCG_TOKEN_SL) != 0 || reader.expect(TCG_TOKEN_SL) != 0) return kFailed;
    // Name-value pairs up to End List.
    auto pairs = [&](std::vector<_QorDataItem>& into) -> qor_status_t {
      while (true) {
        // The End List that stops the loop is consumed here; the code after pairs goes on with the
        // token that follows it.
        if (reader.next(kind, atom) != 0) return kFailed;
        if (kind == TCG_TOKEN_EL) return 0;
        if (kind != TCG_TOKEN_SN) return kFailed;
        std::unique_ptr<QorTcgToken> name;
        if (reader.expectBytes(name) != 0) return kFailed;
        // A value must be an atom; a token that comes without one fails the reply.
        if (reader.next(kind, atom) != 0 || !atom) return kFailed;
        if (kind == TCG_TOKEN_BYTES) {
          into.emplace_back(propertyText(*name), propertyText(*atom));
        } else {
          uint64_t value = 0;
          if (reader.integer(kind, atom, value) != 0) return kFailed;
          into.emplace_back(propertyText(*name), value);
        }
        if (reader.expect(TCG_TOKEN_EN) != 0) return kFailed;
      }
    };
    if (pairs(properties) != 0) return kFailed;
    if (reader.next(kind, atom) != 0) return kFailed;
    if (kind == TCG_TOKEN_SN) {
      // Starts at a value other than the expected 0, so a name left unread could not pass as the
      // host properties.
      uint64_t name = ~0ull;
      if (reader.expectInt(name) != 0 || name != kHostPropertiesName) return kFailed;
      if (reader.expect(TCG_TOKEN_SL) != 0 || pairs(accepted) != 0 || reader.expect(TCG_TOKEN_EN) != 0)
        return kFailed;
      if (reader.next(kind, atom) != 0) return kFailed;
    }
    if (kind != TCG_TOKEN_EL || reader.expect(TCG_TOKEN_EOD) != 0) return kFailed;
    // Added last: a reply that fails leaves no raw copy in out.
    out.addBuffer(new QorBuffer(response.getData()));
    return 0;
  };
  qor_status_t status = guarded(parse);
  if (status != 0) {
    // Empties the whole list, along with items the caller had put there before the call.
    out.items.clear();
    return status;
  }
  for (_QorDataItem& item : properties) out.addItem(item);
  // Starts from the defaults each time, so a limit from an earlier reply does not linger when this
  // one leaves it out. dataStoreChunk works from the result: a 1024-byte ComPacket leaves at most
  // 1024 - 128 = 896 bytes for a chunk.
  QorTcgComLimits limits;
  takeLimits(properties, limits);
  setComLimits(limits);
  return 0;
}

qor_status_t QorTcgSscDev::readTPerProperties(QorDevGenData<_QorDataItem>& out) {
  return guarded([&]() -> qor_status_t {
    // Properties is a Session Manager method: the session is never started,
    // so the call goes out with TSN and HSN 0 and nothing follows it.
    auto session = std::make_unique<QorTcgSession>(m_cmdSet);
    return callMethod(
        *session, [&](QorTcgBuffer& cmd) { return prepareTPerPropQueryPayload(cmd); },
        [&](QorTcgSession& s, QorTcgResponse& reply) { return parseTPerPropQueryResponse(&s, reply, out); });
  });
}

// ---- The Level 0 report ----

void QorTcgSscDev::addDiscovery0Prop(QorTcgLevel0FeatureDesc* desc, QorDevGenData<_QorDiscovery0Feature*>& out) {
  // The unique_ptr frees the record if filling or adding it throws; once addItem has returned, out
  // holds the pointer and release gives up ownership.
  auto record = std::make_unique<_QorDiscovery0Feature>();
  record->featureCode = uint16_t(desc->m_featureCode.value());
  record->featureName = desc->getFeatureName();
  desc->fillItems(record->items);
  out.addItem(record.get());
  record.release();
}

qor_status_t QorTcgSscDev::readDiscovery0Page(QorDevGenData<_QorDiscovery0Feature*>& out,
                                              _QorTcgDisc0Feature which) {
  struct Visit {
    _QorTcgDisc0Feature selector;
    uint16_t codes[5];
  };
  static const Visit kVisits[] = {
      {TCG_DISC0_TPER, {TCG_FEATURE_TPER}},
      {TCG_DISC0_LOCKING, {TCG_FEATURE_LOCKING}},
      {TCG_DISC0_GEOMETRY, {TCG_FEATURE_GEOMETRY}},
      {TCG_DISC0_SSC,
       {TCG_FEATURE_OPAL_V1, TCG_FEATURE_OPAL_V2, TCG_FEATURE_ENTERPRISE, TCG_FEATURE_PYRITE, TCG_FEATURE_PYRITE_V2}},
      {TCG_DISC0_LOGICAL_PORT, {TCG_FEATURE_LOGICAL_PORTS}},
      {TCG_DISC0_DATASTORE, {TCG_FEATURE_DATASTORE}},
  };
  return guarded([&]() -> qor_status_t {
    for (const Visit& visit : kVisits) {
      if (which != TCG_DISC0_ALL && which != visit.selector) continue;
      uint16_t present = 0;
      // The first supported code in table order wins: a device that lists both Opal versions is
      // reported with TCG_FEATURE_OPAL_V1 alone.
      for (uint16_t code : visit.codes)
        if (code != 0 && present == 0 && m_discoveryData.isFeatureSupported(code)) present = code;
      // A missing feature is an error only when it was asked for by its own selector;
      // TCG_DISC0_ALL leaves it out, and with none present still returns 0.
      if (present == 0) {
        if (which == TCG_DISC0_ALL) continue;
        return QOR_LIB_STATUS(83);
      }
      qor_status_t status = 0;
      QorTcgLevel0FeatureDesc* desc = nullptr;
      // Each getter fills a pointer of its own descriptor type, so a typed local receives it first
      // and is then assigned to the base pointer.
      switch (visit.selector) {
        case TCG_DISC0_TPER: {
          QorTcgLevel0TPerFeatureDesc* d = nullptr;
          status = m_discoveryData.getTPerFeatureDesc(d);
          desc = d;
          break;
        }
        case TCG_DISC0_LOCKING: {
          QorTcgLevel0LockingFeatureDesc* d = nullptr;
          status = m_discoveryData.getLockingFeatureDesc(d);
          desc = d;
          break;
        }
        case TCG_DISC0_GEOMETRY: {
          QorTcgLevel0GeoRptFeatureDesc* d = nullptr;
          status = m_discoveryData.getRptFeatureDesc(d);
          desc = d;
          break;
        }
        case TCG_DISC0_SSC: {
          QorTcgLevel0SscFeatureDesc* d = nullptr;
          status = m_discoveryData.getSscFeatureDesc(d, present);
          desc = d;
          break;
        }
        case TCG_DISC0_LOGICAL_PORT: {
          QorTcgLevel0LogPortSetFeatureDesc* d = nullptr;
          status = m_discoveryData.getLogPortSetFeatureDesc(d);
          desc = d;
          break;
        }
        default: {
          QorTcgLevel0DsFeatureDesc* d = nullptr;
          status = m_discoveryData.getLogDsFeatureDesc(d);
          desc = d;
          break;
        }
      }
      if (status != 0) return status;
      // The record is filled before the descriptor is handed back, as desc must not be read after
      // putFeatureDesc.
      addDiscovery0Prop(desc, out);
      m_discoveryData.putFeatureDesc(desc);
    }
    out.addBuffer(new QorTcgLevel0DiscoveryData(m_discoveryData));
    return 0;
  });
}

// ---- Logical ports ----

qor_status_t QorTcgSscDev::checkPort(uint32_t port, bool change) {
  if (!isLockSupported() || !m_discoveryData.isFeatureSupported(TCG_FEATURE_LOGICAL_PORTS))
    return QOR_LIB_STATUS(83);
  QorTcgLevel0LogPortSetFeatureDesc* ports = nullptr;
  if (qor_status_t status = m_discoveryData.getLogPortSetFeatureDesc(ports)) return status;
  bool listed = ports->isPortSupported(port);
  m_discoveryData.putFeatureDesc(ports);
  // A port the device does not list gives 35 to a change and 83 to a read.
  if (!listed) return QOR_LIB_STATUS(change ? 35 : 83);
  return 0;
}

qor_status_t QorTcgSscDev::prepareGetLogicalPortSetting(QorTcgBuffer& cmd, uint32_t port) {
  return guarded([&]() -> qor_status_t {
    QorBuffer row(kQorTcgUidLength, QOR_BIG_ENDIAN);
    if (qor_status_t status = qorTcgNumberedUid(QorTcgNumbered::LogicalPort, port, row)) return status;
    return prepareGetRowPayload(cmd, row);
  });
}

qor_status_t QorTcgSscDev::parseGetLogicalPortSetting(QorTcgSession* session, QorTcgResponse& response,
                                                      bool& portLocked, bool& lockOnReset) {
  const qor_status_t kFailed = QOR_LIB_STATUS(186);
  if (session == nullptr || session->validateTcgResponse(response) != 0) return kFailed;
  QorTcgReplyReader reader(response, kFailed);
  // Enterprise replies hold the row one list deeper. A Core reply for a locked port that also
  // locks on a power cycle reads [ [ 2 = [ 0 ] 3 = 1 ] ].
  const unsigned lists = isEnterprise() ? 3 : 2;
  for (unsigned i = 0; i < lists; ++i)
    if (qor_status_t status = reader.expect(TCG_TOKEN_SL)) return status;
  // A column the reply leaves out reads as false. A reply that fails later may already have
  // changed both flags, so they count only with status 0.
  portLocked = false;
  lockOnReset = false;
  _QorTcgTokens kind = TCG_TOKEN_EMPTY;
  std::unique_ptr<QorTcgToken> atom;
  unsigned values = 0;
  while (true) {
    // The first token that is not a Start Name ends the loop and stays in kind for the check after
    // it.
    if (qor_status_t status = reader.next(kind, atom)) return status;
    if (kind != TCG_TOKEN_SN) break;
    if (++values > kMaxPortValues) return kFailed;
    if (qor_status_t status = reader.next(kind, atom)) return status;
    unsigned column = 0;
    if (isEnterprise()) {
      if (kind != TCG_TOKEN_BYTES || !atom) return kFailed;
      std::string name = atom->convertStr();
      column = name == kLockOnResetName ? kLockOnResetColumn : name == kPortLockedName ? kPortLockedColumn : 0;
    } else {
      uint64_t number = 0;
      if (reader.integer(kind, atom, number) != 0) return kFailed;
      column = unsigned(number & 0xFF);
    }
    if (column == kLockOnResetColumn) {
      if (qor_status_t status = reader.expect(TCG_TOKEN_SL)) return status;
      if (qor_status_t status = reader.next(kind, atom)) return status;
      // An empty list leaves lockOnReset false. One entry of any reset type sets it; a second
      // entry fails at the expected End List.
      if (kind != TCG_TOKEN_EL) {
        uint64_t resetType = 0;
        if (reader.integer(kind, atom, resetType) != 0) return kFailed;
        lockOnReset = true;
        if (qor_status_t status = reader.expect(TCG_TOKEN_EL)) return status;
      }
    } else if (column == kPortLockedColumn) {
      uint64_t locked = 0;
      if (qor_status_t status = reader.expectInt(locked)) return status;
      portLocked = locked != 0;
    } else {
      return kFailed;
    }
    if (qor_status_t status = reader.expect(TCG_TOKEN_EN)) return status;
  }
  // The token that ended the values closes the row.
  if (values == 0 || kind != TCG_TOKEN_EL) return kFailed;
  // Starts at 1 because the loop has already read one End List: one more remains in the Core form,
  // two in the Enterprise form.
  for (unsigned i = 1; i < lists; ++i)
    if (qor_status_t status = reader.expect(TCG_TOKEN_EL)) return status;
  return reader.expect(TCG_TOKEN_EOD);
}

qor_status_t QorTcgSscDev::getLogicalPortSetting(uint32_t port, bool& portLocked, bool& lockOnReset,
                                                 std::string password) {
  if (qor_status_t status = checkPort(port, false)) return status;
  if (qor_status_t status = defaultPassword(password)) return status;
  return inSession(TCG_UID_ADMIN_SP, sidAuthority(), password, [&](QorTcgSession& session) {
    return callMethod(
        session, [&](QorTcgBuffer& cmd) { return prepareGetLogicalPortSetting(cmd, port); },
        [&](QorTcgSession& s, QorTcgResponse& reply) {
          return parseGetLogicalPortSetting(&s, reply, portLocked, lockOnReset);
        });
  });
}

// Setting only PortLocked to true gives [ 1 = [ 3 = 1 ] ] in the Core form and [ [ ] [ [
// PortLocked = 1 ] ] ] in the Enterprise form.
qor_status_t QorTcgSscDev::prepareChangeLogicalPortSetting(QorTcgBuffer& cmd, uint32_t port, bool setPortLocked,
                                                           bool portLocked, bool setLockOnReset, bool lockOnReset) {
  return guarded([&]() -> qor_status_t {
    QorBuffer row(kQorTcgUidLength, QOR_BIG_ENDIAN);
    if (qor_status_t status = qorTcgNumberedUid(QorTcgNumbered::LogicalPort, port, row)) return status;
    const bool enterpriseForm = isEnterprise();
    QorTcgData& data = cmd.getData();
    data.addMethodCall(row, enterpriseForm ? TCG_METHOD_ESET : TCG_METHOD_SET);
    // The Enterprise Set takes an empty Where and the values, one list
    // deeper, by position; the Core Set names its Values (1) and leaves
    // Where out for the row it is invoked on.
    data.addSL();
    if (enterpriseForm) {
      data.addSL();
      data.addEL();
      data.addSL();
      data.addSL();
    } else {
      data.addSN(kValues);
      data.addSL();
    }
    // A column whose set flag is false is left out of the call, so portLocked and lockOnReset
    // matter only together with their flags.
    if (setPortLocked) {
      if (enterpriseForm)
        data.addSN(std::string(kPortLockedName));
      else
        data.addSN(kPortLockedColumn);
      data.addNum(portLocked ? 1 : 0, QorTcgData::TCG_ATOM_TINY);
      data.addEN();
    }
    if (setLockOnReset) {
      if (enterpriseForm)
        data.addSN(std::string(kLockOnResetName));
      else
        data.addSN(kLockOnResetColumn);
      data.addSL();
      // The list names the resets that lock the port: [ 0 ] for true, [ ] for false, the same
      // shape the Get parser reads.
      if (lockOnReset) data.addNum(kPowerCycleReset, QorTcgData::TCG_ATOM_TINY);
      data.addEL();
      data.addEN();
    }
    // Closes in reverse of the opening: the values list, then the list around it (Enterprise) or
    // the named parameter (Core), then the parameter list.
    data.addEL();
    if (enterpriseForm)
      data.addEL();
    else
      data.addEN();
    data.addEL();
    return 0;
  });
}

qor_status_t QorTcgSscDev::changeLogicalPortSetting(uint32_t port, bool setPortLocked, bool portLocked,
                                                    bool setLockOnReset, bool lockOnReset, std::string password) {
  if (qor_status_t status = checkPort(port, true)) return status;
  if (qor_status_t status = defaultPassword(password)) return status;
  // Both settings travel in one Set, so there is one reply to check; the new values are not read
  // back.
  return inSession(TCG_UID_ADMIN_SP, sidAuthority(), password, [&](QorTcgSession& session) {
    return callMethod(
        session,
        [&](QorTcgBuffer& cmd) {
          return prepareChangeLogicalPortSetting(cmd, port, setPortLocked, portLocked, setLockOnReset, lockOnReset);
        },
        [&](QorTcgSession& s, QorTcgResponse& reply) { return parseGenericResponse(&s, reply, isEnterprise()); });
  });
}

}  // namespace DezozuDevlib::DezozuDevlibTcg
