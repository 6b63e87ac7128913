// The buffer every TCG command is built in and every TCG reply received in:
// the ComPacket, Packet and SubPacket headers of the TCG Core framing,
// followed by the token payload.
//
// The contents are nominal size + 1024 zero-filled bytes, big-endian; they
// are what IF-SEND sends and IF-RECV fills. The headers are named-field
// views over the first 56 bytes; the payload view (the token writer) starts
// right behind them. `finalize` frames a finished payload.
//
// The views point into the buffer's own bytes, so the buffer is neither
// copied nor resized.
//
// `print` dumps the payload in the clear. Payloads carry passwords and PINs,
// so it is never called on a logging path; it exists for an operator's
// explicit debugging.
#pragma once

#include <cstdint>

#include "devlib/qorlib_buffer.h"
#include "devlib/qorlib_field.h"
#include "devlib/qorlib_layout.h"
#include "devlib/tcg/qorlib_tcg_data.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib::DezozuDevlibTcg {

class QorTcgBuffer;

inline constexpr QorFieldSpec kQorTcgComPacketFields[] = {
    {"ComId", 4, 2},
    {"ComId Extension", 6, 2},
    {"Outstanding Data", 8, 4},
    {"Minimum Transfer", 12, 4},
    {"Length", 16, 4},
};
inline constexpr QorFieldSpec kQorTcgPacketFields[] = {
    {"TSN", 0, 4},
    {"HSN", 4, 4},
    {"Sequence Num", 8, 4},
    {"AckType", 14, 2},
    {"Acknowledgement", 16, 4},
    {"Length", 20, 4},
};
// TSN and HSN read as one number; not printed.
inline constexpr QorFieldSpec kQorTcgPacketSession[] = {{"Session", 0, 8}};
inline constexpr QorFieldSpec kQorTcgSubPacketFields[] = {
    {"Kind", 6, 2},
    {"Length", 8, 4},
};
static_assert(qorLayoutValid(kQorTcgComPacketFields) && qorLayoutSize(kQorTcgComPacketFields) == 20);
static_assert(qorLayoutValid(kQorTcgPacketFields) && qorLayoutSize(kQorTcgPacketFields) == 24);
static_assert(qorLayoutValid(kQorTcgSubPacketFields) && qorLayoutSize(kQorTcgSubPacketFields) == 12);

// One header: a view of its bytes in the buffer, with a field per row of
// its table.
class QorTcgHeader : public QorSubBuffer {
 public:
  ~QorTcgHeader() override;
  // Each field: "<prefix>:<name padded to 24>: <decimal> [<hex>]", then the
  // header's bytes as hex.
  void print(void* file) override;
  // The view of the field of that name; code 3 thrown for an unknown name.
  QorBufField field(std::string_view name) const;

  using QorSubBuffer::operator=;

 protected:
  QorTcgHeader(QorBuffer& buffer, unsigned offset, unsigned length, QorLayout fields, const char* printPrefix);
 private:
  QorLayout fields_;
  const char* prefix_;
};

class QorTcgComPacket : public QorTcgHeader {
 public:
  static const uint8_t HeaderLen = 20;
  static const unsigned kOffset = 0;
  explicit QorTcgComPacket(QorTcgBuffer& buffer);
  explicit QorTcgComPacket(QorTcgBuffer* buffer);

  QorBufField comId;
  QorBufField comIdExtension;
  QorBufField outstandingData;
  QorBufField minimumTransfer;
  QorBufField length;
};

class QorTcgPacket : public QorTcgHeader {
 public:
  static const uint8_t HeaderLen = 24;
  static const unsigned kOffset = 20;
  explicit QorTcgPacket(QorTcgBuffer& buffer);
  explicit QorTcgPacket(QorTcgBuffer* buffer);

  QorBufField tsn;
  QorBufField hsn;
  QorBufField session;
  QorBufField sequenceNum;
  QorBufField ackType;
  QorBufField acknowledgement;
  QorBufField length;
};

class QorTcgSubPacket : public QorTcgHeader {
 public:
  static const uint8_t HeaderLen = 12;
  static const unsigned kOffset = 44;
  explicit QorTcgSubPacket(QorTcgBuffer& buffer);
  explicit QorTcgSubPacket(QorTcgBuffer* buffer);

  QorBufField kind;
  QorBufField length;
};

class QorTcgBuffer : public QorBuffer {
 public:
  static constexpr unsigned kPayloadOffset = 56;
  static constexpr unsigned kDefaultSize = 1024;

  // nominalSize + 1024 zero bytes. Throws code 6 for a size that cannot be
  // laid out, code 8 when out of memory.
  explicit QorTcgBuffer(unsigned nominalSize = kDefaultSize);
  QorTcgBuffer(const QorTcgBuffer&) = delete;
  QorTcgBuffer& operator=(const QorTcgBuffer&) = delete;
  ~QorTcgBuffer() override;

  // Throws code 1: the views would be left behind.
  QorBuffer& operator=(const QorBuffer& other) override;
  // Code 1: the contents keep their place and length.
  qor_status_t setBuffer(unsigned char* src, unsigned length, _QorByteEndianess order) override;
  qor_status_t resize(unsigned length) override;

  // Ends a CALL payload with End of Data and an empty status list, pads the
  // payload to whole dwords and fills the headers. Code 7 when the payload
  // has no room left (the headers then keep their contents); throws nothing.
  qor_status_t finalize(uint32_t tsn, uint32_t hsn, uint16_t comId, uint16_t comIdExtension);
  // Zero-fills the contents; the payload length becomes 0.
  void reset();
  void print(void* file) override;

  QorTcgComPacket& getComPacket() { return comPacket_; }
  QorTcgPacket& getPacket() { return packet_; }
  QorTcgSubPacket& getSubPacket() { return subPacket_; }
  QorTcgData& getData() { return payload_; }
  const QorTcgComPacket& getComPacket() const { return comPacket_; }
  const QorTcgPacket& getPacket() const { return packet_; }
  const QorTcgSubPacket& getSubPacket() const { return subPacket_; }
  const QorTcgData& getData() const { return payload_; }

 private:
  static unsigned contentsLength(unsigned nominalSize);

  QorTcgComPacket comPacket_;
  QorTcgPacket packet_;
  QorTcgSubPacket subPacket_;
  QorTcgData payload_;
};

}  // namespace DezozuDevlib::DezozuDevlibTcg

QORDEX_API_END
