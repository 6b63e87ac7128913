// The SAS drive's log pages.
#include "sim/sim_log_pages.h"

#include <algorithm>

namespace QordexSim {
namespace {

// Page header and parameter header.
constexpr SimBits kPageCode{0, 0, 6};
constexpr SimField kPageSubpage{1, 1};
constexpr SimField kPageLength{2, 2};
constexpr unsigned kPageHeader = 4;
constexpr SimField kParamCode{0, 2};
constexpr SimField kParamControl{2, 1};
constexpr SimField kParamLength{3, 1};
constexpr unsigned kParamHeader = 4;

// Parameter control bytes: a bounded data counter, and binary format
// (temperature and informational exceptions).
constexpr uint8_t kCounter = 0x00;
constexpr uint8_t kBinary = 0x03;

constexpr uint8_t kSupportedPages = 0x00;

// Error counter parameters: corrected without and with delay, rereads or
// rewrites, total corrected, correction algorithm invoked, bytes processed,
// total uncorrected.
std::vector<std::pair<uint16_t, unsigned>> counterParameters() {
  return {{0x0000, 4}, {0x0001, 4}, {0x0002, 4}, {0x0003, 4}, {0x0004, 4}, {0x0005, 8}, {0x0006, 4}};
}

constexpr uint8_t kTemperatureCelsius = 35;
// 25000 hours (nearly three years) in minutes, after the 4 reserved bytes.
const Bytes kPowerOnMinutes = {0x00, 0x00, 0x00, 0x00, 0x00, 0x16, 0xE3, 0x60};
constexpr uint8_t kReferenceCelsius = 65;

}  // namespace

SimLogPages::SimLogPages() {
  for (uint8_t code : {0x02, 0x03, 0x05}) {
    Page p{code, true, {}};
    for (auto [parameter, length] : counterParameters()) p.parameters.push_back({parameter, kCounter, Bytes(length)});
    pages_.push_back(std::move(p));
  }
  pages_.push_back(
      {0x0D, false, {{0x0000, kBinary, {0x00, kTemperatureCelsius}}, {0x0001, kBinary, {0x00, kReferenceCelsius}}}});
  pages_.push_back({0x2F, false, {{0x0000, kBinary, {0x00, 0x00, kTemperatureCelsius, kReferenceCelsius}}}});
  // The vendor SMART page: each value follows 4 reserved bytes.
  pages_.push_back({0x38,
                    false,
                    {{0x0001, kBinary, kPowerOnMinutes},
                     {0x0006, kBinary, Bytes(6)},
                     {0x0007, kBinary, Bytes(6)},
                     {0x000B, kBinary, Bytes(6)}}});
}

const SimLogPages::Page* SimLogPages::find(uint8_t code) const {
  for (const Page& p : pages_)
    if (p.code == code) return &p;
  return nullptr;
}

SimLogPages::Page* SimLogPages::find(uint8_t code) {
  return const_cast<Page*>(static_cast<const SimLogPages*>(this)->find(code));
}

SimLogPages::Parameter* SimLogPages::findParameter(Page& page, uint16_t code) {
  for (Parameter& p : page.parameters)
    if (p.code == code) return &p;
  return nullptr;
}

std::optional<Bytes> SimLogPages::page(uint8_t code, unsigned pageControl, uint16_t parameterPointer) const {
  Bytes out(kPageHeader);
  putBits(out, kPageCode, code);
  putBe(out, kPageSubpage, 0);
  if (code == kSupportedPages) {
    if (parameterPointer != 0) return std::nullopt;
    out.push_back(kSupportedPages);
    for (const Page& p : pages_) out.push_back(p.code);
  } else {
    const Page* p = find(code);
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
  if (code != kSupportedPages && find(code) == nullptr) return false;
  for (Page& p : pages_) {
    if (!p.counters || (code != kSupportedPages && p.code != code)) continue;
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
    Page* page = find(uint8_t(getBits(rest, kPageCode)));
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
  if (Page* p = find(code))
    if (Parameter* param = findParameter(*p, parameter)) putBe(param->value, {0, unsigned(param->value.size())}, value);
}

uint64_t SimLogPages::value(uint8_t code, uint16_t parameter) const {
  const Page* p = find(code);
  if (p == nullptr) return 0;
  for (const Parameter& param : p->parameters)
    if (param.code == parameter) return getBe(param.value, {0, unsigned(param.value.size())});
  return 0;
}

}  // namespace QordexSim
