// The SAS drive's mode pages.
#include "sim/sim_mode_pages.h"

#include <algorithm>

namespace QordexSim {
namespace {

// A page: code and length (the header), then the parameters. PS is set in
// what MODE SENSE returns: every page can be saved.
constexpr SimBits kPagePs{0, 7, 1};
constexpr SimBits kPageSpf{0, 6, 1};
constexpr SimBits kPageCode{0, 0, 6};
constexpr SimField kPageLength{1, 1};
constexpr unsigned kPageHeader = 2;

struct PageDefinition {
  uint8_t code;
  Bytes defaults;    // with the header
  Bytes changeable;  // mask, without the header
};

// Read-Write Error Recovery: AWRE, ARRE; read and write retry counts;
// recovery time limit.
// Caching: WCE; prefetch limits; DRA; cache segments.
// Control: queue algorithm modifier 1; D_SENSE and GLTSD changeable;
// busy timeout; extended self-test completion time (seconds).
// Informational Exceptions Control: EWASC, MRIE 4 (unconditionally generate
// recovered error), interval timer and report count.
const PageDefinition kPages[] = {
    {0x01,
     {0x01, 0x0A, 0xC0, 0x14, 0x00, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00},
     {0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0xFF, 0xFF}},
    {0x08,
     {0x08, 0x12, 0x04, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF,
      0xFF, 0xFF, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
     {0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {0x0A,
     {0x0A, 0x0A, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x38, 0x40},
     {0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {0x1C,
     {0x1C, 0x0A, 0x10, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
     {0xBF, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
};

}  // namespace

SimModePages::SimModePages() {
  for (const PageDefinition& d : kPages) {
    Page p{d.code, {}};
    Bytes changeable(d.defaults.begin(), d.defaults.begin() + kPageHeader);
    changeable.insert(changeable.end(), d.changeable.begin(), d.changeable.end());
    p.values[kPcCurrent] = d.defaults;
    p.values[kPcChangeable] = changeable;
    p.values[kPcDefault] = d.defaults;
    p.values[kPcSaved] = d.defaults;
    pages_.push_back(std::move(p));
  }
}

const SimModePages::Page* SimModePages::find(uint8_t code) const {
  for (const Page& p : pages_)
    if (p.code == code) return &p;
  return nullptr;
}

SimModePages::Page* SimModePages::find(uint8_t code) {
  return const_cast<Page*>(static_cast<const SimModePages*>(this)->find(code));
}

std::optional<Bytes> SimModePages::page(uint8_t code, unsigned pageControl) const {
  const Page* p = find(code);
  if (p == nullptr || pageControl > kPcSaved) return std::nullopt;
  Bytes out = p->values[pageControl];
  putBits(out, kPagePs, 1);
  return out;
}

std::vector<uint8_t> SimModePages::codes() const {
  std::vector<uint8_t> codes;
  for (const Page& p : pages_) codes.push_back(p.code);
  std::sort(codes.begin(), codes.end());
  return codes;
}

std::optional<SimAsc> SimModePages::check(std::span<const uint8_t> page) const {
  const Page* p = find(uint8_t(getBits(page, kPageCode)));
  if (p == nullptr || getBits(page, kPageSpf) != 0 || getBits(page, kPagePs) != 0)
    return kAscInvalidFieldInParameterList;
  const Bytes& current = p->values[kPcCurrent];
  const Bytes& changeable = p->values[kPcChangeable];
  if (page.size() != current.size() || getBe(page, kPageLength) != getBe(current, kPageLength))
    return kAscInvalidFieldInParameterList;
  for (size_t i = kPageHeader; i < page.size(); ++i)
    if (((page[i] ^ current[i]) & ~changeable[i]) != 0) return kAscInvalidFieldInParameterList;
  return std::nullopt;
}

void SimModePages::apply(std::span<const uint8_t> page, bool save) {
  Page* p = find(uint8_t(getBits(page, kPageCode)));
  if (p == nullptr) return;
  std::copy(page.begin() + kPageHeader, page.end(), p->values[kPcCurrent].begin() + kPageHeader);
  if (save) p->values[kPcSaved] = p->values[kPcCurrent];
}

bool SimModePages::currentBit(uint8_t code, unsigned byte, unsigned bit) const {
  const Page* p = find(code);
  return p != nullptr && getBits(p->values[kPcCurrent], {byte, bit, 1}) != 0;
}

void SimModePages::setCurrentBit(uint8_t code, unsigned byte, unsigned bit, bool on) {
  if (Page* p = find(code)) putBits(p->values[kPcCurrent], {byte, bit, 1}, on ? 1 : 0);
}

}  // namespace QordexSim
