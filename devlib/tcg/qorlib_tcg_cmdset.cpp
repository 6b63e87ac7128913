// IF-SEND, IF-RECV and the method status record.
#include "devlib/tcg/qorlib_tcg_cmdset.h"

#include <cstring>

#include "osl/osl_time.h"

#define QOR_STATUS_UNIT "qorlib_cmd_tcg"

namespace DezozuDevlib::DezozuDevlibTcg {
namespace {

struct StatusName {
  uint8_t status;
  const char* name;
};

// The TCG Core method status codes that have a name.
constexpr StatusName kStatusNames[] = {
    {0x00, "SUCCESS"},
    {0x01, "NOT_AUTHORIZED"},
    {0x03, "SP_BUSY"},
    {0x04, "SP_FAILED"},
    {0x05, "SP_DISABLED"},
    {0x06, "SP_FROZEN"},
    {0x07, "NO_SESSIONS_AVAILABLE"},
    {0x08, "UNIQUENESS_CONFLICT"},
    {0x09, "INSUFFICIENT_SPACE"},
    {0x0A, "INSUFFICIENT_ROWS"},
    {0x0B, "INVALID_FUNCTION"},
    {0x0C, "INVALID_PARAMETER"},
    {0x0D, "INVALID_REFERENCE"},
    {0x0F, "TPER_MALFUNCTION"},
    {0x10, "TRANSACTION_FAILURE"},
    {0x11, "RESPONSE_OVERFLOW"},
    {0x12, "AUTHORITY_LOCKED_OUT"},
    {0x3F, "FAIL"},
};
constexpr char kUnknown[] = "STATUS UNKNOWN";

constexpr unsigned kTransferUnit = 512;
// The largest MinTransfer a re-read follows; a TPer asking for more is not
// answered with an allocation of its choosing.
constexpr unsigned kMaxTransfer = 0x10000;
constexpr unsigned short kTimedOut = 203;  // "Command execution timed out"

// The ComPacket header fields that say whether a response is there.
struct ComPacketState {
  uint32_t length, outstanding, minTransfer;
};

ComPacketState stateOf(QorBuffer& buffer) {
  QorBufRecord header(buffer.getBuffer(), QorTcgComPacket::HeaderLen, QOR_BIG_ENDIAN, kQorTcgComPacketFields);
  return {uint32_t(header.value("Length")), uint32_t(header.value("Outstanding Data")),
          uint32_t(header.value("Minimum Transfer"))};
}

}  // namespace

const char* qorTcgStatusName(uint8_t status) {
  for (const StatusName& row : kStatusNames)
    if (row.status == status) return row.name;
  return kUnknown;
}

void QorTcgStatusRecord::note(uint8_t status) {
  if (status != 0)
    word_.store(uint16_t(kChecked | status));
  else
    word_.fetch_or(kChecked);
}

uint8_t QorTcgStatusRecord::read(std::string& text) const {
  uint16_t word = word_.load();
  uint8_t status = uint8_t(word);
  text = (word & kChecked) != 0 ? qorTcgStatusName(status) : kUnknown;
  return status;
}

QorTcgCmdSet::QorTcgCmdSet(QorGenDev*& device) : device_(device) {
  if (device_ == nullptr) throw qor_status_t(QOR_LIB_STATUS(2));
}

QorTcgCmdSet::~QorTcgCmdSet() = default;

bool QorTcgCmdSet::isEnterprise() { return false; }
bool QorTcgCmdSet::isOpal() { return false; }

qor_status_t QorTcgCmdSet::if_send(uint8_t protocol, uint16_t comId, QorBuffer& buffer, bool inc512) {
  if (device_ == nullptr) return QOR_LIB_STATUS(2);
  return device_->securityProtocolOut(protocol, buffer, comId, inc512);
}

qor_status_t QorTcgCmdSet::if_recv(uint8_t protocol, uint16_t comId, QorBuffer& buffer, bool inc512) {
  if (device_ == nullptr) return QOR_LIB_STATUS(2);
  return device_->securityProtocolIn(protocol, buffer, comId, inc512);
}

qor_status_t QorTcgCmdSet::recvComPacket(uint8_t protocol, uint16_t comId, QorTcgBuffer& reply) {
  unsigned want = reply.getLength();
  for (unsigned polls = 0;; ++polls) {
    if (want > reply.getLength()) {
      QorBuffer larger(want, QOR_BIG_ENDIAN);
      if (qor_status_t status = if_recv(protocol, comId, larger, true)) return status;
      uint64_t whole = uint64_t(stateOf(larger).length) + QorTcgComPacket::HeaderLen;
      if (whole > reply.getLength()) return QOR_LIB_STATUS(6);
      std::memcpy(reply.getBuffer(), larger.getBuffer(), reply.getLength());
      want = reply.getLength();
    } else if (qor_status_t status = if_recv(protocol, comId, reply, true)) {
      return status;
    }
    ComPacketState state = stateOf(reply);
    if (state.length != 0 || state.outstanding == 0) return 0;
    if (uint64_t(polls) * kPollPauseMs >= kPollLimitMs) return QOR_LIB_STATUS(kTimedOut);
    if (state.minTransfer > reply.getLength()) {
      if (state.minTransfer > kMaxTransfer) return QOR_LIB_STATUS(6);
      want = (state.minTransfer + kTransferUnit - 1) / kTransferUnit * kTransferUnit;
    }
    // Every re-read waits, the larger one too: a TPer that keeps asking for
    // a larger transfer would otherwise be polled without a break until the
    // limit, which counts pauses.
    osl_clib_msleep(uint16_t(kPollPauseMs));
  }
}

}  // namespace DezozuDevlib::DezozuDevlibTcg
