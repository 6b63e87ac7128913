// Generated Area 1 logs for the splitter tests, and readers of the parts a
// split gives.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devlib/qorlib_dataitem.h"
#include "devlib/qorlib_devrecords.h"
#include "devlib/qorlib_logbuffer.h"
#include "sim/sim_ata_area1.h"

namespace QorTest {

// The generated image of model with the default options (made once per
// model; RQ41's is near 6 MB).
inline const QordexSim::SimArea1Image& area1Image(unsigned model) {
  static std::optional<QordexSim::SimArea1Image> images[8];
  if (!images[model]) {
    QordexSim::SimArea1Options options;
    options.model = model;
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
