// The TCG transport: IF-SEND and IF-RECV, each exactly one security
// protocol command through the drive (SECURITY PROTOCOL OUT/IN on SAS,
// TRUSTED SEND/RECEIVE on SATA), the ComID of the device's session traffic,
// and the last TCG method status of this device.
//
// A TPer that is still working on a method (a Revert, a GenKey, an Erase,
// an Activate, at times a StartSession) answers IF-RECV with an empty
// ComPacket whose OutstandingData is not 0; recvComPacket asks again until
// the response is there, so a slow method is not taken for a failed one.
//
// The command set refers to the caller's device pointer variable rather
// than copying it, so it always uses the drive the caller holds now (and
// refuses with code 2 once the caller has let it go).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "devlib/qorlib_buffer.h"
#include "devlib/qorlib_gendev.h"
#include "devlib/tcg/qorlib_tcg_buffer.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib::DezozuDevlibTcg {

// The communication sizes of a TPer, from its Properties. Until it has
// named them, the sizes every SSC guarantees.
struct QorTcgComLimits {
  uint32_t maxComPacketSize = 2048;          // the largest ComPacket IF-SEND may carry
  uint32_t maxResponseComPacketSize = 2048;  // the largest response it sends
  uint32_t maxPacketSize = 2028;
  uint32_t maxIndTokenSize = 1992;           // the longest single token it takes
};

// A recorded TCG method status: whether any reply was checked, and the
// latest failing status. One word, so a reader never sees half an update.
class QorTcgStatusRecord {
 public:
  // A reply's method status was checked; a failing one becomes the record.
  void note(uint8_t status);
  // The recorded status and its name ("STATUS UNKNOWN" before any reply).
  uint8_t read(std::string& text) const;
  void clear() { word_.store(0); }

 private:
  static constexpr uint16_t kChecked = 0x100;
  std::atomic<uint16_t> word_{0};
};

// The name of a TCG Core method status ("STATUS UNKNOWN" for codes without
// one of their own, 0xFF among them).
const char* qorTcgStatusName(uint8_t status);

class QorTcgCmdSet {
 public:
  // Throws code 2 when device is null.
  explicit QorTcgCmdSet(QorGenDev*& device);
  QorTcgCmdSet(const QorTcgCmdSet&) = delete;
  QorTcgCmdSet& operator=(const QorTcgCmdSet&) = delete;
  virtual ~QorTcgCmdSet();
  virtual bool isEnterprise();
  virtual bool isOpal();

  // The whole buffer goes out (IF-SEND) or is asked for (IF-RECV); inc512
  // counts the transfer length in 512-byte units. Code 2 without a device;
  // the device's status word when the command fails.
  qor_status_t if_send(uint8_t protocol, uint16_t comId, QorBuffer& buffer, bool inc512);
  qor_status_t if_recv(uint8_t protocol, uint16_t comId, QorBuffer& buffer, bool inc512);
  // IF-RECV of a method's response into reply. While the TPer answers
  // "not ready" (no payload, OutstandingData not 0) it is asked again after
  // a pause of kPollPauseMs, up to kPollLimitMs of pauses in all (code 203
  // then). A response that needs more than the buffer (MinTransfer) is read
  // again, after the same pause, with that length and kept when its
  // ComPacket fits reply (code 6 when it does not). An empty ComPacket with nothing outstanding is
  // handed back as it is.
  qor_status_t recvComPacket(uint8_t protocol, uint16_t comId, QorTcgBuffer& reply);

  static constexpr unsigned kPollPauseMs = 10;
  static constexpr unsigned kPollLimitMs = 60000;

  uint16_t getCommId() const { return comId_; }
  const QorTcgComLimits& comLimits() const { return limits_; }
  void setComLimits(const QorTcgComLimits& limits) { limits_ = limits; }

  // This device's latest failing method status and its name.
  uint8_t lastTcgFailure(std::string& text) const { return status_.read(text); }
  QorTcgStatusRecord& statusRecord() { return status_; }

 protected:
  // The SSC device sets the ComID from its Level 0 Discovery.
  void setCommId(uint16_t comId) { comId_ = comId; }

 private:
  QorGenDev*& device_;
  uint16_t comId_ = 0;
  QorTcgComLimits limits_;
  QorTcgStatusRecord status_;
};

}  // namespace DezozuDevlib::DezozuDevlibTcg

QORDEX_API_END
