// Reading the parts the SAS internal-log splitter appends, against the
// anchors of a generated log (sim/sim_sas_log_image.h).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "devlib/qorlib_devrecords.h"
#include "sim/sim_sas_log_image.h"

namespace QorTest {

// The part of kind of three parts appended in the order event, workload,
// defects.
inline const DezozuDevlib::_QorInternalLogDataTuple& sasLogPart(
    std::span<const DezozuDevlib::_QorInternalLogDataTuple> parts, QordexSim::SasLogPart kind) {
  return parts[size_t(kind)];
}

// The value of the anchor's item as the parts show it; none when the
// title or the item is not there.
inline std::optional<uint64_t> shownAnchor(std::span<const DezozuDevlib::_QorInternalLogDataTuple> parts,
                                           const QordexSim::SasLogAnchor& anchor) {
  const auto& items = sasLogPart(parts, anchor.part).items;
  size_t at = 0;
  if (!anchor.title.empty()) {
    unsigned seen = 0;
    for (; at < items.size(); ++at)
      if (items[at].name == anchor.title && seen++ == anchor.occurrence) break;
    if (at == items.size()) return std::nullopt;
  }
  for (; at < items.size(); ++at)
    if (items[at].name == anchor.item) return items[at].value;
  return std::nullopt;
}

// The number of items named name in items.
inline size_t itemsNamed(const std::vector<DezozuDevlib::_QorDataItem>& items, const std::string& name) {
  size_t n = 0;
  for (const auto& item : items) n += item.name == name;
  return n;
}

}  // namespace QorTest
