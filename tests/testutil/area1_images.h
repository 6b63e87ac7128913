// Generated Area 1 logs for the splitter tests, and readers of the parts a
// split gives.
#pragma once

#include <rapidjson/document.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devlib/qorlib_dataitem.h"
#include "devlib/qorlib_devrecords.h"
#include "devlib/qorlib_logbuffer.h"
#include "sim/sim_ata_area1.h"
#include "sim/sim_sense_record.h"

namespace QorTest {

// The Sense Log records of the tests' logs, as a drive description's key:
// medium errors at 1000h (twice), 2000h and 4000h in the first 90 records,
// a recovered error, and one past the 90th.
inline constexpr char kArea1TestSense[] = R"("internal_log_sense": [
    {"record": 0, "key": 3, "lba": 4096}, {"record": 5, "key": 3, "lba": 8192}, {"record": 7, "key": 3, "lba": 4096},
    {"record": 9, "key": 1, "lba": 12288}, {"record": 89, "key": 3, "lba": 16384},
    {"record": 90, "key": 3, "lba": 20480}])";

// The generated image of model with the default options and the records of
// kArea1TestSense (made once per model; RQ41's is near 6 MB).
inline const QordexSim::SimArea1Image& area1Image(unsigned model) {
  static std::optional<QordexSim::SimArea1Image> images[8];
  if (!images[model]) {
    QordexSim::SimArea1Options options;
    options.model = model;
    rapidjson::Document records;
    records.Parse((std::string("{") + kArea1TestSense + "}").c_str());
    QordexSim::simReadSenseRecords(records["internal_log_sense"], &options.sense);
    images[model] = QordexSim::simArea1Image(options);
  }
  return *images[model];
}

// bytes as a log buffer the way the device hands it over.
inline DezozuDevlib::QorLogBuffer area1Log(const QordexSim::Bytes& bytes) {
  DezozuDevlib::QorLogBuffer log(unsigned(bytes.size()), DezozuDevlib::QOR_LITTLE_ENDIAN, 0x24, 0, "");
  log.copyData(bytes.data(), unsigned(bytes.size()), 0);
  return log;
}

// The items of the part of that name, or null.
inline const std::vector<DezozuDevlib::_QorDataItem>* partOf(
    const DezozuDevlib::QorDevGenData<DezozuDevlib::_QorInternalLogDataTuple>& out, std::string_view name) {
  for (const auto& tuple : out.items)
    if (tuple.name == name) return &tuple.items;
  return nullptr;
}

// The value of the first item named item after the title item title (from
// the start for an empty title); none when there is no such item.
inline std::optional<uint64_t> itemUnder(const std::vector<DezozuDevlib::_QorDataItem>& items, std::string_view title,
                                         std::string_view item) {
  size_t at = 0;
  if (!title.empty()) {
    while (at < items.size() && !(items[at].name == title && items[at].kind == DezozuDevlib::QOR_ITEM_TEXT &&
                                  items[at].text.empty()))
      ++at;
    if (at == items.size()) return std::nullopt;
    ++at;
  }
  for (; at < items.size(); ++at)
    if (items[at].name == item) return items[at].value;
  return std::nullopt;
}

inline bool hasItem(const std::vector<DezozuDevlib::_QorDataItem>& items, std::string_view name) {
  for (const auto& i : items)
    if (i.name == name) return true;
  return false;
}

}  // namespace QorTest
