// The SAS internal log's mode codes, directory, mode-01h layouts and the
// restoring of its scrambled sense section.
#include "devlib/scsi/qorlib_scsi_intlog.h"

#include <algorithm>
#include <bit>
#include <iterator>

// Translates between mode values and mode codes through one table, and finds the sense section of
// a mode 01h log by matching the log's total size against another. A caller first locates the
// section, then asks by the variant whether it is scrambled, then passes the located offset and
// size to the unscrambling. That last step must run once per log: it works in place, leaves no
// mark, and a second run would change the restored words again.
#define QOR_STATUS_UNIT "qorlib_scsi"

namespace DezozuDevlib::DezozuDevlibScsi {
namespace {

constexpr unsigned short kBufferTooShort = 7;
constexpr unsigned short kUnknownLayout = 83;

// Mode codes by _QorInternalLogMode value minus 1.
constexpr uint8_t kModeCodes[] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x12};

// One layout of mode 01h: its total size and where its sense section lies.
struct Layout {
  uint32_t totalSize;
  uint8_t variant;
  uint32_t sectionOffset;
  uint32_t sectionSize;
  uint32_t entrySize;
  uint32_t commandOffset;
};
// Rows are matched by total size alone, so each size may appear once. A variant may repeat: 32
// stands for two sizes.
constexpr Layout kLayouts[] = {
    {413700, 5, 1284, 23044, 96, 72},         {841944, 31, 68624, 26888, 112, 88},
    {1026264, 32, 262928, 26888, 112, 88},    {1550560, 32, 262928, 26888, 112, 88},
    {1669344, 33, 234256, 26888, 112, 88},    {2897572, 1, 1041492, 26884, 112, 88},
    {3319044, 2, 1281540, 26884, 112, 88},    {4448628, 3, 2002036, 26884, 112, 88},
};
// Variant 4 is told by the size word of its sense section, not by the
// log's size.
constexpr uint16_t kVariant4Mark = 0x4B04;
// Shares its total size and section offset with variant 5, so qorlib_scsi_intlog_variant answers 5
// for such a log and only qorlib_scsi_locate_sense_log can answer 4.
constexpr Layout kVariant4{413700, 4, 1284, kVariant4Mark, 80, 56};

// The head of the sense section: 8 bytes, the section's size in bytes 2-3.
constexpr QorFieldSpec kSenseSectionHead[] = {{"Section Size", 2, 2, kQorBigEndian}};
constexpr unsigned kSenseEntriesOffset = 8;
constexpr unsigned kSmallestScrambledSection = 12;

const Layout* layoutOf(uint32_t totalSize) {
  auto row = std::find_if(std::begin(kLayouts), std::end(kLayouts),
                          [&](const Layout& l) { return l.totalSize == totalSize; });
  return row == std::end(kLayouts) ? nullptr : row;
}

}  // namespace

uint8_t qorlib_scsi_intlog_code_of_mode(uint32_t mode) {
  if (mode == QOR_INTLOG_ALL) return kQorScsiIntLogAllModes;
  // Zero must be refused before the subtraction below, which would wrap. Mode 8 reads entry 7 and
  // gives 0x12; mode 9 gives 0.
  if (mode == 0 || mode > std::size(kModeCodes)) return 0;
  return kModeCodes[mode - 1];
}

uint32_t qorlib_scsi_intlog_mode_of_code(uint8_t code) {
  if (code == kQorScsiIntLogAllModes) return QOR_INTLOG_ALL;
  auto at = std::find(std::begin(kModeCodes), std::end(kModeCodes), code);
  return at == std::end(kModeCodes) ? 0 : uint32_t(at - std::begin(kModeCodes)) + 1;
}

std::vector<uint8_t> qorlib_scsi_intlog_mode_list(const QorBuffer& directory) {
  std::vector<uint8_t> codes;
  if (directory.getLength() < kQorScsiIntLogHeaderLength) return codes;
  QorBufRecord header(directory.getBuffer(), directory.getLength(), QOR_BIG_ENDIAN, kQorScsiIntLogHeader);
  // A Data Length of 8 gives an end of 12, so bytes 9, 10 and 11 are read, provided the buffer
  // holds them.
  uint64_t end = std::min<uint64_t>(header.value("Data Length") + kQorScsiIntLogHeaderLength, directory.getLength());
  for (uint64_t at = kQorScsiIntLogDirListOffset; at < end; ++at) {
    uint8_t code = directory[unsigned(at)];
    if (code == kQorScsiIntLogAllModes) break;
    codes.push_back(code);
  }
  return codes;
}

