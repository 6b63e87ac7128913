// The maker-internal status log of a SATA drive (log 24h): its RC4
// decipher, the model tables that say which drives encipher it and which
// section layout their logs follow, and the names the log's areas and
// sections go by.
//
// Page 0 of the log is a header that gives the last page of up to three
// areas; the area data from page 1 on arrive enciphered with RC4 on the
// maker's families. Deciphering is XOR with the keystream, so the same
// routine enciphers: running it twice over one buffer gives back the
// enciphered bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "devlib/qorlib_buffer.h"
#include "devlib/qorlib_devrecords.h"
#include "osl/qor_status.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib::DezozuDevlibSata {

inline constexpr uint8_t kQorAtaInternalStatusLog = 0x24;

// RC4: the key schedule and the keystream XOR. The state keeps i and j
// between calls, so a stream may be applied in pieces.
struct QorRc4State {
  uint32_t i = 0;
  uint32_t j = 0;
  uint8_t s[256] = {};
};
// A key of length 0 (or none) leaves S the identity permutation.
void qorlib_rc4_key_schedule(QorRc4State& state, const uint8_t* key, uint32_t keyLength);
void qorlib_rc4_xor(QorRc4State& state, uint8_t* data, size_t count);

// Deciphers an internal log in place with the library's key: bytes 512 up
// to (Area 1 last page + 1) x 512 or the end of the data, whichever comes
// first; the header page and what follows stay as they are. Non-zero when
// the data are not an enciphered internal log: null, shorter than the
// header page, byte 0 not 24h, or the Area 1 and Area 2 words equal.
int qorlib_sata_decipher_log(uint8_t* data, uint32_t length);

// Deciphers the internal log of a maker's family in place, giving the
// decipher the header it needs: RQ41 and RQ42 (areaTwoShort) store the
// Area 2 word one short in its high byte; on the other families the stream
// runs to the end of Area 2 when the buffer holds Area 2 whole. With
// keepHeader the header words (bytes 8-11) come back as the drive sent them
// (a read from the drive); without, the adjusted words stay (the splitter's
// log). Non-zero as qorlib_sata_decipher_log.
int qorlib_sata_decipher_family_log(QorBuffer& log, bool areaTwoShort, bool keepHeader);

// Whether the Area 1 last page (word at byte 8) is below the Area 2 last
// page (word at byte 10) and the buffer holds Area 2 whole. False for a
// buffer too short for the words.
bool qorlib_sata_intlog_check_pages(const QorBuffer& buffer);

// Whether the drive of this model number enciphers its internal log.
bool qorlib_sata_intlog_model_supported(const char* model);
// The drive-model index (0-7) whose log layout the model number follows;
// code 83 for a model without one.
qor_status_t qorlib_sata_intlog_model_index(const char* model, _QorDriveModel& index);

// "Current Device Internal Status Data " and "Header" (0), "Area 1" (12),
// "Area 2" (13) or "Area 3" (14); "Unknown" for any other mode.
std::string qorlib_sata_intstatus_area_name(uint8_t mode);

// The section names the internal-log containers key their sections by:
// the full list, its workload list and the short list.
inline constexpr unsigned kQorAtaIntLogSectionCount = 17;
extern const std::string_view kQorAtaIntLogSectionNames[kQorAtaIntLogSectionCount];
extern const std::string_view kQorAtaIntLogWorkloadNames[1];
extern const std::string_view kQorAtaIntLogShortNames[3];

// The 23 section enable flags of a decode: variant 3 (the short set)
// enables entries 3, 10 and 19; any other variant all 23, but variant 0
// without a device leaves out entries 0, 3, 14-19, 21 and 22 (the ones
// that need the drive). Always 0.
inline constexpr unsigned kQorAtaIntLogEnableCount = 23;
int qorlib_sata_intlog_section_enables(uint8_t (&flags)[kQorAtaIntLogEnableCount], bool devicePresent,
                                       int32_t variant);

}  // namespace DezozuDevlib::DezozuDevlibSata

QORDEX_API_END
