// One ATA command in the two forms it travels in: the SAT ATA PASS-THROUGH
// (16) CDB for drives behind a SCSI-type transport or bridge, and the native
// register image for ATA pass-through and CSMI. Both forms view the one
// 16-byte buffer of the command; the transport fixed at construction decides
// which one is filled and sent.
//
// Every concrete command (qorlib_ata_catalogue.h) derives from QorAtaCmd,
// fills its registers in its constructor and answers its failure number.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "devlib/qorlib_buffer.h"
#include "devlib/qorlib_cmd_effect.h"
#include "devlib/qorlib_field.h"
#include "devlib/qorlib_layout.h"
#include "osl/osl_dev.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal {

// How a command moves its data.
enum _QorAtaProtocol : int {
  QOR_ATA_NON_DATA = 0,
  QOR_ATA_SOFT_RESET = 1,
  QOR_ATA_PIO_IN = 2,
  QOR_ATA_PIO_OUT = 3,
  QOR_ATA_DMA_IN = 4,
  QOR_ATA_DMA_OUT = 5,
  QOR_ATA_RETURN_RESPONSE = 6,
  QOR_ATA_UDMA_IN = 7,
  QOR_ATA_UDMA_OUT = 8,
};

// What the SAT CDB carries for each protocol code, indexed by the code.
struct QorAtaProtocolRow {
  unsigned char satProtocol;  // the CDB's PROTOCOL field
  unsigned char tDir;         // 1: from the drive
  bool transfers;             // T_LENGTH 2 (the count) and BYTE_BLOCK 1; else both 0
  bool dataIn;                // the direction handed to the transport
};
inline constexpr QorAtaProtocolRow kQorAtaProtocols[] = {
    {3, 0, false, true},    // non-data
    {1, 1, false, true},    // software reset
    {4, 1, true, true},     // PIO data-in
    {5, 0, true, false},    // PIO data-out
    {6, 1, true, true},     // DMA data-in
    {6, 0, true, false},    // DMA data-out
    {15, 1, false, false},  // return response information
    {10, 1, true, true},    // UDMA data-in
    {11, 0, true, false},   // UDMA data-out
};

// Transports that take the SAT CDB (all of them SCSI-type); every other
// transport takes the native register image.
bool qorAtaIsSatTransport(uint32_t transport);
// The SAT transports that answer with SCSI sense data (transport 9 answers
// with a Register Device-to-Host FIS).
bool qorAtaHasSenseCompletion(uint32_t transport);

// An LBA whose bytes lie in an order of their own: each entry names a byte
// (relative to the field's offset) and the LBA bit its lowest bit carries.
struct QorAtaBytePlace {
  unsigned char offset;
  unsigned char shift;
};
// SAT order (the CDB and the ATA Status Return descriptor): LBA 31:24, 7:0,
// 39:32, 15:8, 47:40, 23:16.
inline constexpr QorAtaBytePlace kQorSatLbaBytes[] = {{0, 24}, {1, 0}, {2, 32}, {3, 8}, {4, 40}, {5, 16}};
// Register-pair order of the native image (current and previous register of
// LBA low, mid and high): LBA 7:0, 31:24, 15:8, 39:32, 23:16, 47:40.
inline constexpr QorAtaBytePlace kQorRegisterPairLbaBytes[] = {{0, 0}, {1, 24}, {2, 8}, {3, 32}, {4, 16}, {5, 40}};
// The 24 bits that fixed-format sense data carries: LBA 7:0, 15:8, 23:16.
inline constexpr QorAtaBytePlace kQorScsiLbaBytes[] = {{0, 0}, {1, 8}, {2, 16}};
// A Register Device-to-Host FIS from byte 4: LBA 7:0, 15:8, 23:16, then the
// Device byte, then 31:24, 39:32, 47:40.
inline constexpr QorAtaBytePlace kQorFisLbaBytes[] = {{0, 0}, {1, 8}, {2, 16}, {4, 24}, {5, 32}, {6, 40}};
// Six plain little-endian bytes.
inline constexpr QorAtaBytePlace kQorPlainLbaBytes[] = {{0, 0}, {1, 8}, {2, 16}, {3, 24}, {4, 32}, {5, 40}};

// T_TYPE of the SAT CDB: COUNT is in logical sectors, not 512-byte blocks.
// Only the media commands set it; it is kept out of the printed layout.
inline constexpr QorFieldSpec kQorSatpTransferType[] = {{"T_Type", 2, 1, qorBit(4)}};

