// The TCG command/reply buffer: its header views, framing and print.
#include "devlib/tcg/qorlib_tcg_buffer.h"

#include <cstdio>
#include <limits>
#include <string>

#include "devlib/qorlib_guard.h"
#include "osl/osl_alloc.h"
#include "osl/osl_file.h"
#include "osl/osl_hexdump.h"

// Lays the three nested TCG headers and the token payload over one block of memory and frames a
// finished payload for sending. The headers sit at bytes 0, 20 and 44, and their field views are
// made once, at construction, so the storage must not move or change length afterwards. A caller
// writes tokens through the payload view, then calls finalize, which fills the lengths from the
// innermost header outwards. Resetting readies the same buffer for the next payload.
#define QOR_STATUS_UNIT "qorlib_buffer_tcg"

namespace DezozuDevlib::DezozuDevlibTcg {
namespace {

// Every buffer has this much room beyond its nominal size: the three
// headers and slack behind the payload.
constexpr unsigned kContentsExtra = 1024;
// The payload view's slack beyond the nominal size.
constexpr unsigned kPayloadExtra = 64;
// Packet "Length" counts the SubPacket header and the padded payload;
// ComPacket "Length" the Packet header and all that follows it.
constexpr unsigned kSubPacketOverhead = QorTcgSubPacket::HeaderLen;
constexpr unsigned kPacketOverhead = QorTcgPacket::HeaderLen;
constexpr uint16_t kDataSubPacket = 0;

constexpr uint8_t kCall = 0xF8;
// What finalize appends to a CALL: End of Data and the status list [0 0 0].
constexpr unsigned char kCallTrailer[] = {0xF9, 0xF0, 0x00, 0x00, 0x00, 0xF1};

// Adds at most 3 + 64 bytes, so behind the 56 header bytes the view still ends inside the 1024
// extra bytes. A nominal size of 1024 gives a view of 1088 bytes, ending at byte 1144 of 2048.
unsigned payloadLength(unsigned nominalSize) { return nominalSize + (nominalSize & 3) + kPayloadExtra; }

}  // namespace

// ---- Headers ----

QorTcgHeader::QorTcgHeader(QorBuffer& buffer, unsigned offset, unsigned length, QorLayout fields,
                           const char* printPrefix)
    : QorSubBuffer(buffer, offset, length), fields_(fields), prefix_(printPrefix) {}

QorTcgHeader::~QorTcgHeader() = default;

// The record is a temporary; the field it yields refers to the header's bytes in the buffer, which
// is why the constructors can keep it.
QorBufField QorTcgHeader::field(std::string_view name) const {
  return QorBufRecord(getBuffer(), getLength(), getEndianess(), fields_).field(name);
}

void QorTcgHeader::print(void* file) {
  if (file == nullptr) return;
  QorBufRecord record(*this, fields_);
  for (const QorFieldSpec& row : fields_) {
    unsigned long long v = record.value(row);
    // The name is a string_view, which need not end in a null character, so it is copied into a
    // string for %s.
    osl_file_printf(static_cast<FILE*>(file), "%s:%-24s: %llu [%llx]\n", prefix_, std::string(row.name).c_str(), v,
                    v);
  }
  hexDump(file);
}

QorTcgComPacket::QorTcgComPacket(QorTcgBuffer& buffer)
    : QorTcgHeader(buffer, kOffset, HeaderLen, kQorTcgComPacketFields, "ComPacket"),
      comId(field("ComId")),
      comIdExtension(field("ComId Extension")),
      outstandingData(field("Outstanding Data")),
      minimumTransfer(field("Minimum Transfer")),
      length(field("Length")) {}

// The null test runs while the delegated constructor's argument is evaluated, so a null pointer
// throws before any reference is formed from it.
QorTcgComPacket::QorTcgComPacket(QorTcgBuffer* buffer)
    : QorTcgComPacket(buffer != nullptr ? *buffer : throw qor_status_t(QOR_LIB_STATUS(2))) {}

QorTcgPacket::QorTcgPacket(QorTcgBuffer& buffer)
    : QorTcgHeader(buffer, kOffset, HeaderLen, kQorTcgPacketFields, "TcgPacket"),
      tsn(field("TSN")),
      hsn(field("HSN")),
      session(QorBufRecord(*this, kQorTcgPacketSession).field("Session")),
      sequenceNum(field("Sequence Num")),
      ackType(field("AckType")),
      acknowledgement(field("Acknowledgement")),
      length(field("Length")) {}

QorTcgPacket::QorTcgPacket(QorTcgBuffer* buffer)
    : QorTcgPacket(buffer != nullptr ? *buffer : throw qor_status_t(QOR_LIB_STATUS(2))) {}

QorTcgSubPacket::QorTcgSubPacket(QorTcgBuffer& buffer)
    : QorTcgHeader(buffer, kOffset, HeaderLen, kQorTcgSubPacketFields, "SubPacket"),
      kind(field("Kind")),
      length(field("Length")) {}

QorTcgSubPacket::QorTcgSubPacket(QorTcgBuffer* buffer)
    : QorTcgSubPacket(buffer != nullptr ? *buffer : throw qor_status_t(QOR_LIB_STATUS(2))) {}

// ---- The buffer ----

unsigned QorTcgBuffer::contentsLength(unsigned nominalSize) {
  // Without this test the sum could wrap: with a 32-bit unsigned, 0xFFFFFFFF + 1024 would become
  // 1023, far less than the views cover.
  if (nominalSize > std::numeric_limits<unsigned>::max() - kContentsExtra) throw qor_status_t(QOR_LIB_STATUS(6));
  return nominalSize + kContentsExtra;
}

// The order matters: the base allocates the storage first, and the views then take their places in
// it. The length helper is static because it runs before the object exists.
QorTcgBuffer::QorTcgBuffer(unsigned nominalSize)
    : QorBuffer(contentsLength(nominalSize), QOR_BIG_ENDIAN),
      comPacket_(*this),
      packet_(*this),
      subPacket_(*this),
      payload_(*this, payloadLength(nominalSize)) {}

// Commands carry passwords and replies PINs: nothing of them is left in the
// memory given back.
QorTcgBuffer::~QorTcgBuffer() { osl_alloc_wipe(getBuffer(), getLength()); }

QorBuffer& QorTcgBuffer::operator=(const QorBuffer&) { throw qor_status_t(QOR_LIB_STATUS(1)); }

qor_status_t QorTcgBuffer::setBuffer(unsigned char*, unsigned, _QorByteEndianess) { return QOR_LIB_STATUS(1); }

qor_status_t QorTcgBuffer::resize(unsigned length) {
  // The base constructor sizes the storage once; afterwards it stays put.
  if (getBuffer() == nullptr) return QorBuffer::resize(length);
  // Asking for the present length succeeds and changes nothing.
  return length == getLength() ? 0 : QOR_LIB_STATUS(1);
}

qor_status_t QorTcgBuffer::finalize(uint32_t tsn, uint32_t hsn, uint16_t comId, uint16_t comIdExtension) {
  return qorlib_guarded(
      [&]() -> qor_status_t {
        QorTcgData& data = payload_;
        // The length is tested first, so an empty payload is not judged by a leftover first byte.
        // The trailer is appended on each call while the payload starts with a CALL, so finalize a
        // payload once.
        if (data.getDataLen() != 0 && data.getBuffer()[0] == kCall)
          for (unsigned char byte : kCallTrailer) data.addByte(byte);
        subPacket_.kind.setValue(kDataSubPacket);
        // Must come before the padding: this length counts the tokens alone. With 43 bytes of
        // tokens it is 43, the padded payload is 44, the Packet length 44 + 12 = 56 and the
        // ComPacket length 56 + 24 = 80.
        subPacket_.length.setValue(data.getDataLen());
        data.alignDWord();
        packet_.tsn.setValue(tsn);
        packet_.hsn.setValue(hsn);
        packet_.length.setValue(uint64_t(data.getDataLen()) + kSubPacketOverhead);
        comPacket_.comId.setValue(comId);
        comPacket_.comIdExtension.setValue(comIdExtension);
        // Reads back the Packet length just stored, so that field must be set first.
        comPacket_.length.setValue(packet_.length.value() + kPacketOverhead);
        return 0;
      },
      [](QorGuardFailure) { return QOR_LIB_STATUS(1); });
}

// Both steps are needed: clearing the bytes alone would leave the payload's write position behind
// the old tokens.
void QorTcgBuffer::reset() {
  resetZero();
  payload_.reset();
}

void QorTcgBuffer::print(void* file) {
  if (file == nullptr) return;
  FILE* out = static_cast<FILE*>(file);
  uint64_t packetLength = packet_.length.value();
  // A Packet length below 12, as in a buffer not yet framed, shows no payload; a plain subtraction
  // would wrap to a huge count.
  uint64_t shown = packetLength > kSubPacketOverhead ? packetLength - kSubPacketOverhead : 0;
  // In a reply the length is whatever the drive sent, so the dump is held to the payload view.
  if (shown > payload_.getLength()) shown = payload_.getLength();
  comPacket_.print(file);
  packet_.print(file);
  subPacket_.print(file);
  osl_file_printf(out, "::Data payload buffer::\n");
  osl_clib_hex_dump(out, payload_.getBuffer(), size_t(shown));
  osl_file_printf(out, "\n");
}

}  // namespace DezozuDevlib::DezozuDevlibTcg
