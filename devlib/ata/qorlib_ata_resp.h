// The completion of an ATA command: the registers the drive returned, read
// from whatever the transport handed back. A SAT translator returns SCSI
// sense data (the ATA Status Return descriptor, or the registers spread over
// fixed-format sense), a controller tunnel a Register Device-to-Host FIS,
// the native ATA pass-through the 16-byte register image. QorAtaRespBuf
// copies the response, picks the matching view and answers Status, Error,
// Count, LBA and Device in one form.
#pragma once

#include <cstdint>

#include "devlib/ata/qorlib_ata_cmd.h"
#include "devlib/qorlib_buffer.h"
#include "devlib/qorlib_layout.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal {

// Error register bits of a failed command's completion that tell what
// failed.
inline constexpr uint8_t kQorAtaErrorIcrc = 0x80;  // interface CRC error
inline constexpr uint8_t kQorAtaErrorUnc = 0x40;   // uncorrectable data
inline constexpr uint8_t kQorAtaErrorIdnf = 0x10;  // ID (address) not found
inline constexpr uint8_t kQorAtaErrorAbrt = 0x04;  // command aborted

// Status register bit BSY: the drive has not finished the command, and the
// other registers it returned are not valid.
inline constexpr uint8_t kQorAtaStatusBsy = 0x80;

// The ATA Status Return sense descriptor (09h), from sense byte 8, big-endian.
// "LBA" is read in SAT order through QorSatpLba.
inline constexpr QorFieldSpec kQorSatpDescRespLayout[] = {
    {"Descriptor Code", 0, 1},
    {"Addition Descriptor Code", 1, 1},  // the additional length, 0Ch
    {"Extended", 2, 1, qorBit(0)},
    {"Error", 3, 1},
    {"Count", 4, 2, kQorBigEndian},
    {"LBA", 6, 6},
    {"Device", 12, 1},
    {"Status", 13, 1},
};
static_assert(qorLayoutValid(kQorSatpDescRespLayout) && qorLayoutSize(kQorSatpDescRespLayout) == 14);
inline constexpr uint8_t kQorAtaReturnDescriptor = 0x09;

// Fixed-format sense data as SAT fills it for ATA PASS-THROUGH: the
// registers in the INFORMATION field, LBA 23:0 in the command-specific
// information. Only COUNT 7:0 and LBA 23:0 fit.
inline constexpr QorFieldSpec kQorSatpFixedRespLayout[] = {
    {"Error", 3, 1}, {"Count", 6, 1}, {"LBA", 9, 3}, {"Device", 5, 1}, {"Status", 4, 1},
};
static_assert(qorLayoutValid(kQorSatpFixedRespLayout) && qorLayoutSize(kQorSatpFixedRespLayout) == 12);

// The register image of the native ATA pass-through: Error in the Feature
// position, Status in the Command position. "LBA" in register-pair order.
inline constexpr QorFieldSpec kQorSataRespLayout[] = {
    {"Error", 0, 1}, {"Count", 2, 2, kQorLittleEndian}, {"LBA", 4, 6}, {"Device", 10, 1}, {"Status", 12, 1},
};
static_assert(qorLayoutValid(kQorSataRespLayout) && qorLayoutSize(kQorSataRespLayout) == 13);

// A Register Device-to-Host FIS (20 bytes).
inline constexpr QorFieldSpec kQorSataRespFisLayout[] = {
    {"FIS Type", 0, 1},
    {"Intrrupt bit", 1, 1, qorBit(6)},
    {"Status", 2, 1},
    {"Error", 3, 1},
    {"Lba(7:0)", 4, 1},
    {"Lba(15:8)", 5, 1},
    {"Lba(23:16)", 6, 1},
    {"Lba(31:24)", 8, 1},
    {"Lba(39:32)", 9, 1},
    {"Lba(47:40)", 10, 1},
    {"Device", 7, 1},
    {"Count(7:0)", 12, 1},
    {"Count(15:8)", 13, 1},
};
static_assert(qorLayoutValid(kQorSataRespFisLayout));
inline constexpr unsigned kQorFisLength = 20;
inline constexpr unsigned kQorFisLbaOffset = 4;

// The four views; each prints its fields, "%-25s: %lx [%lu]\n" a line.
class QorSatpDescRespBuf : public virtual QorBuffer {
 public:
  void print(void* file) override;
};
class QorSatpFixedRespBuf : public virtual QorBuffer {
 public:
  void print(void* file) override;
};
class QorSataRespBuf : public virtual QorBuffer {
 public:
  void print(void* file) override;
};
class QorSataRespFis : public virtual QorBuffer {
 public:
  void print(void* file) override;
};

class QorAtaRespBuf : public QorSatpDescRespBuf,
                      public QorSatpFixedRespBuf,
                      public QorSataRespBuf,
                      public QorSataRespFis {
 public:
  // The view the registers are read from (also the index of the views' table).
  enum class View { Descriptor, Fixed, RegisterImage, Fis };

  // Copies response as the completion of a command sent over transport.
  // Throws the status word of a failed allocation.
  QorAtaRespBuf(const QorBuffer& response, osl_bus_type transport);
  QorAtaRespBuf(const QorAtaRespBuf&) = delete;
  QorAtaRespBuf& operator=(const QorAtaRespBuf&) = delete;
  ~QorAtaRespBuf() override = default;

  // Takes a new response: FIS on transport 9; on the other SAT transports
  // sense data, whose registers (the ATA Status Return descriptor wherever
  // it lies, or fixed format in either layout) the view then holds; the
  // register image everywhere else. A short response leaves the rest zero.
  void setResponse(const QorBuffer& response);

  uint64_t getStatus() const;
  uint64_t getError() const;
  uint64_t getDevice() const;
  uint64_t getCount() const;
  uint64_t getLba() const;
  // The descriptor's bits where the descriptor view is active; else false,
  // 12 and 9.
  bool isExtended() const;
  uint64_t getAdditionalLength() const;
  uint64_t getDescriptorCode() const;

  View getView() const { return view_; }
  bool isDescriptorFormat() const { return descriptorFormat_; }
  // True when the completion carries the drive's registers at all: the
  // register image always; a FIS of the Register Device-to-Host type; sense
  // data where it holds the ATA Status Return descriptor or fixed-format
  // registers. A translator that ignores CK_COND answers GOOD without sense,
  // one that refuses the command answers with sense of its own: then nothing
  // is known of the drive's registers.
  bool hasRegisters() const;
  // True when the completion carries every bit of the answer: the register
  // image and the FIS; the descriptor; fixed-format sense only where the
  // translator flags no nonzero upper halves and every byte arrived.
  bool hasFullRegisters() const;
  uint32_t getTransport() const { return transport_; }

  void print(void* file) override;

 private:
  QorLayout layout() const;
  uint64_t field(std::string_view name) const;
  void takeSense(const unsigned char* bytes, unsigned length);

  uint32_t transport_;
  bool descriptorFormat_ = false;
  bool senseRegisters_ = false;  // sense data carried the drive's registers
  bool senseComplete_ = false;   // ... and all of them
  View view_ = View::RegisterImage;
};

}  // namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal

QORDEX_API_END