// The SAT ATA PASS-THROUGH (16) CDB, big-endian. Rows in print order. The
// "LBA" row marks the LBA's six bytes; they are read and written in SAT order
// through QorSatpLba, never as one number.
inline constexpr QorFieldSpec kQorSatpPassthroughLayout[] = {
    {"Feature", 3, 2, kQorBigEndian},       // FEATURES 15:8, 7:0
    {"Sector Count", 5, 2, kQorBigEndian},  // COUNT 15:8, 7:0
    {"LBA", 7, 6},
    {"Command", 14, 1},
    {"SCSI OpCode", 0, 1},
    {"MCount", 1, 1, qorBits(5, 7)},
    {"Protocol", 1, 1, qorBits(1, 4)},
    {"Is48Bit", 1, 1, qorBit(0)},
    {"Offline", 2, 1, qorBits(6, 7)},
    {"Ck_Cond", 2, 1, qorBit(5)},
    {"T_Dir", 2, 1, qorBit(3)},
    {"Byte_Block", 2, 1, qorBit(2)},
    {"T_Length", 2, 1, qorBits(0, 1)},
    {"Device", 13, 1},
    {"Control", 15, 1},
};
static_assert(qorLayoutValid(kQorSatpPassthroughLayout) && qorLayoutSize(kQorSatpPassthroughLayout) == 16);
inline constexpr unsigned char kQorSatpOpcode = 0x85;
// The SAT ATA PASS-THROUGH (12) CDB, which carries a 28-bit command: the
// registers read from it.
inline constexpr QorFieldSpec kQorSatp12Layout[] = {
    {"Feature", 3, 1},
    {"Sector Count", 4, 1},
    {"Command", 9, 1},
};
static_assert(qorLayoutValid(kQorSatp12Layout) && qorLayoutSize(kQorSatp12Layout) <= 12);
inline constexpr unsigned char kQorSatp12Opcode = 0xA1;

// The native register image: eight little-endian words, one per register
// (Feature, Count, LBA low, mid, high, Device, Command, spare), the low byte
// the current register, the high byte the previous one of 48-bit commands.
// The "LBA" row is read and written in register-pair order through QorSataLba.
inline constexpr QorFieldSpec kQorSataPassthroughLayout[] = {
    {"Feature", 0, 2, kQorLittleEndian},
    {"Count", 2, 2, kQorLittleEndian},
    {"LBA", 4, 6},
    {"Command", 12, 1},
    {"Device", 10, 1},
};
static_assert(qorLayoutValid(kQorSataPassthroughLayout));
// The previous Command register: the command code again for a 48-bit
// command, 0 for a 28-bit one; the transport sends a 48-bit command exactly
// when it is not 0.
inline constexpr QorFieldSpec kQorSataCommandExt{"Command Ext", 13, 1};
inline constexpr unsigned kQorAtaCmdLength = 16;

// A named field of an ATA command or completion.
class QorAtaPsField : public QorBufField {
 public:
  QorAtaPsField(unsigned char* data, unsigned offset, unsigned char firstBit, unsigned char lastBit, std::string name,
                _QorByteEndianess order);
};

// "LBA" over bytes in the order of places.
class QorAtaLbaField : public QorAtaPsField {
 public:
  QorAtaLbaField(unsigned char* data, unsigned offset, std::span<const QorAtaBytePlace> places);

  uint64_t value() const override;
  // Writes the bits the places carry; higher bits are dropped.
  void setValue(uint64_t v) override;

 private:
  std::span<const QorAtaBytePlace> places_;
};

// The LBA of the SAT CDB and of the ATA Status Return descriptor.
class QorSatpLba : public QorAtaLbaField {
 public:
  QorSatpLba(unsigned char* data, unsigned offset);
};

// The 24-bit LBA of fixed-format sense data, bytes 9-11.
class QorScsiLba : public QorAtaLbaField {
 public:
  explicit QorScsiLba(unsigned char* data);
};

// The LBA of the native register image, in register-pair order.
class QorSataLba : public QorAtaLbaField {
 public:
  QorSataLba(unsigned char* data, unsigned offset);
  // Layout 0: register-pair order (as value()); 1: the six bytes as one
  // little-endian number; any other layout: 0.
  uint64_t getLba(int layout) const;
};

// Prints one line per row of layout over buffer through osl_file_printf: the
// name, then the value as "%lx [%lu]" (hexAndDecimal) or as "%lu". The row
// named "LBA" shows lba's value.
void qorAtaPrintFields(void* file, QorBuffer& buffer, QorLayout layout, const QorBufBits* lba, bool hexAndDecimal);

