// The Output Result word of failure analysis and its fill-bits encoders.
//
// The word is one unsigned 64-bit number. In error-code mode (cause code with
// bit 0x2000) the whole word is the code; otherwise the cause code sits in
// bits 60-63 and each criterion of the drive is reduced to a small class
// value in a field of its own. Every criterion has one encoder class: its
// static encode() turns the measured inputs into the field value, and
// evaluate() ORs that value in at the class's fixed offset. Several fields
// share bit positions; the layouts of the fill never place two of them under
// one cause code.
//
//   CliCmdDiagtestCustomPOH poh(powerOnSeconds, &word);
//   poh.evaluate();                       // bits 46-48
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "osl/qor_status.h"

namespace QordexHandlers {

typedef uint64_t FaOutputResult;

// A cause code with this bit set is the whole word (error-code mode).
constexpr uint16_t kFaErrorCodeMode = 0x2000;

// Places one field value into a borrowed word.
class CliCmdDiagtestCustomFillBits {
 public:
  CliCmdDiagtestCustomFillBits() = default;
  CliCmdDiagtestCustomFillBits(FaOutputResult* target, uint64_t offset, uint64_t width)
      : m_offset(offset), m_width(width), m_target(target) {}
  virtual ~CliCmdDiagtestCustomFillBits() = default;

  // ORs value shifted left by the offset (modulo 64) into the word. The width
  // is not applied as a mask: every encoder yields a value that fits.
  virtual FaOutputResult* fill(uint64_t value);

  uint64_t offset() const { return m_offset; }
  uint64_t width() const { return m_width; }

 protected:
  uint64_t m_offset = 0;
  uint64_t m_width = 0;
  FaOutputResult* m_target = nullptr;
};

// One criterion at a fixed place: the inputs are stored by value (texts and
// lists copied) and handed to Encoder::encode by evaluate().
template <class Encoder, unsigned Offset, unsigned Width, class... Inputs>
class FaFieldEncoder : public CliCmdDiagtestCustomFillBits {
 public:
  static constexpr unsigned kOffset = Offset;
  static constexpr unsigned kWidth = Width;

  explicit FaFieldEncoder(Inputs... inputs, FaOutputResult* target)
      : CliCmdDiagtestCustomFillBits(target, Offset, Width), m_inputs(std::move(inputs)...) {}

  virtual qor_status_t evaluate() {
    fill(std::apply([](const Inputs&... in) { return Encoder::encode(in...); }, m_inputs));
    return 0;
  }

