// Decoded internal logs for the failure-analysis tests: parts (sections) of
// named items, written in the order the decoder lists them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "devlib/qorlib_dataitem.h"
#include "devlib/qorlib_devrecords.h"

namespace testutil {

class FaLogBuilder {
 public:
  using Log = DezozuDevlib::QorDevGenData<DezozuDevlib::_QorInternalLogDataTuple>;

  FaLogBuilder& part(const std::string& name) {
    m_log.items.push_back({name, {}});
    return *this;
  }
  FaLogBuilder& item(const std::string& name, uint64_t value = 0) {
    if (m_log.items.empty()) part("Event log file");
    m_log.items.back().items.emplace_back(name, value);
    return *this;
  }
  // count items that no reader looks for.
  FaLogBuilder& filler(unsigned count) {
    for (unsigned i = 0; i < count; ++i) item("Reserved");
    return *this;
  }
  // An item named by an entry pattern ("Sense Log [%d] : %s").
  FaLogBuilder& entry(const char* pattern, unsigned index, const char* field, uint64_t value) {
    char name[256];
    std::snprintf(name, sizeof name, pattern, index, field);
    return item(name, value);
  }
  const Log& log() const { return m_log; }

 private:
  Log m_log;
};

}  // namespace testutil
