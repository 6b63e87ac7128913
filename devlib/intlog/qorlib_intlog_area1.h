// The Area 1 containers of a SATA drive's internal log: a little-endian
// copy of the log with the section objects built over it, and the check
// that a log carries its "LOG" mark.
//
// QorAtaIntArea1Log (model indexes 2-7) holds the full section list, the
// short one (Sense Log, Blocks Event Log, Zone Table Log) or none, and
// files every section under its name; the splitter reaches the Workload
// Log, the Zone Table Log and the Sense Log through those names.
// QorAtaIntArea1LogRQ4142 (model indexes 0 and 1) holds a Zone Table Log
// and an Error Log. Sections are views: they read the container's bytes
// when asked, so the log may be copied in after the sections are built.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "devlib/intlog/qorlib_intlog_errorlog.h"
#include "devlib/intlog/qorlib_intlog_section.h"
#include "devlib/intlog/qorlib_intlog_zone.h"
#include "devlib/qorlib_ascfield.h"
#include "devlib/qorlib_logbuffer.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal {

class QorAtaIntArea1Log : public QorLogBuffer {
 public:
  static constexpr int kFullList = 0;
  static constexpr int kShortList = 3;

  // pages x 512 zero bytes (little-endian, log 24h, page 0) and the
  // sections the list variant names, placed by the 23-entry tables: 0 the
  // full list, 3 the short list, any other none. pagesOk lets the workload
  // section take as many sectors as its length holds. Throws what a
  // section throws (7: a window past the log; 8: no memory; 43: a model
  // index outside 2-7); the sections built so far are released.
  QorAtaIntArea1Log(unsigned pages, int model, const uint32_t* offsets, const uint32_t* sizes,
                    const uint8_t* enables, int variant, bool pagesOk);
  // The same over a copy of log.
  QorAtaIntArea1Log(const QorLogBuffer& log, int model, const uint32_t* offsets, const uint32_t* sizes,
                    const uint8_t* enables, int variant, bool pagesOk);
  ~QorAtaIntArea1Log() override;

  // Every section of the main list in list order, then the workload log.
  void print(void* out) override;
  void printWorkloadLog(void* out);
  void fillWorkloadLogItems(QorDevGenData<_QorDataItem>& items);
  // The per-zone, per-head items of the Zone Table Log.
  void fillZoneTableItems(QorDevGenData<_QorDataItem>& items);
  // The Sense Log's medium-error LBAs, each once, appended to lbas.
  void getSenseLogErrorLbas(std::vector<uint64_t>& lbas);

  int getVariant() const { return variant_; }
  // The main list, in build order.
  const std::vector<std::unique_ptr<QorAtaArea1DataRQ44>>& sections() const { return main_; }
  // The section filed under name, or null.
  QorAtaArea1DataRQ44* find(const std::string& name) const;

 private:
  void build(int model, const uint32_t* offsets, const uint32_t* sizes, const uint8_t* enables, bool pagesOk);
  void buildSectionList(int model, const uint32_t* o, const uint32_t* s, const uint8_t* f, bool pagesOk);
  void buildShortSectionList(int model, const uint32_t* o, const uint32_t* s, const uint8_t* f);
  // Files the first sections of list under names, stopping at a null one;
  // a name already filed keeps its section.
  template <size_t N>
  void fileUnder(const std::vector<std::unique_ptr<QorAtaArea1DataRQ44>>& list, const std::string_view (&names)[N]);

  int variant_;
  std::map<std::string, QorAtaArea1DataRQ44*> names_;
  std::vector<std::unique_ptr<QorAtaArea1DataRQ44>> main_;
  std::vector<std::unique_ptr<QorAtaArea1DataRQ44>> workload_;
};

class QorAtaIntArea1LogRQ4142 : public QorLogBuffer {
 public:
  // pages x 512 zero bytes and the two sections: the Zone Table Log at
  // offsets[19] (sizes[19] long) and the Error Log at offsets[20]. Throws
  // what they throw (7, 8, 43).
  QorAtaIntArea1LogRQ4142(unsigned pages, int model, const uint32_t* offsets, const uint32_t* sizes);
  QorAtaIntArea1LogRQ4142(const QorLogBuffer& log, int model, const uint32_t* offsets, const uint32_t* sizes);
  ~QorAtaIntArea1LogRQ4142() override;

  // The Zone Table Log, then the Error Log.
  void print(void* out) override;
  QorAtaArea1ZoneTableData& zoneTable() { return zoneTable_; }
  QorAtaArea1ErrorLog& errorLog() { return errorLog_; }

 private:
  QorAtaArea1ZoneTableData zoneTable_;
  QorAtaArea1ErrorLog errorLog_;
};

// Throws code 169 (source qorlib_buffer_sata) when bytes 1024-1026 of log,
// NULs dropped and blanks trimmed, do not read "LOG"; a log shorter than
// that is refused the same way.
class QorAtaIntArea1ValidateHeader : public QorBuffer {
 public:
  static constexpr unsigned kMarkOffset = 1024;
  static constexpr unsigned kMarkLength = 3;
  explicit QorAtaIntArea1ValidateHeader(const QorBuffer& log);
  ~QorAtaIntArea1ValidateHeader() override;
};

}  // namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal

QORDEX_API_END