qor_status_t qorlib_scsi_intlog_variant(uint8_t& variant, uint32_t totalSize) {
  const Layout* layout = layoutOf(totalSize);
  if (layout == nullptr) return QOR_LIB_STATUS(kUnknownLayout);
  variant = layout->variant;
  return 0;
}

qor_status_t qorlib_scsi_locate_sense_log(const QorBuffer& log, uint8_t& variant, uint32_t& sectionOffset,
                                          uint32_t& sectionSize, uint32_t& entrySize, uint32_t& commandOffset) {
  if (log.getLength() < kQorScsiIntLogHeaderLength) return QOR_LIB_STATUS(kBufferTooShort);
  QorBufRecord header(log.getBuffer(), log.getLength(), QOR_BIG_ENDIAN, kQorScsiIntLogHeader);
  // Uses the length the log states, not the buffer's: 413696 + 4 selects the 413700 row even when
  // the buffer was cut short. The range checks below catch that case.
  const Layout* layout = layoutOf(uint32_t(header.value("Data Length")) + kQorScsiIntLogHeaderLength);
  if (layout == nullptr) return QOR_LIB_STATUS(kUnknownLayout);
  // Captures layout by reference, so a check made after the switch to kVariant4 uses that row's
  // offset. The sum is 64-bit and cannot wrap.
  auto inside = [&](uint64_t size) { return layout->sectionOffset + size <= log.getLength(); };
  // The table's size is checked before the section's own size word is read; the lower bound of 8
  // keeps the head itself inside the log.
  if (!inside(std::max<uint64_t>(layout->sectionSize, kSenseEntriesOffset))) return QOR_LIB_STATUS(kBufferTooShort);

  QorBufRecord head(log.getBuffer() + layout->sectionOffset, kSenseEntriesOffset, QOR_BIG_ENDIAN, kSenseSectionHead);
  uint32_t size = uint32_t(head.value("Section Size"));
  if (size == kVariant4Mark) layout = &kVariant4;
  // The drive states the section's size itself; a size that reaches past
  // the log would have the entries read outside it.
  if (!inside(size)) return QOR_LIB_STATUS(kBufferTooShort);
  variant = layout->variant;
  sectionOffset = layout->sectionOffset;
  // The size reported is the section's own word, which may differ from the size in the table.
  sectionSize = size;
  entrySize = layout->entrySize;
  commandOffset = layout->commandOffset;
  return 0;
}

bool qorlib_scsi_sense_log_scrambled(uint8_t variant) { return variant == 4 || variant == 5; }

qor_status_t qorlib_scsi_unscramble_sense_log(QorBuffer& log, uint32_t sectionOffset, uint32_t sectionSize) {
  // Widened before adding, since a 32-bit sum could wrap and pass the check.
  if (uint64_t(sectionOffset) + sectionSize > log.getLength()) return QOR_LIB_STATUS(kBufferTooShort);
  // Twelve bytes are the head and one word. Below 8 bytes the unsigned word count in the loop
  // would wrap to a huge number.
  if (sectionSize < kSmallestScrambledSection) return 0;
  unsigned char* word = log.getBuffer() + sectionOffset + kSenseEntriesOffset;
  // The 2 subtracted are the head's two words: 23044 bytes give 5761 - 2 = 5759 words. Up to three
  // bytes after the last full word stay as they are.
  for (uint32_t n = sectionSize / 4 - 2; n > 0; --n, word += 4) {
    uint32_t value = uint32_t(word[0]) | uint32_t(word[1]) << 8 | uint32_t(word[2]) << 16 | uint32_t(word[3]) << 24;
    // For example, 0x7FFFFFFF becomes 0x80000000 by the complement and 0x00000001 by the rotation.
    value = std::rotl(~value, 1);
    for (unsigned i = 0; i < 4; ++i) word[i] = uint8_t(value >> (8 * i));
  }
  return 0;
}

// Makes no check for a SAS model: index 3 also gives 6, and 14 gives 14.
uint8_t qorlib_scsi_intlog_directory_mode(uint8_t model) {
  if (model < 10) return 6;
  if (model <= 12) return 7;
  if (model == 13) return 8;
  return model;
}

bool qorlib_scsi_is_sas_model(uint8_t model) { return model >= 8 && model <= 13; }

}  // namespace DezozuDevlib::DezozuDevlibScsi
