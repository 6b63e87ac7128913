// The internal status log's RC4 decipher, its model tables and its names.
#include "devlib/ata/qorlib_ata_intlog.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "qordex_settings.h"

// Removes the RC4 enciphering of an internal status log in place, and maps model numbers and
// section variants to the settings a decode needs. qorlib_sata_decipher_family_log adjusts the two
// area words in the header, then qorlib_sata_decipher_log checks that header, works out where the
// stream ends and applies the keystream from byte 512. The key schedule has to run before the XOR,
// and each decipher starts a new stream. The model lookups search for a text anywhere in the model
// number.
#define QOR_STATUS_UNIT "qorlib_sata"

namespace DezozuDevlib::DezozuDevlibSata {

namespace {

constexpr unsigned kPage = 512;
// Byte offsets of two adjacent little-endian words, each the last page number of its area; a
// four-byte copy from the first one therefore takes both.
constexpr unsigned kArea1Word = 8;
constexpr unsigned kArea2Word = 10;

// The key is a build setting. It is put together on the stack for each
// decipher and wiped afterwards, so no copy of it outlives the call.
constexpr std::string_view kKeySetting = QORDEX_DECIPHER_KEY;
// The upper limit is the size of bytes_ below, and an empty key would leave the permutation
// unkeyed.
static_assert(!kKeySetting.empty() && kKeySetting.size() <= 16, "the decipher key has 1-16 bytes");

class DecipherKey {
 public:
  DecipherKey() {
    for (size_t n = 0; n < kKeySetting.size(); ++n) bytes_[n] = uint8_t(kKeySetting[n]);
  }
  ~DecipherKey() {
    // Writing through a volatile pointer keeps the stores from being dropped as dead, since the
    // array ends its life right after.
    volatile uint8_t* wipe = bytes_;
    for (size_t n = 0; n < sizeof bytes_; ++n) wipe[n] = 0;
  }
  // A copy would put the key in a second place on the stack, so copying is ruled out.
  DecipherKey(const DecipherKey&) = delete;
  DecipherKey& operator=(const DecipherKey&) = delete;
  const uint8_t* data() const { return bytes_; }
  uint32_t size() const { return uint32_t(kKeySetting.size()); }

