// Fuzz target: every internal-log section of both transports, built over
// arbitrary bytes at an arbitrary window, then printed, filled and asked
// through its accessors. A constructor may refuse the window with a library
// status word and nothing else; once built, a section's print, items and
// accessors throw nothing; and no section reads a byte of its parent
// outside its window: under AddressSanitizer those bytes are poisoned while
// the section is built and used.
//
// Input: as intlog_fuzz_window.h says, with the enable flag in bit 0 of
// byte 0.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "devlib/intlog/qorlib_intlog_events.h"
#include "devlib/intlog/qorlib_intlog_sense.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/intlog_fuzz_window.h"

using namespace DezozuDevlib;
namespace Sas = DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal;
namespace Sata = DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal;

namespace {

constexpr unsigned kMaxParent = 64 * 1024;

// Builds a section over the window, then uses it: print, items and the
// accessors of its class.
using Exercise = void (*)(QorBuffer& parent, unsigned offset, unsigned length, bool flag, FILE* sink);

using qorfuzz::built;
void use(QorIntLogSection& section, FILE* sink) { qorfuzz::useSection(section, sink); }

template <class Section>
void plain(QorBuffer& parent, unsigned offset, unsigned length, bool, FILE* sink) {
  auto section = built<Section>([&] { return std::make_unique<Section>(parent, offset, length); });
  if (section == nullptr) return;
  use(*section, sink);
  for (const QorIntLogRow& row : section->table().rows)
    if (row.kind == QorIntLogRowKind::Number) (void)section->value(row.name);
}

template <class Section>
void flagged(QorBuffer& parent, unsigned offset, unsigned length, bool flag, FILE* sink) {
  auto section = built<Section>([&] { return std::make_unique<Section>(&parent, offset, length, flag); });
  if (section != nullptr) use(*section, sink);
}

template <class Log>
void sense(QorBuffer& parent, unsigned offset, unsigned length, bool flag, FILE* sink) {
  auto log = built<Log>([&] { return std::make_unique<Log>(&parent, offset, length, flag ? 1 : 0); });
  if (log == nullptr) return;
  use(*log, sink);
  std::vector<uint64_t> lbas{7};
  log->collectMediumErrorLbas(lbas);
  char cdb[Log::Record::kCdbTextSize];
  for (unsigned short i = 0; i < Log::kRecordCount; i += 37) {
    if (log->getEntry(i)->formatCdb(cdb, sizeof cdb) != 0) __builtin_trap();
  }
}

template <class Base>
void base(QorBuffer& parent, unsigned offset, unsigned length, bool, FILE* sink) {
  auto section = built<Base>([&] { return std::make_unique<Base>(parent, offset, length); });
  if (section != nullptr) use(*section, sink);
}

const Exercise kSections[] = {
    base<Sas::QorScsiInternalDataRQ44>,
    base<Sata::QorAtaArea1DataRQ44>,
    sense<Sas::QorScsiInternalSenseLog>,
    sense<Sata::QorAtaArea1SenseLog>,
    flagged<Sas::QorScsiInternalFailurePredictiondata>,
    flagged<Sata::QorAtaArea1FailurePredictiondata>,
    plain<Sas::QorScsiInternalMemoryCheckEventLog>,
    plain<Sata::QorAtaArea1MemoryCheckEventLog>,
    plain<Sas::QorScsiInternalRptErrEventLog>,
    plain<Sata::QorAtaArea1RptErrEventLog>,
    plain<Sas::QorScsiInternalPowerEventLog>,
    plain<Sata::QorAtaArea1PowerEventLog>,
    plain<Sas::QorScsiInternalMicrocodeEventLog>,
    plain<Sata::QorAtaArea1MicrocodeEventLog>,
    plain<Sas::QorScsiInternalEnvEventLog>,
    plain<Sata::QorAtaArea1EnvEventLog>,
    plain<Sas::QorScsiInternalBootEventLog>,
    plain<Sata::QorAtaArea1BootEventLog>,
    plain<Sas::QorScsiInternalTimeEventLog>,
    plain<Sata::QorAtaArea1TimeEventLog>,
    plain<Sas::QorScsiInternalWorkloadBaseData>,
    plain<Sata::QorAtaArea1WorkloadBaseData>,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < qorfuzz::IntLogWindow::kHeader) return 0;
  qorfuzz::IntLogWindow input(data, size, kMaxParent);
  bool flag = input.control() & 1;
  for (Exercise exercise : kSections)
    input.guarded([&] { exercise(input.parent(), input.offset(), input.length(), flag, qorfuzz::sink()); });
  return 0;
}
