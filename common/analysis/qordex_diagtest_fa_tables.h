// The lookup tables of the Output Result encoders, as data.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace QordexHandlers {

struct FaPairCode {
  uint8_t first;
  uint8_t second;
  uint8_t code;
};

struct FaByteCode {
  uint8_t key;
  uint8_t code;
};

// 204 (ASC, ASCQ) keys of the SenseCode field.
std::span<const FaPairCode> fa_sense_code_table();
// 42 (first, second) keys of the reduced layout's ErrorEvent field.
std::span<const FaPairCode> fa_error_event_table();
// 61 ATA command bytes of the CommandCode field.
std::span<const FaByteCode> fa_command_code_table();

std::optional<uint8_t> fa_lookup_pair(std::span<const FaPairCode> table, uint8_t first, uint8_t second);
std::optional<uint8_t> fa_lookup_byte(std::span<const FaByteCode> table, uint8_t key);

}  // namespace QordexHandlers