 private:
  uint8_t bytes_[16] = {};
};

uint16_t leWord(const uint8_t* data, unsigned offset) { return uint16_t(data[offset] | data[offset + 1] << 8); }

// The families that encipher their log.
constexpr const char* kEncipheringFamilies[] = {"RQ41", "RQ42", "RQ43", "RQ44", "RQ45", "RQ46", "RQ47", "RW43"};

// Model number texts and the layout index of their logs; the first match
// wins.
constexpr std::pair<const char*, _QorDriveModel> kModelIndexes[] = {
    {"RQ41THT", QOR_MODEL_SATA_RQ41},     {"RQ42THT", QOR_MODEL_SATA_RQ42},
    {"RQ43THT", QOR_MODEL_SATA_RQ43},     {"RQ44THT", QOR_MODEL_SATA_RQ44},
    {"RQ45THT", QOR_MODEL_SATA_RQ45_THT}, {"RQ45TKT", QOR_MODEL_SATA_RQ45_TKT},
    {"RQ46THT", QOR_MODEL_SATA_RQ46},     {"RQ47THT", QOR_MODEL_SATA_RQ47},
};

}  // namespace

const std::string_view kQorAtaIntLogSectionNames[kQorAtaIntLogSectionCount] = {
    "Disk Event Log",       "Command Event Log",     "Report Error Event Log",
    "Sense Log",            "SA Event Log",          "Timer Event Log",
    "Boot Event Log",       "Environment Event Log", "Microcode Event Log",
    "Power Event Log",      "Blocks Event Log",      "Workload Base Data",
    "Spindle Motor Current Event Log", "Memory Check Event Log", "Failure Prediction Data",
    "Zone Table Log",       "Debugger Event Log",
};
const std::string_view kQorAtaIntLogWorkloadNames[1] = {"Workload Log"};
const std::string_view kQorAtaIntLogShortNames[3] = {"Sense Log", "Blocks Event Log", "Zone Table Log"};

void qorlib_rc4_key_schedule(QorRc4State& state, const uint8_t* key, uint32_t keyLength) {
  state.i = 0;
  state.j = 0;
  for (unsigned n = 0; n < 256; ++n) state.s[n] = uint8_t(n);
  if (key == nullptr || keyLength == 0) return;
  unsigned index = 0;
  for (unsigned n = 0; n < 256; ++n) {
    // The key repeats every keyLength bytes, and the mask keeps the index inside the 256 entries.
    index = (index + state.s[n] + key[n % keyLength]) & 0xFF;
    std::swap(state.s[n], state.s[index]);
  }
}

void qorlib_rc4_xor(QorRc4State& state, uint8_t* data, size_t count) {
  for (size_t n = 0; n < count; ++n) {
    // i moves on before it is used, so the first byte of a stream works with s[1], not s[0].
    state.i = (state.i + 1) & 0xFF;
    state.j = (state.j + state.s[state.i]) & 0xFF;
    std::swap(state.s[state.i], state.s[state.j]);
    // With the identity permutation the first step has i = 1 and j = 1, and s[1 + 1] gives the
    // keystream byte 2.
    data[n] ^= state.s[(state.s[state.i] + state.s[state.j]) & 0xFF];
  }
}

int qorlib_sata_decipher_log(uint8_t* data, uint32_t length) {
  if (data == nullptr || length < kPage) return 1;
  if (data[0] != kQorAtaInternalStatusLog) return 1;
  uint16_t area1 = leWord(data, kArea1Word);
  // Equal words mean refusal, so a caller that changes the header must leave the two different.
  if (area1 == leWord(data, kArea2Word)) return 1;
  // An Area 1 word of 3 gives (3 + 1) x 512 = 2048, so bytes 512 to 2047 are deciphered. As length
  // is at least one page, end never falls below 512 and the subtraction below cannot wrap; a word
  // of 0 deciphers nothing and still returns 0.
  uint32_t end = std::min(length, (uint32_t(area1) + 1) * kPage);
  DecipherKey key;
  QorRc4State state;
  qorlib_rc4_key_schedule(state, key.data(), key.size());
  qorlib_rc4_xor(state, data + kPage, end - kPage);
  state = QorRc4State{};
  return 0;
}

int qorlib_sata_decipher_family_log(QorBuffer& log, bool areaTwoShort, bool keepHeader) {
  if (log.getLength() < kPage) return 1;
  uint8_t* data = log.getBuffer();
  uint8_t header[4];
  std::memcpy(header, data + kArea1Word, sizeof header);
  if (areaTwoShort) {
    // Adds 256 to the Area 2 word: 0123h becomes 0223h. This happens before the decipher compares
    // the two words.
    ++data[kArea2Word + 1];
  } else if (qorlib_sata_intlog_check_pages(log)) {
    // The decipher takes its end from the Area 1 word, so Area 2's last page is put there: with
    // words 10 and 50 the stream ends at 51 x 512 = 26112. The Area 2 word is then zeroed, because
    // equal words would be refused; the moved value is above Area 1's and so cannot be 0 itself.
    data[kArea1Word] = header[2];
    data[kArea1Word + 1] = header[3];
    data[kArea2Word] = 0;
    data[kArea2Word + 1] = 0;
  }
  int refused = qorlib_sata_decipher_log(data, log.getLength());
  // The saved words go back whether or not the decipher refused the data.
  if (keepHeader) std::memcpy(data + kArea1Word, header, sizeof header);
  return refused;
}

bool qorlib_sata_intlog_check_pages(const QorBuffer& buffer) {
  if (buffer.getLength() < kArea2Word + 2) return false;
  uint64_t area1 = buffer.word(kArea1Word, 0, 16).value();
  uint64_t area2 = buffer.word(kArea2Word, 0, 16).value();
  // Computed in 64 bits: an Area 2 last page of 50 asks for at least 26112 bytes.
  return area1 < area2 && buffer.getLength() >= (area2 + 1) * kPage;
}

bool qorlib_sata_intlog_model_supported(const char* model) {
  if (model == nullptr) return false;
  // This table is separate from kModelIndexes: an RW43 model passes here, yet has no layout index
  // there.
  return std::any_of(std::begin(kEncipheringFamilies), std::end(kEncipheringFamilies),
                     [model](const char* family) { return std::strstr(model, family) != nullptr; });
}

qor_status_t qorlib_sata_intlog_model_index(const char* model, _QorDriveModel& index) {
  if (model != nullptr)
    for (const auto& [text, value] : kModelIndexes)
      if (std::strstr(model, text) != nullptr) {
        // index is written only on a match; with code 83 the caller's value stays as it was.
        index = value;
        return 0;
      }
  return QOR_LIB_STATUS(83);
}

std::string qorlib_sata_intstatus_area_name(uint8_t mode) {
  const char* area = nullptr;
  switch (mode) {
    case 0: area = "Header"; break;
    case QOR_INTLOG_AREA1: area = "Area 1"; break;
    case QOR_INTLOG_AREA2: area = "Area 2"; break;
    case QOR_INTLOG_AREA3: area = "Area 3"; break;
    default: return "Unknown";
  }
  return std::string("Current Device Internal Status Data ") + area;
}

int qorlib_sata_intlog_section_enables(uint8_t (&flags)[kQorAtaIntLogEnableCount], bool devicePresent,
                                       int32_t variant) {
  constexpr unsigned kShortSet[] = {3, 10, 19};
  constexpr unsigned kNeedTheDrive[] = {0, 3, 14, 15, 16, 17, 18, 19, 21, 22};
  if (variant == 3) {
    // Variant 3 returns before the device test, so entries 3 and 19 stay on even without a drive.
    std::fill(std::begin(flags), std::end(flags), 0);
    for (unsigned n : kShortSet) flags[n] = 1;
    return 0;
  }
  std::fill(std::begin(flags), std::end(flags), 1);
  // Clears 10 of the 23 flags, which leaves 13 sections.
  if (variant == 0 && !devicePresent)
    for (unsigned n : kNeedTheDrive) flags[n] = 0;
  return 0;
}

}  // namespace DezozuDevlib::DezozuDevlibSata
