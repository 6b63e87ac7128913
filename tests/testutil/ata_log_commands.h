// Log pages put into a simulated SATA drive, and the log commands it
// received, for the tests of the SATA device's log slots.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "sim/sim_sata_drive.h"

namespace QorTest {

// Replaces (or adds) a log of the drive: its pages and the routes that read
// it (GPL: READ LOG (DMA) EXT, SMART: SMART READ LOG).
inline void putAtaLog(QordexSim::SimSataDrive& drive, uint8_t address, QordexSim::Bytes pages, bool gpl = true,
                      bool smart = false) {
  drive.ataState().logs[address] = QordexSim::SimAtaLog{gpl, smart, false, std::move(pages)};
}

// One log command as the drive saw it: "2F 07:0001 x1 f0" is READ LOG EXT
// of log 07h, page 1, one page, Feature 0; "B0D5 06 x1" SMART READ LOG of
// log 06h, one page; "B0D4 7F" SMART EXECUTE OFF-LINE IMMEDIATE; other
// commands by their code ("B0D0" for SMART READ DATA).
inline std::string ataLogCommand(const QordexSim::SimCommandRecord& record) {
  const QordexSim::Bytes& t = record.taskfile;
  if (t.size() < 16) return "?";
  char text[48];
  uint8_t command = t[12];
  if (command == 0x2F || command == 0x47)
    std::snprintf(text, sizeof text, "%02X %02X:%04X x%u f%u", command, t[4], t[6] | t[7] << 8, t[2] | t[3] << 8,
                  t[0]);
  else if (command == 0xB0 && (t[0] == 0xD5 || t[0] == 0xD6))
    std::snprintf(text, sizeof text, "B0%02X %02X x%u", t[0], t[4], t[2]);
  else if (command == 0xB0 && t[0] == 0xD4)
    std::snprintf(text, sizeof text, "B0D4 %02X", t[4]);
  else if (command == 0xB0)
    std::snprintf(text, sizeof text, "B0%02X", t[0]);
  else
    std::snprintf(text, sizeof text, "%02X", command);
  return text;
}

inline std::vector<std::string> ataLogCommands(const std::vector<QordexSim::SimCommandRecord>& records) {
  std::vector<std::string> out;
  for (const auto& record : records) out.push_back(ataLogCommand(record));
  return out;
}

// Pages whose every byte is its page number's low byte plus seed, so that a
// page read back shows where it came from.
inline QordexSim::Bytes numberedPages(unsigned count, uint8_t seed = 0) {
  QordexSim::Bytes pages(count * 512u);
  for (unsigned i = 0; i < pages.size(); ++i) pages[i] = uint8_t(i / 512 + seed);
  return pages;
}

// A page of log 07h with its descriptor index and the descriptors given:
// number n (1-19), test type, execution status byte, life timestamp, LBA.
struct SelfTestDescriptor {
  unsigned n;
  uint8_t type;
  uint8_t status;
  uint16_t hours;
  uint64_t lba;
};
inline QordexSim::Bytes selfTestPage(uint16_t index, std::initializer_list<SelfTestDescriptor> descriptors) {
  QordexSim::Bytes page(512);
  page[0] = 1;
  page[2] = uint8_t(index);
  page[3] = uint8_t(index >> 8);
  for (const SelfTestDescriptor& d : descriptors) {
    unsigned at = 4 + 26 * (d.n - 1);
    page[at] = d.type;
    page[at + 1] = d.status;
    page[at + 2] = uint8_t(d.hours);
    page[at + 3] = uint8_t(d.hours >> 8);
    for (unsigned i = 0; i < 6; ++i) page[at + 5 + i] = uint8_t(d.lba >> (8 * i));
  }
  return page;
}

// A disk as QEMU's AHCI emulation answers it: IDENTIFY words 82-87 that
// do not claim General Purpose Logging (the disk aborts READ LOG EXT with
// status 41h, error 04h), no SMART log directory (SMART READ LOG of 00h
// aborted), and the SMART logs the disk returned after two short
// self-tests: log 06h with two descriptors (short, off-line, completed,
// power-on hours 1234h) and the summary error log 01h without an error.
inline constexpr char kNoGplDiskKeys[] =
    R"("identify_words": {"82": "0x4021", "83": "0x7400", "84": "0x4100", "85": "0x4021", "86": "0x3400",)"
    R"( "87": "0x4100"}, "smart_log_directory": false)";
inline QordexSim::Bytes noGplDiskSelfTestLog() {
  QordexSim::Bytes page(512);
  const std::pair<unsigned, uint8_t> bytes[] = {{0, 0x01},  {2, 0x01},   {4, 0x34},   {5, 0x12},  {26, 0x01},
                                                {28, 0x34}, {29, 0x12}, {508, 0x02}, {511, 0x6F}};
  for (const auto& [at, value] : bytes) page[at] = value;
  return page;
}
inline QordexSim::Bytes noGplDiskSummaryErrorLog() {
  QordexSim::Bytes page(512);
  page[0] = 0x01;
  page[511] = 0xFF;
  return page;
}

}  // namespace QorTest