 protected:
  std::tuple<Inputs...> m_inputs;
};

// The classes, by their place in the word; inputs in constructor order.
class CliCmdDiagtestCustomErrorCode
    : public FaFieldEncoder<CliCmdDiagtestCustomErrorCode, 0, 64, uint64_t> {
 public:
  using FaFieldEncoder::FaFieldEncoder;
  static uint64_t encode(uint64_t errorCode) { return errorCode; }
};

class CliCmdDiagtestCustomCauseCode : public FaFieldEncoder<CliCmdDiagtestCustomCauseCode, 60, 4, uint16_t> {
 public:
  using FaFieldEncoder::FaFieldEncoder;
  static uint64_t encode(uint16_t causeCode) { return causeCode; }
};

// Non-zero: the drive's self-test failed.
class CliCmdDiagtestCustomDstStatus : public FaFieldEncoder<CliCmdDiagtestCustomDstStatus, 59, 1, uint64_t> {
 public:
  using FaFieldEncoder::FaFieldEncoder;
  static uint64_t encode(uint64_t failed) { return failed != 0; }
};

class CliCmdDiagtestCustomSerialNumber
    : public FaFieldEncoder<CliCmdDiagtestCustomSerialNumber, 50, 9, std::string> {
 public:
  using FaFieldEncoder::FaFieldEncoder;
  static uint64_t encode(const std::string& serial);
};

class CliCmdDiagtestCustomFWRevision : public FaFieldEncoder<CliCmdDiagtestCustomFWRevision, 49, 1, uint32_t> {
 public:
  using FaFieldEncoder::FaFieldEncoder;
  static uint64_t encode(uint32_t downloads) { return downloads != 0; }
};

class CliCmdDiagtestCustomPOH : public FaFieldEncoder<CliCmdDiagtestCustomPOH, 46, 3, uint64_t> {
 public:
  using FaFieldEncoder::FaFieldEncoder;
  static uint64_t encode(uint64_t powerOnSeconds);
};

class CliCmdDiagtestCustomLoadHour
    : public FaFieldEncoder<CliCmdDiagtestCustomLoadHour, 43, 3, uint64_t, uint32_t> {
 public:
  using FaFieldEncoder::FaFieldEncoder;
  static uint64_t encode(uint64_t loadedSeconds, uint32_t powerOnSeconds);
};

class CliCmdDiagtestCustomTemperature
    : public FaFieldEncoder<CliCmdDiagtestCustomTemperature, 42, 1, uint64_t> {
 public:
  using FaFieldEncoder::FaFieldEncoder;
  static uint64_t encode(uint64_t highestCelsius) { return highestCelsius > 60; }
};

class CliCmdDiagtestCustomVMM : public FaFieldEncoder<CliCmdDiagtestCustomVMM, 41, 1, uint64_t> {
 public:
  using FaFieldEncoder::FaFieldEncoder;
  static uint64_t encode(uint64_t flag) { return flag; }
};

class CliCmdDiagtestCustomTHM : public FaFieldEncoder<CliCmdDiagtestCustomTHM, 40, 1, uint64_t> {
 public:
  using FaFieldEncoder::FaFieldEncoder;
  static uint64_t encode(uint64_t flag) { return flag; }
};

class CliCmdDiagtestCustomHeLeak : public FaFieldEncoder<CliCmdDiagtestCustomHeLeak, 39, 1, uint8_t> {
 public:
  using FaFieldEncoder::FaFieldEncoder;
  static uint64_t encode(uint8_t flag) { return flag; }
};

class CliCmdDiagtestCustomShockCount
    : public FaFieldEncoder<CliCmdDiagtestCustomShockCount, 37, 2, uint32_t> {
 public:
  using FaFieldEncoder::FaFieldEncoder;
  static uint64_t encode(uint32_t shocks);
};

class CliCmdDiagtestCustomSMARTStatus
    : public FaFieldEncoder<CliCmdDiagtestCustomSMARTStatus, 36, 1, uint8_t> {
 public:
  using FaFieldEncoder::FaFieldEncoder;
  static uint64_t encode(uint8_t flag) { return flag; }
};

class CliCmdDiagtestCustomPendingSector
    : public FaFieldEncoder<CliCmdDiagtestCustomPendingSector, 34, 2, uint32_t> {
 public:
  using FaFieldEncoder::FaFieldEncoder;
  static uint64_t encode(uint32_t pending);
};

class CliCmdDiagtestCustomReallocatedSector
    : public FaFieldEncoder<CliCmdDiagtestCustomReallocatedSector, 32, 2, uint32_t> {
 public:
  using FaFieldEncoder::FaFieldEncoder;
  static uint64_t encode(uint32_t reallocated);
};

// 0-206 from the sense-code table, 179 for an unlisted ASC 4Dh, 255 for any
// other unlisted pair; sense key 1 (recovered) adds 0x100.
class CliCmdDiagtestCustomSenseCode
    : public FaFieldEncoder<CliCmdDiagtestCustomSenseCode, 23, 9, uint8_t, uint8_t, uint8_t> {
 public:
  using FaFieldEncoder::FaFieldEncoder;
  static uint64_t encode(uint8_t senseKey, uint8_t asc, uint8_t ascq);
};

// The reduced layout's pair from the drive's "Error Log".
class CliCmdDiagtestCustomErrorEvent
    : public FaFieldEncoder<CliCmdDiagtestCustomErrorEvent, 23, 9, uint8_t, uint8_t> {
 public:
  using FaFieldEncoder::FaFieldEncoder;
  static uint64_t encode(uint8_t first, uint8_t second);
};

class CliCmdDiagtestCustomSTReg : public FaFieldEncoder<CliCmdDiagtestCustomSTReg, 24, 8, uint8_t> {
 public:
  using FaFieldEncoder::FaFieldEncoder;
  static uint64_t encode(uint8_t status) { return status; }
};

class CliCmdDiagtestCustomTTF : public FaFieldEncoder<CliCmdDiagtestCustomTTF, 21, 2, uint32_t, uint32_t> {
 public:
  using FaFieldEncoder::FaFieldEncoder;
  static uint64_t encode(uint32_t failureSeconds, uint32_t powerOnSeconds);
};

class CliCmdDiagtestCustomERReg : public FaFieldEncoder<CliCmdDiagtestCustomERReg, 16, 8, uint8_t> {
 public:
  using FaFieldEncoder::FaFieldEncoder;
  static uint64_t encode(uint8_t error) { return error; }
};

class CliCmdDiagtestCustomSenseError
    : public FaFieldEncoder<CliCmdDiagtestCustomSenseError, 12, 9, uint8_t, uint8_t, uint8_t> {
 public:
  using FaFieldEncoder::FaFieldEncoder;
  static uint64_t encode(uint8_t head, uint8_t zone, uint8_t temperature);
};

class CliCmdDiagtestCustomBMSError
    : public FaFieldEncoder<CliCmdDiagtestCustomBMSError, 11, 21, uint8_t, uint16_t, uint32_t, uint32_t, uint8_t,
                            uint8_t, uint8_t, uint8_t, uint32_t> {
 public:
  using FaFieldEncoder::FaFieldEncoder;
  static uint64_t encode(uint8_t flag, uint16_t errorCount, uint32_t scanPowerOnSeconds, uint32_t powerOnSeconds,
                         uint8_t asc, uint8_t ascq, uint8_t senseKey, uint8_t head, uint32_t cylinder);
};

class CliCmdDiagtestCustomBMSEvent
    : public FaFieldEncoder<CliCmdDiagtestCustomBMSEvent, 11, 21, uint8_t, uint16_t, std::vector<uint64_t>> {
 public:
  using FaFieldEncoder::FaFieldEncoder;
  static uint64_t encode(uint8_t flag, uint16_t count, const std::vector<uint64_t>& timeline);
};

class CliCmdDiagtestCustomWorkLoad
    : public FaFieldEncoder<CliCmdDiagtestCustomWorkLoad, 10, 1, uint64_t, uint32_t> {
 public:
  using FaFieldEncoder::FaFieldEncoder;
  static uint64_t encode(uint64_t sectors, uint32_t powerOnSeconds);
};

class CliCmdDiagtestCustomDutyPercent
    : public FaFieldEncoder<CliCmdDiagtestCustomDutyPercent, 8, 2, uint32_t, uint32_t> {
 public:
  using FaFieldEncoder::FaFieldEncoder;
  static uint64_t encode(uint32_t idleSeconds, uint32_t powerOnSeconds);
};

class CliCmdDiagtestCustomHeLeakTime
    : public FaFieldEncoder<CliCmdDiagtestCustomHeLeakTime, 8, 3, uint64_t> {
 public:
  using FaFieldEncoder::FaFieldEncoder;
  static uint64_t encode(uint64_t lifeHours);
};

class CliCmdDiagtestCustomErrorShape
    : public FaFieldEncoder<CliCmdDiagtestCustomErrorShape, 8, 4, uint8_t> {
 public:
  using FaFieldEncoder::FaFieldEncoder;
  static uint64_t encode(uint8_t shape) { return shape; }
};

// 1 when the two LBA lists share a value.
class CliCmdDiagtestCustomBBK
    : public FaFieldEncoder<CliCmdDiagtestCustomBBK, 7, 1, std::vector<uint64_t>, std::vector<uint64_t>> {
 public:
  using FaFieldEncoder::FaFieldEncoder;
  static uint64_t encode(const std::vector<uint64_t>& first, const std::vector<uint64_t>& second);
};

class CliCmdDiagtestCustomWriteCRCError
    : public FaFieldEncoder<CliCmdDiagtestCustomWriteCRCError, 6, 2, uint64_t> {
 public:
  using FaFieldEncoder::FaFieldEncoder;
  static uint64_t encode(uint64_t errors);
};

class CliCmdDiagtestCustomReadCRCError
    : public FaFieldEncoder<CliCmdDiagtestCustomReadCRCError, 4, 2, uint64_t> {
 public:
  using FaFieldEncoder::FaFieldEncoder;
  static uint64_t encode(uint64_t errors);
};

class CliCmdDiagtestCustomCommandCode
    : public FaFieldEncoder<CliCmdDiagtestCustomCommandCode, 4, 7, uint8_t, uint64_t, uint16_t, uint64_t> {
 public:
  using FaFieldEncoder::FaFieldEncoder;
  static uint64_t encode(uint8_t command, uint64_t lba, uint16_t count, uint64_t lbaLimit);
};

// A class of the serial number's third character. A serial number shorter
// than four characters places nothing and answers status 1.
class CliCmdDiagtestCustomSNExt : public FaFieldEncoder<CliCmdDiagtestCustomSNExt, 4, 3, std::string> {
 public:
  using FaFieldEncoder::FaFieldEncoder;
  static uint64_t encode(const std::string& serial);
  qor_status_t evaluate() override;
};

class CliCmdDiagtestCustomMemoryCheck
    : public FaFieldEncoder<CliCmdDiagtestCustomMemoryCheck, 2, 2, uint32_t, uint32_t, uint32_t> {
 public:
  using FaFieldEncoder::FaFieldEncoder;
  static uint64_t encode(uint32_t sram, uint32_t dba, uint32_t rwData);
};

class CliCmdDiagtestCustomSenseHeadError
    : public FaFieldEncoder<CliCmdDiagtestCustomSenseHeadError, 1, 3, uint8_t, uint8_t, uint8_t> {
 public:
  using FaFieldEncoder::FaFieldEncoder;
  static uint64_t encode(uint8_t first, uint8_t second, uint8_t third) {
    return uint64_t(first) | (uint64_t(second) << 1) | (uint64_t(third) << 2);
  }
};

class CliCmdDiagtestCustomAbnormalVoltage
    : public FaFieldEncoder<CliCmdDiagtestCustomAbnormalVoltage, 1, 1, uint32_t, uint32_t, uint32_t, uint32_t> {
 public:
  using FaFieldEncoder::FaFieldEncoder;
  static uint64_t encode(uint32_t v12Highest, uint32_t v12Lowest, uint32_t v5Highest, uint32_t v5Lowest);
};

class CliCmdDiagtestCustomSAWriteRetryOut
    : public FaFieldEncoder<CliCmdDiagtestCustomSAWriteRetryOut, 0, 1, uint32_t> {
 public:
  using FaFieldEncoder::FaFieldEncoder;
  static uint64_t encode(uint32_t timeStamp) { return timeStamp != 0 && timeStamp != 0xFFFFFFFF; }
};

// Creates the encoder on the word, evaluates it once and answers its status.
template <class Encoder, class... Args>
qor_status_t fa_place(FaOutputResult& word, Args&&... inputs) {
  Encoder encoder(std::forward<Args>(inputs)..., &word);
  return encoder.evaluate();
}

}  // namespace QordexHandlers
