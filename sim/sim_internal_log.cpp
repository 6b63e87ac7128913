// The simulated SAS drive's internal log: the directory, the generated
// modes and mode 01h's sense log.
#include "sim/sim_internal_log.h"

#include <algorithm>
#include <bit>

namespace QordexSim {
namespace {

constexpr SimField kModeCode{0, 1};
constexpr SimField kDataLength{1, 3};
constexpr unsigned kDirectoryListOffset = 9;
constexpr uint8_t kDirectory = 0x00;
constexpr uint8_t kDriveStatus = 0x01;

// Where each layout of mode 01h keeps its sense log, by the mode's size.
// The entries start at section byte 8; the section's size is in bytes 2-3.
struct SenseLayout {
  uint32_t modeSize;
  uint32_t sectionOffset;
  uint16_t sectionSize;
  SimSenseRecordShape record;
  bool scrambled;  // every word after the section head stored scrambled
};
// The places of a section are what is left after its 8-byte head, divided by the record size and
// rounded down: 26888 bytes with records of 112 give 240, 26884 give 239, and 23044 with records
// of 96 give 239 with 92 bytes over.
constexpr SenseLayout kSenseLayouts[] = {
    {413700, 1284, 23044, {96, 72, false, false}, true},
    {841944, 68624, 26888, kSimSenseRecord112, false},
    {1026264, 262928, 26888, kSimSenseRecord112, false},
    {1550560, 262928, 26888, kSimSenseRecord112, false},
    {1669344, 234256, 26888, kSimSenseRecord112, false},
    {2897572, 1041492, 26884, {112, 88, true, true}, false},
    {3319044, 1281540, 26884, kSimSenseRecord112, false},
    {4448628, 2002036, 26884, kSimSenseRecord112, false},
};
// The short-entry layout sharing the size of the first one: its section
// size, 4B04h, tells it.
constexpr SenseLayout kShortEntryLayout{413700, 1284, 0x4B04, {80, 56, false, false}, true};
constexpr SimField kSectionSize{2, 2};
constexpr unsigned kEntriesOffset = 8;

// The drive stores each little-endian word of a scrambled section as the
// complement of the word rotated right by one bit.
void scramble(Bytes& section) {
  // Starts past the head, so the section's size stays readable. The word 00000001h rotates to
  // 80000000h and is stored as 7FFFFFFFh; an unused word of zeros is stored as FFFFFFFFh.
  for (size_t at = kEntriesOffset; at + 4 <= section.size(); at += 4) {
    uint32_t word = uint32_t(getLe(section, {unsigned(at), 4}));
    putLe(section, {unsigned(at), 4}, ~std::rotr(word, 1));
  }
}

}  // namespace

Bytes SimInternalLog::header(uint8_t code, uint32_t dataLength) {
  Bytes h(kHeaderSize);
  putBe(h, kModeCode, code);
  putBe(h, kDataLength, dataLength);
  return h;
}

SimInternalLog::SimInternalLog() {
  // Going through setModes lays out a sense section at once, so mode 01h has one without entries
  // before setSenseLog is called.
  setModes({{0x01, 413700}, {0x02, 20480}, {0x04, 12288}, {0x08, 8192}, {0x10, 131072}});
}

void SimInternalLog::setModes(std::vector<Mode> modes) {
  modes_ = std::move(modes);
  placeSenseLog();
}

// Runs pile up in call order and later ones win where they overlap. The offset is not checked
// here; read() cuts what lies past the mode's end.
void SimInternalLog::place(uint8_t code, uint32_t offset, Bytes bytes) {
  runs_.push_back({code, offset, std::move(bytes)});
}

void SimInternalLog::setSenseLog(std::vector<SenseEntry> entries, bool variant4) {
  senseEntries_ = std::move(entries);
  variant4_ = variant4;
  placeSenseLog();
}

std::optional<SimInternalLog::SenseSection> SimInternalLog::senseSection(uint32_t modeSize,
                                                                        const std::vector<SenseEntry>& entries,
                                                                        bool variant4) {
  auto row = std::find_if(std::begin(kSenseLayouts), std::end(kSenseLayouts),
                          [&](const SenseLayout& l) { return l.modeSize == modeSize; });
  if (row == std::end(kSenseLayouts)) return std::nullopt;
  // variant4 counts only for a mode of 413700 bytes; at other sizes it is ignored.
  const SenseLayout& layout = variant4 && row->modeSize == kShortEntryLayout.modeSize ? kShortEntryLayout : *row;
  Bytes section(layout.sectionSize);
  putBe(section, kSectionSize, layout.sectionSize);
  const size_t places = (section.size() - kEntriesOffset) / layout.record.size;
  const auto where = simSenseLogPlaces(entries.size(), places);
  for (size_t n = 0; n < entries.size(); ++n) {
    if (!where[n]) continue;
    const uint64_t at = kEntriesOffset + *where[n] * uint64_t(layout.record.size);
    simPutSenseRecord(std::span<uint8_t>(section.data() + at, layout.record.size), entries[n], layout.record);
  }
  // Last, because the records are written in plain form and scramble() works on the finished
  // section in place.
  if (layout.scrambled) scramble(section);
  return SenseSection{layout.sectionOffset, std::move(section)};
}

void SimInternalLog::setRecentSense(std::vector<SenseEntry> entries) {
  if (entries == recentSense_) return;
  recentSense_ = std::move(entries);
  placeSenseLog();
}

void SimInternalLog::placeSenseLog() {
  // Dropped first, so that a drive without mode 01h, or with a size of no layout, is not left with
  // the section of its former size.
  senseLog_.reset();
  std::optional<uint32_t> size = sizeOf(kDriveStatus);
  if (!size) return;
  std::vector<SenseEntry> entries = senseEntries_;
  entries.insert(entries.end(), recentSense_.begin(), recentSense_.end());
  if (std::optional<SenseSection> section = senseSection(*size, entries, variant4_))
    senseLog_ = Run{kDriveStatus, section->offset, std::move(section->bytes)};
}

std::optional<uint32_t> SimInternalLog::sizeOf(uint8_t code) const {
  // The directory is not in modes_, so its size follows from the list: the five default modes make
  // 9 + 5 = 14 bytes.
  if (code == kDirectory) return uint32_t(kDirectoryListOffset + modes_.size());
  auto mode = std::find_if(modes_.begin(), modes_.end(), [&](const Mode& m) { return m.code == code; });
  if (mode == modes_.end()) return std::nullopt;
  return mode->size;
}

// read() and image() do not look at refusals, so the caller must ask here first.
std::optional<SimInternalLog::Refusal> SimInternalLog::refusal(uint8_t code) const {
  auto found = refusals_.find(code);
  if (found == refusals_.end()) return std::nullopt;
  return found->second;
}

Bytes SimInternalLog::directory() const {
  Bytes d(kDirectoryListOffset);
  for (const Mode& m : modes_) d.push_back(m.code);
  putBe(d, kDataLength, d.size() - kHeaderSize);
  return d;
}

std::optional<Bytes> SimInternalLog::read(uint8_t code, uint32_t offset, uint32_t length) const {
  std::optional<uint32_t> size = sizeOf(code);
  if (!size) return std::nullopt;
  // Added in 64 bits, since offset + length could wrap in 32 and end before the offset.
  uint32_t end = uint32_t(std::min<uint64_t>(uint64_t(offset) + length, *size));
  // A mode that exists but has nothing at this offset answers with no bytes, not with nullopt.
  if (offset >= end) return Bytes();
  if (code == kDirectory) {
    Bytes d = directory();
    return Bytes(d.begin() + offset, d.begin() + end);
  }
  Bytes out(end - offset);
  // The pattern depends on the offset within the mode, not within the read, so pieces read one by
  // one join to the same bytes as image(). Without the last term it would repeat every 256 bytes;
  // that term shifts it by one per 4096.
  for (uint32_t i = offset; i < end; ++i) out[i - offset] = uint8_t(i * 131u + code * 7u + (i >> 12));
  // The header, then the sense log and the test's runs over the pattern.
  Bytes header = SimInternalLog::header(code, *size - kHeaderSize);
  // Copies only the part of a run inside [offset, end). A run wholly outside gives from >= to and
  // copies nothing; one of 50 bytes at 100, read from 120, supplies its bytes from 20 on.
  auto overlay = [&](uint32_t at, const Bytes& bytes) {
    uint64_t from = std::max<uint64_t>(at, offset), to = std::min<uint64_t>(uint64_t(at) + bytes.size(), end);
    for (uint64_t i = from; i < to; ++i) out[size_t(i - offset)] = bytes[size_t(i - at)];
  };
  overlay(0, header);
  for (const Run& run : runs_)
    if (run.code == code) overlay(run.offset, run.bytes);
  // The sense log the drive keeps lies over whatever else was placed there.
  if (senseLog_ && code == senseLog_->code) overlay(senseLog_->offset, senseLog_->bytes);
  return out;
}

std::optional<Bytes> SimInternalLog::image(uint8_t code) const {
  std::optional<uint32_t> size = sizeOf(code);
  if (!size) return std::nullopt;
  return read(code, 0, *size);
}

}  // namespace QordexSim