// The SAT rendering.
class QorSatpPassthrough : public virtual QorBuffer {
 public:
  ~QorSatpPassthrough() override = default;
  // One line per CDB field, "%-25s: %lx [%lu]\n".
  void print(void* file) override;

 protected:
  QorSatpPassthrough() = default;
  QorBufRecord cdbFields() { return QorBufRecord(*this, kQorSatpPassthroughLayout); }
  QorSatpLba cdbLba() { return QorSatpLba(getBuffer(), 7); }
};

// The native rendering.
class QorSataPassthrough : public virtual QorBuffer {
 public:
  ~QorSataPassthrough() override = default;
  // One line per register field, "%-16s: %lu\n"; the LBA in register-pair order.
  void print(void* file) override;

 protected:
  QorSataPassthrough() = default;
  QorBufRecord taskfileFields() { return QorBufRecord(*this, kQorSataPassthroughLayout); }
  QorSataLba taskfileLba() { return QorSataLba(getBuffer(), 4); }
};

class QorAtaCmd : public QorSatpPassthrough, public QorSataPassthrough {
 public:
  QorAtaCmd(const QorAtaCmd&) = delete;
  QorAtaCmd& operator=(const QorAtaCmd&) = delete;
  ~QorAtaCmd() override = default;

  // The status code reported when the drive fails the command; 0: none.
  virtual uint16_t getFailureNumber() const = 0;

  // Sets the data direction from the protocol code and fills the rendering
  // of the command's transport. length is the data length in bytes.
  void setCommand(uint8_t command, int protocol, uint32_t length, uint16_t feature, uint64_t lba, bool is48,
                  uint8_t device, bool ckCond);
  // Fills the SAT CDB (the direction is left alone).
  void setSatCdb(uint8_t command, int protocol, uint32_t length, uint16_t feature, uint64_t lba, uint8_t device,
                 bool is48, bool ckCond);
  // Fills the native register image (the direction is left alone).
  void setTaskfile(uint8_t command, uint32_t length, uint16_t feature, uint64_t lba, uint8_t device, bool is48);
  // Asks a SAT translator to return the registers in the sense data even on
  // success; no effect on a native transport.
  void setCheckCondition();
  // For a 28-bit command whose block count has 16 bits (Count 7:0, the high
  // byte in LBA 7:0): sets the SAT CDB's extension so that its 16-bit COUNT
  // describes the whole data phase. The drive takes the registers of a
  // 28-bit command from their low halves, so it sees what the native
  // rendering holds. No effect on a native transport.
  void setSatWideCount();
  // For a media command, whose COUNT is in logical sectors: sets T_TYPE so
  // that a translator sizes the data phase by the drive's logical sector
  // (4096 bytes on some drives) rather than by 512-byte blocks. No effect on
  // a native transport.
  void setCountInLogicalSectors();

  uint32_t getTransport() const { return transport_; }
  uint32_t getTimeout() const { return timeout_; }
  // What the command does to the drive, and its name (set with the
  // command's registers).
  _QorCmdEffect getEffect() const { return info_.effect; }
  const _QorCmdInfo& getInfo() const { return info_; }
  // The ATA command code and its Feature (set with the command's registers).
  uint8_t getCommandCode() const { return command_; }
  uint16_t getFeature() const { return feature_; }
  bool isDataIn() const { return dataIn_; }
  // 3 (a SCSI CDB) on a SAT transport, 2 (an ATA taskfile) otherwise.
  osl_cmd_type getCommandType() const;
  // The CDB on a SAT transport, the register image otherwise.
  void print(void* file) override;

  // LBA of a log page: 7:0 the log address, 15:8 the page's low byte, 39:32
  // its high byte.
  static uint64_t makeLogLba(uint8_t logAddress, uint8_t pageLow, uint8_t pageHigh);
  static uint64_t makeLba24(uint8_t low, uint8_t mid, uint8_t high);

 protected:
  // A zeroed 16-byte command for the transport, timeout 60 s. Throws the
  // status word of a failed allocation.
  explicit QorAtaCmd(osl_bus_type transport);

  uint32_t transport_;
  bool dataIn_ = true;
  uint32_t timeout_ = 60;
  uint8_t command_ = 0;
  uint16_t feature_ = 0;
  _QorCmdInfo info_;
};

}  // namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal

QORDEX_API_END
