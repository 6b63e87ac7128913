// Fuzz target: the internal-log sections made of records (the SATA Error
// Log, the Debugger Event Logs, the workload sections of both transports)
// and the workload
// records of every layout, built over arbitrary bytes at an arbitrary
// window with an arbitrary model index, then printed, filled and asked
// through their accessors. A constructor may refuse with a library status
// word and nothing else; accessors may answer a bad index with one; print
// and items throw nothing; and nothing reads a byte of its parent outside
// its window (poisoned under AddressSanitizer).
//
// Input: as intlog_fuzz_window.h says; byte 0 holds the enable flag (bit
// 0), the model index (bits 1-4: 0-15, the valid ones and some beyond)
// and pages-ok (bit 7).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "devlib/intlog/qorlib_intlog_debugger.h"
#include "devlib/intlog/qorlib_intlog_errorlog.h"
#include "devlib/intlog/qorlib_intlog_workload.h"
#include "devlib/intlog/qorlib_intlog_workload_scsi.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/intlog_fuzz_window.h"

using namespace DezozuDevlib;
namespace Sas = DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal;
namespace Sata = DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal;
using qorfuzz::built;

namespace {

// Enough for a whole SATA workload section of the largest model.
constexpr unsigned kMaxParent = 70 * 4096;

struct Control {
  unsigned char flag;
  int model;
  bool pagesOk;
};

using Exercise = void (*)(QorBuffer& parent, unsigned offset, unsigned length, const Control& c, FILE* sink);

template <class Log>
void debugger(QorBuffer& parent, unsigned offset, unsigned length, const Control& c, FILE* sink) {
  auto log = built<Log>([&] { return std::make_unique<Log>(&parent, offset, length, c.flag); });
  if (log != nullptr) qorfuzz::useSection(*log, sink);
}

void errorLog(QorBuffer& parent, unsigned offset, unsigned, const Control&, FILE* sink) {
  auto log = built<Sata::QorAtaArea1ErrorLog>([&] { return std::make_unique<Sata::QorAtaArea1ErrorLog>(&parent, offset); });
  if (log == nullptr) return;
  qorfuzz::useSection(*log, sink);
  for (unsigned s = 0; s < 64; s += 9)
    for (unsigned char n = 1; n <= 4; ++n) (void)log->getSector((unsigned char)s)->getDataStructure(n)->errDs.value("Key");
  qorfuzz::parse([&] { log->getSector(64); });
}

// Every record of a sector, through the accessors of its class.
template <class Sector>
void useSector(Sector& sector, FILE* sink) {
  sector.print(sink);
  QorDevGenData<_QorDataItem> items;
  sector.fillItems(items);
  for (unsigned i = 0; i < sector.getRecordCount(); ++i) {
    auto* record = sector.getRecord((unsigned char)i);
    (void)record->getLogNumber();
    for (unsigned head = 0; head < 24; ++head) qorfuzz::parse([&] { (void)record->getHeadWord((unsigned char)head); });
  }
  qorfuzz::parse([&] { sector.getRecord((unsigned char)sector.getRecordCount()); });
}

void sataWorkload(QorBuffer& parent, unsigned offset, unsigned length, const Control& c, FILE* sink) {
  auto section = built<Sata::QorAtaArea1WorkloadLogs>([&] {
    return std::make_unique<Sata::QorAtaArea1WorkloadLogs>(&parent, c.model, offset, length, c.flag, c.pagesOk);
  });
  if (section == nullptr) return;
  qorfuzz::useSection(*section, sink);
  for (unsigned j = 0; j < section->getSectorCount(); j += 7) useSector(*section->getSector(j), sink);
  qorfuzz::parse([&] { section->getSector(section->getSectorCount()); });
}

template <class Section>
void sasWorkload(QorBuffer& parent, unsigned offset, unsigned length, const Control& c, FILE* sink) {
  // The SAS model indexes are 8-13: the control's 0-15 moved up by 6 reach
  // past both ends.
  int model = c.model + 6;
  auto section = built<Section>([&] { return std::make_unique<Section>(&parent, model, offset, length); });
  if (section == nullptr) return;
  qorfuzz::useSection(*section, sink);
  QorDevGenData<_QorDataItem> items;
  QorIntLogWorkloadRule rule;
  section->fillItemsWith(items, rule);
  for (unsigned j = 0; j < section->getSectorCount(); j += 5) {
    Sas::QorScsiInternalWorkloadLogsector& sector = *section->getSector((uint16_t)j);
    useSector(sector, sink);
    for (unsigned i = 0; i < sector.getRecordCount(); ++i) (void)sector.isValidRecord((unsigned char)i);
  }
  qorfuzz::parse([&] { section->getSector((uint16_t)section->getSectorCount()); });
}

// A record of one layout straight over the window, at a few places.
template <class Record>
void record(QorBuffer& parent, unsigned offset, unsigned length, const Control& c, FILE* sink) {
  std::unique_ptr<QorSubBuffer> window;
  qorfuzz::parse([&] { window = std::make_unique<QorSubBuffer>(parent, offset, length); });
  if (window == nullptr) return;
  for (unsigned char index : {0, 1, 13, 255}) {
    const unsigned short sizes[] = {224, 288, 368, (unsigned short)(length % 512)};
    for (unsigned short size : sizes) {
      auto r = built<Record>([&] { return std::make_unique<Record>(window.get(), index, offset, size, c.flag); });
      if (r == nullptr) continue;
      r->print(sink);
      QorDevGenData<_QorDataItem> items;
      r->fillItems(items);
      for (unsigned head = 0; head < 256; head += 5) qorfuzz::parse([&] { (void)r->getHeadWord((unsigned char)head); });
    }
  }
}

struct Section {
  Exercise exercise;
  unsigned length;  // a section of this length at the window's offset; 0: the window's
};

const Section kSections[] = {
    {debugger<Sas::QorScsiInternalDebuggerEventLog>, 0},
    {debugger<Sata::QorAtaArea1DebuggerEventLog>, 0},
    {errorLog, Sata::QorAtaArea1ErrorLog::kLength},
    {sataWorkload, 0},
    {sasWorkload<Sas::QorScsiInternalWorkloadLogs>, 0},
    {sasWorkload<Sas::QorScsiInternalWorkloadLogs02>, 0},
    {record<Sata::QorAtaArea1WorkloadLogContentRQ43>, 0},
    {record<Sata::QorAtaArea1WorkloadLogContentRQ44>, 0},
    {record<Sata::QorAtaArea1WorkloadLogContentRQ45>, 0},
    {record<Sata::QorAtaArea1WorkloadLogContentRQ47>, 0},
    {record<Sas::QorScsiInternalWorkloadLogContentRQ43>, 0},
    {record<Sas::QorScsiInternalWorkloadLogContentRQ44>, 0},
    {record<Sas::QorScsiInternalWorkloadLogContentRQ45>, 0},
    {record<Sas::QorScsiInternalWorkloadLogContentRQ47>, 0},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < qorfuzz::IntLogWindow::kHeader) return 0;
  qorfuzz::IntLogWindow input(data, size, kMaxParent);
  Control control{(unsigned char)(input.control() & 1), (input.control() >> 1) & 15, (input.control() & 0x80) != 0};
  for (const Section& section : kSections) {
    unsigned length = section.length != 0 ? section.length : input.length();
    input.guarded(length, [&] { section.exercise(input.parent(), input.offset(), length, control, qorfuzz::sink()); });
  }
  return 0;
}
