// The DataStore table of every SSC device: its size, and reading and writing
// it in chunks inside one Locking SP session: 1024 bytes, or fewer when the
// TPer's Properties say it takes smaller ComPackets or tokens. The shape of
// each Get and Set and the session's authority belong to the SSC classes.
//
// Reads pause 100 ms before every chunk: drives answer a quick run of
// DataStore Gets with SP_BUSY. Bounds are checked in 64 bits, so an offset
// and a length whose sum passes 32 bits are refused and never wrap.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "devlib/tcg/qorlib_tcg_reply_reader.h"
#include "devlib/tcg/qorlib_tcg_sscdev.h"
#include "osl/osl_log.h"
#include "osl/osl_time.h"

#define QOR_STATUS_UNIT "qorlib_tcgdev"

namespace DezozuDevlib::DezozuDevlibTcg {
namespace {

constexpr uint16_t kDataStoreFeature = 0x0202;
constexpr uint32_t kChunk = 1024;
// What a DataStore call carries besides its bytes: the three headers (56
// bytes), the call's tokens, the status list and the padding, with room to
// spare; and the header of the byte string itself.
constexpr uint32_t kCallOverhead = 128;
constexpr uint32_t kAtomHeader = 4;
constexpr uint16_t kChunkPauseMs = 100;
// Enterprise DataStore reads open the session without an authority.
constexpr uint16_t kNoAuthorityNumber = 1024;
constexpr unsigned kQueryCommandSize = 1024, kQueryReplySize = 1536;
constexpr unsigned kSaveCommandSize = 1536, kSaveReplySize = 1024;
constexpr char kTableName[] = "TCG Datastore table";
// The Table table's Rows column: a byte table's length.
constexpr QorTcgColumn kRowsColumn = {7, "Rows"};

}  // namespace

uint32_t QorTcgSscDev::dataStoreChunk() const {
  const QorTcgComLimits& limits = comLimits();
  uint32_t chunk = kChunk;
  for (uint32_t packet : {limits.maxComPacketSize, limits.maxResponseComPacketSize})
    chunk = std::min(chunk, packet > kCallOverhead ? packet - kCallOverhead : 0);
  return std::min(chunk, limits.maxIndTokenSize > kAtomHeader ? limits.maxIndTokenSize - kAtomHeader : 0);
}

qor_status_t QorTcgSscDev::level0DataStoreSize(uint32_t& size) {
  size = defaultDsSize();
  if (!m_discoveryData.isFeatureSupported(kDataStoreFeature)) return 0;
  QorTcgLevel0DsFeatureDesc* desc = nullptr;
  if (qor_status_t status = m_discoveryData.getLogDsFeatureDesc(desc)) return status;
  size = uint32_t(desc->m_maximumTotalSizeOfDataStoreTables.value());
  m_discoveryData.putFeatureDesc(desc);
  return 0;
}

qor_status_t QorTcgSscDev::dataStoreTableRow(QorBuffer& row) {
  QorBuffer table(kQorTcgUidLength, QOR_BIG_ENDIAN);
  if (qor_status_t status = qorTcgUidStream(isEnterprise() ? TCG_UID_ENT_DATASTORE : TCG_UID_DATASTORE, table))
    return status;
  // A table's row in the Table table: 00000001h, then the first half of
  // the table's UID.
  row[3] = 0x01;
  std::copy_n(table.getBuffer(), kQorTcgUidLength / 2, row.getBuffer() + kQorTcgUidLength / 2);
  return 0;
}

// The table is as long as its Rows say; Level 0's figure is the most it
// may be, and stands when the TPer does not say.
qor_status_t QorTcgSscDev::dataStoreSize(QorTcgSession& session, uint32_t& size) {
  if (qor_status_t status = level0DataStoreSize(size)) return status;
  QorBuffer row(kQorTcgUidLength, QOR_BIG_ENDIAN);
  if (qor_status_t status = dataStoreTableRow(row)) return status;
  uint64_t rows = 0;
  qor_status_t asked = callMethod(
      session, [&](QorTcgBuffer& cmd) { return prepareGetColumnPayload(cmd, row, kRowsColumn); },
      [&](QorTcgSession& s, QorTcgResponse& reply) {
        return parseGetColumnResponse(&s, reply, kRowsColumn, QOR_LIB_STATUS(188), [&](QorTcgReplyReader& reader) {
          qor_status_t status = reader.expectInt(rows);
          return status != 0 || rows <= UINT32_MAX ? status : QOR_LIB_STATUS(188);
        });
      });
  if (asked == 0)
    size = m_discoveryData.isFeatureSupported(kDataStoreFeature) ? std::min(uint32_t(rows), size) : uint32_t(rows);
  return 0;
}

qor_status_t QorTcgSscDev::getDataStoreTableSize(uint32_t& size) {
  if (qor_status_t status = level0DataStoreSize(size)) return status;
  return guarded([&]() -> qor_status_t {
    // Anyone in the Locking SP may read the table's Rows; when no session
    // opens, Level 0's figure stands.
    auto session = std::make_unique<QorTcgSession>(m_cmdSet);
    qor_status_t started =
        session->start(isEnterprise() ? TCG_UID_ENT_LOCKING_SP : TCG_UID_LOCKING_SP, false, kQorTcgNoAuthority, "");
    if (started != 0) return 0;
    return runSession(*session, started, [&](QorTcgSession& s) { return dataStoreSize(s, size); });
  });
}

qor_status_t QorTcgSscDev::parseDataStoreResponse(QorTcgSession* session, QorTcgResponse& response,
                                                  QorLogBuffer& out) {
  const qor_status_t kFailed = QOR_LIB_STATUS(188);
  if (session == nullptr || session->validateTcgResponse(response) != 0) return kFailed;
  QorTcgReplyReader reader(response, kFailed);
  if (qor_status_t status = reader.expect(TCG_TOKEN_SL)) return status;
  std::unique_ptr<QorTcgToken> bytes;
  if (qor_status_t status = reader.expectBytes(bytes)) return status;
  if (bytes->getLength() == 0) return kFailed;
  if (qor_status_t status = out.resize(bytes->getLength())) return status;
  qor_status_t copied = out.copyData(bytes->getBuffer(), bytes->getLength(), 0);
  out.setIdentification(kTableName);
  if (copied != 0) return copied;
  if (qor_status_t status = reader.expect(TCG_TOKEN_EL)) return status;
  return reader.expect(TCG_TOKEN_EOD);
}

qor_status_t QorTcgSscDev::readDataStoreTable(QorLogBuffer& out, uint32_t offset, uint32_t length, uint16_t number,
                                              std::string password) {
  if (qor_status_t status = gate(true)) return status;
  if (isEnterprise()) {
    password.clear();
    number = kNoAuthorityNumber;
  } else if (qor_status_t status = defaultPassword(password)) {
    return status;
  }
  return guarded([&]() -> qor_status_t {
    auto session = std::make_unique<QorTcgSession>(m_cmdSet);
    qor_status_t started = openLockingSpSession(session.get(), true, number, password);
    return runSession(*session, started, [&](QorTcgSession& s) -> qor_status_t {
      uint32_t size = 0;
      if (qor_status_t status = dataStoreSize(s, size)) return status;
      if (uint64_t(offset) + length > size) {
        osl_log_print(OSL_LOG_CRITICAL,
                      "Critical: Invalid buffer length [Max data size = %u] [Input:Offset = %u] [Input:Length = %u]\n",
                      size, offset, length);
        return QOR_LIB_STATUS(6);
      }
      if (length == 0) length = size - offset;
      // Nothing left at the table's end: a read of nothing.
      if (length == 0) return 0;
      QorTcgBuffer command(kQueryCommandSize);
      QorTcgResponse response(kQueryReplySize);
      QorLogBuffer scratch;
      const uint64_t end = uint64_t(offset) + length;
      const uint32_t step = dataStoreChunk();
      if (step == 0) return QOR_LIB_STATUS(6);
      // The table's size is the TPer's claim (its Rows and Level 0's maximum
      // both reach 4 GiB): the result grows as the chunks arrive, so memory
      // follows the bytes that came, never the claim.
      std::vector<unsigned char> table;
      for (uint64_t pos = offset; pos < end; pos += step) {
        command.reset();
        response.reset();
        scratch.resetZero();
        osl_clib_msleep(kChunkPauseMs);
        uint32_t chunk = uint32_t(std::min<uint64_t>(step, end - pos));
        if (qor_status_t status = prepareDataStoreQueryPayload(command, uint32_t(pos), chunk)) return status;
        if (qor_status_t status = s.sendTcgCmd(QorTcgSession::kProtocol, command, response)) return status;
        if (qor_status_t status = parseDataStoreResponse(&s, response, scratch)) return status;
        // Chunks follow one another in the result: a reply of another
        // length would shift every later byte.
        if (scratch.getLength() != chunk) return QOR_LIB_STATUS(188);
        table.insert(table.end(), scratch.getBuffer(), scratch.getBuffer() + chunk);
      }
      if (qor_status_t status = out.resize(length)) return status;
      std::memcpy(out.getBuffer(), table.data(), length);
      out.setIdentification(kTableName);
      return 0;
    });
  });
}

qor_status_t QorTcgSscDev::writeDataStoreTable(QorBuffer& data, uint32_t offset, uint16_t number,
                                               std::string password) {
  if (qor_status_t status = gate(true)) return status;
  const uint32_t length = data.getLength();
  if (qor_status_t status = defaultPassword(password)) return status;
  return guarded([&]() -> qor_status_t {
    auto session = std::make_unique<QorTcgSession>(m_cmdSet);
    qor_status_t started = openLockingSpSession(session.get(), true, number, password);
    return runSession(*session, started, [&](QorTcgSession& s) -> qor_status_t {
      uint32_t size = 0;
      if (qor_status_t status = dataStoreSize(s, size)) return status;
      // Data that does not fit is refused whole: a cut write would report
      // success for bytes that never reached the drive.
      if (offset >= size || uint64_t(offset) + length > size) return QOR_LIB_STATUS(6);
      QorTcgBuffer command(kSaveCommandSize);
      QorTcgResponse response(kSaveReplySize);
      const uint32_t step = dataStoreChunk();
      if (step == 0) return QOR_LIB_STATUS(6);
      for (uint32_t src = 0; src < length; src += step) {
        command.reset();
        response.reset();
        uint32_t chunk = std::min(step, length - src);
        QorSubBuffer view(data, src, chunk);
        if (qor_status_t status = prepareDataStoreSavePayload(command, offset + src, view)) return status;
        if (qor_status_t status = s.sendTcgCmd(QorTcgSession::kProtocol, command, response)) return status;
        if (qor_status_t status = parseGenericResponse(&s, response, isEnterprise())) return status;
      }
      return 0;
    });
  });
}

}  // namespace DezozuDevlib::DezozuDevlibTcg
