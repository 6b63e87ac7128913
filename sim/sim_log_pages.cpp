// The SAS drive's log pages.
#include "sim/sim_log_pages.h"

#include <algorithm>
#include <string>
#include <utility>

namespace QordexSim {
namespace {

// Page header and parameter header.
constexpr SimBits kPageCode{0, 0, 6};
constexpr SimBits kPageSpf{0, 6, 1};
constexpr SimField kPageSubpage{1, 1};
constexpr SimField kPageLength{2, 2};
constexpr unsigned kPageHeader = 4;
constexpr SimField kParamCode{0, 2};
constexpr SimField kParamControl{2, 1};
constexpr SimField kParamLength{3, 1};
constexpr unsigned kParamHeader = 4;

// Parameter control bytes: a bounded data counter, binary format
// (temperature, informational exceptions, statistics) and ASCII format
// (dates).
constexpr uint8_t kCounter = 0x00;
constexpr uint8_t kBinary = 0x03;
constexpr uint8_t kAscii = 0x01;

constexpr uint8_t kSupportedPages = 0x00;
constexpr uint8_t kAllSubpages = 0xFF;

// Error counter parameters: corrected without and with delay, rereads or
// rewrites, total corrected, correction algorithm invoked, bytes processed,
// total uncorrected.
std::vector<std::pair<uint16_t, unsigned>> counterParameters() {
  return {{0x0000, 4}, {0x0001, 4}, {0x0002, 4}, {0x0003, 4}, {0x0004, 4}, {0x0005, 8}, {0x0006, 4}};
}

constexpr uint8_t kSelfTestResults = 0x10;
constexpr uint16_t kSelfTestParameters = 20;
constexpr unsigned kSelfTestResultLength = 16;

// The temperatures and power-on minutes are the drive's life figures
// (sim_sas_life.h), put in before every LOG SENSE; the pages hold their
// places. The reference temperature is the trip point.
constexpr uint8_t kReferenceCelsius = 65;

Bytes number(unsigned width, uint64_t value) {
  Bytes b(width);
  putBe(b, {0, width}, value);
  return b;
}

Bytes text(const char* s) { return Bytes(s, s + std::char_traits<char>::length(s)); }

}  // namespace

SimLogPages::SimLogPages(bool solidState) {
  for (uint8_t code : {kSimWriteErrorPage, kSimReadErrorPage, kSimVerifyErrorPage}) {
    Page p{code, 0, true, {}};
    for (auto [parameter, length] : counterParameters()) p.parameters.push_back({parameter, kCounter, Bytes(length)});
    pages_.push_back(std::move(p));
  }
  // Non-medium error count.
  pages_.push_back({0x06, 0, true, {{0x0000, kCounter, Bytes(4)}}});
  pages_.push_back(
      {0x0D, 0, false, {{0x0000, kBinary, {0x00, 0x00}}, {0x0001, kBinary, {0x00, kReferenceCelsius}}}});
  {
    Page results{kSelfTestResults, 0, false, {}};
    for (uint16_t n = 1; n <= kSelfTestParameters; ++n)
      results.parameters.push_back({n, kBinary, Bytes(kSelfTestResultLength)});
    pages_.push_back(std::move(results));
  }
  // Start-Stop Cycle Counter: date of manufacture (year, week), accounting
  // date, specified and accumulated start-stop cycles, specified and
  // accumulated load-unload cycles.
  pages_.push_back({0x0E,
                    0,
                    false,
                    {{0x0001, kAscii, text("202411")},
                     {0x0002, kAscii, text("      ")},
                     {0x0003, kBinary, number(4, 50000)},
                     {0x0004, kBinary, number(4, 37)},
                     {0x0005, kBinary, number(4, 600000)},
                     {0x0006, kBinary, number(4, 1234)}}});
  // Solid State Media: percentage used endurance indicator (last byte).
  if (solidState) pages_.push_back({0x11, 0, false, {{0x0001, kBinary, number(4, 3)}}});
  // Background Scan Results: the status parameter (accumulated power-on
  // minutes, a reserved byte, scan status, scans performed, progress,
  // medium scans).
  pages_.push_back({0x15, 0, false, {{0x0000, kBinary, Bytes(12)}}});
  // Protocol Specific Port: one SAS port.
  pages_.push_back({0x18, 0, false, {{0x0001, kBinary, Bytes(8)}}});
  // General Statistics and Performance: the eight read/write counters, idle
  // time, the time interval, the eight FUA counters; a group statistics
  // subpage and the cache memory statistics subpage.
  pages_.push_back({0x19,
                    0,
                    false,
                    {{0x0001, kBinary, Bytes(64)},
                     {0x0002, kBinary, Bytes(8)},
                     {0x0003, kBinary, Bytes(8)},
                     {0x0004, kBinary, Bytes(64)}}});
  pages_.push_back({0x19, 0x01, false, {{0x0001, kBinary, Bytes(64)}}});
  pages_.push_back({0x19, 0x20, false, {{0x0001, kBinary, Bytes(4)}}});
  pages_.push_back({0x2F, 0, false, {{0x0000, kBinary, {0x00, 0x00, 0x00, kReferenceCelsius}}}});
  // The vendor SMART page: each value follows 4 reserved bytes.
  pages_.push_back({0x38,
                    0,
                    false,
                    {{0x0001, kBinary, Bytes(8)},
                     {0x0006, kBinary, Bytes(6)},
                     {0x0007, kBinary, Bytes(6)},
                     {0x000B, kBinary, Bytes(6)}}});
}

const SimLogPages::Page* SimLogPages::find(uint8_t code, uint8_t subpage) const {
  for (const Page& p : pages_)
    if (p.code == code && p.subpage == subpage) return &p;
  return nullptr;
}

SimLogPages::Page* SimLogPages::find(uint8_t code, uint8_t subpage) {
  return const_cast<Page*>(static_cast<const SimLogPages*>(this)->find(code, subpage));
}

SimLogPages::Parameter* SimLogPages::findParameter(Page& page, uint16_t code) {
  for (Parameter& p : page.parameters)
    if (p.code == code) return &p;
  return nullptr;
}

// Page codes in ascending order, each once, 00h first.
Bytes SimLogPages::pageList() const {
  std::vector<uint8_t> codes{kSupportedPages};
  for (const Page& p : pages_)
    if (p.listed) codes.push_back(p.code);
  std::sort(codes.begin(), codes.end());
  codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
  return codes;
}

// (page, subpage) pairs in ascending order: both lists of page 00h, then
// every page held.
Bytes SimLogPages::pairList() const {
  std::vector<std::pair<uint8_t, uint8_t>> pairs{{kSupportedPages, 0}, {kSupportedPages, kAllSubpages}};
  for (const Page& p : pages_) pairs.push_back({p.code, p.subpage});
  std::sort(pairs.begin(), pairs.end());
  Bytes out;
  for (auto [code, subpage] : pairs) out.insert(out.end(), {code, subpage});
  return out;
}

std::optional<Bytes> SimLogPages::page(uint8_t code, uint8_t subpage, unsigned pageControl,
                                       uint16_t parameterPointer) const {
  if (subpage != 0 && !subpages_) return std::nullopt;
  Bytes out(kPageHeader);
  putBits(out, kPageCode, code);
  putBits(out, kPageSpf, subpage != 0 ? 1 : 0);
  putBe(out, kPageSubpage, subpage);
  if (code == kSupportedPages && (subpage == 0 || subpage == kAllSubpages)) {
    if (parameterPointer != 0) return std::nullopt;
    Bytes list = subpage == 0 ? pageList() : pairList();
    out.insert(out.end(), list.begin(), list.end());
  } else {
    const Page* p = find(code, subpage);
    if (p == nullptr) return std::nullopt;
    bool cumulative = pageControl == 1 || pageControl == 3;
    for (const Parameter& param : p->parameters) {
      if (param.code < parameterPointer) continue;
      Bytes h(kParamHeader);
      putBe(h, kParamCode, param.code);
      putBe(h, kParamControl, param.control);
      putBe(h, kParamLength, param.value.size());
      out.insert(out.end(), h.begin(), h.end());
      if (cumulative)
        out.insert(out.end(), param.value.begin(), param.value.end());
      else
        out.insert(out.end(), param.value.size(), 0);
    }
  }
  putBe(out, kPageLength, out.size() - kPageHeader);
  return out;
}

bool SimLogPages::reset(uint8_t code) {
  if (code != kSimAllCounterPages && find(code, 0) == nullptr) return false;
  for (Page& p : pages_) {
    if (!p.counters || (code != kSimAllCounterPages && p.code != code)) continue;
    for (Parameter& param : p.parameters) std::fill(param.value.begin(), param.value.end(), 0);
  }
  return true;
}

std::optional<SimAsc> SimLogPages::select(std::span<const uint8_t> list) {
  // Checked whole first, so a faulty list changes nothing.
  struct Change {
    Parameter* parameter;
    std::span<const uint8_t> value;
  };
  std::vector<Change> changes;
  size_t at = 0;
  while (at < list.size()) {
    auto rest = list.subspan(at);
    if (rest.size() < kPageHeader) return kAscParameterListLength;
    size_t pageEnd = kPageHeader + getBe(rest, kPageLength);
    if (pageEnd > rest.size()) return kAscParameterListLength;
    Page* page = find(uint8_t(getBits(rest, kPageCode)), 0);
    if (page == nullptr || getBe(rest, kPageSubpage) != 0) return kAscInvalidFieldInParameterList;
    for (size_t p = kPageHeader; p < pageEnd;) {
      auto param = rest.subspan(p, pageEnd - p);
      if (param.size() < kParamHeader) return kAscParameterListLength;
      size_t length = getBe(param, kParamLength);
      if (kParamHeader + length > param.size()) return kAscParameterListLength;
      Parameter* target = findParameter(*page, uint16_t(getBe(param, kParamCode)));
      if (target == nullptr || target->value.size() != length) return kAscInvalidFieldInParameterList;
      changes.push_back({target, param.subspan(kParamHeader, length)});
      p += kParamHeader + length;
    }
    at += pageEnd;
  }
  for (const Change& c : changes) std::copy(c.value.begin(), c.value.end(), c.parameter->value.begin());
  return std::nullopt;
}

void SimLogPages::setValue(uint8_t code, uint16_t parameter, uint64_t value) {
  if (Page* p = find(code, 0))
    if (Parameter* param = findParameter(*p, parameter)) putBe(param->value, {0, unsigned(param->value.size())}, value);
}

void SimLogPages::setField(uint8_t code, uint16_t parameter, SimField field, uint64_t value) {
  if (Page* p = find(code, 0))
    if (Parameter* param = findParameter(*p, parameter)) putBe(param->value, field, value);
}

uint64_t SimLogPages::value(uint8_t code, uint16_t parameter) const {
  const Page* p = find(code, 0);
  if (p == nullptr) return 0;
  for (const Parameter& param : p->parameters)
    if (param.code == parameter) return getBe(param.value, {0, unsigned(param.value.size())});
  return 0;
}

void SimLogPages::addParameter(uint8_t code, uint8_t subpage, uint16_t parameter, Bytes value) {
  addPage(code, subpage);
  find(code, subpage)->parameters.push_back({parameter, kBinary, std::move(value)});
}

void SimLogPages::recordSelfTest(Bytes result) {
  Page* page = find(kSelfTestResults, 0);
  if (page == nullptr) return;
  result.resize(kSelfTestResultLength);
  for (size_t n = page->parameters.size(); n > 1; --n) page->parameters[n - 1].value = page->parameters[n - 2].value;
  page->parameters.front().value = std::move(result);
}

std::vector<Bytes> SimLogPages::selfTestResults() const {
  std::vector<Bytes> results;
  if (const Page* page = find(kSelfTestResults, 0))
    for (const Parameter& p : page->parameters) results.push_back(p.value);
  return results;
}

bool SimLogPages::setSelfTestResults(const std::vector<Bytes>& results) {
  Page* page = find(kSelfTestResults, 0);
  if (page == nullptr || results.size() != page->parameters.size()) return false;
  for (size_t i = 0; i < results.size(); ++i)
    if (results[i].size() != page->parameters[i].value.size()) return false;
  for (size_t i = 0; i < results.size(); ++i) page->parameters[i].value = results[i];
  return true;
}

void SimLogPages::addPage(uint8_t code, uint8_t subpage, bool listed) {
  if (find(code, subpage) != nullptr) return;
  pages_.push_back({code, subpage, false, {}, listed});
}

}  // namespace QordexSim
