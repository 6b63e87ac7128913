// The SAS drive's mode pages.
#include "sim/sim_mode_pages.h"

#include <algorithm>

namespace QordexSim {
namespace {

// A page header: PS, SPF and the page code, then the page length (page_0
// format) or the subpage code and a 16-bit page length (subpage format). PS
// is set in what MODE SENSE returns: every page can be saved.
constexpr SimBits kPagePs{0, 7, 1};
constexpr SimBits kPageSpf{0, 6, 1};
// The low six bits of the first byte: 0x4A has SPF set and holds page code 0x0A.
constexpr SimBits kPageCode{0, 0, 6};
constexpr SimField kPageLength{1, 1};
// The same byte as kPageLength, so the page's format must be known before byte 1 is read.
constexpr SimField kSubpageCode{1, 1};
constexpr SimField kSubpageLength{2, 2};
constexpr unsigned kPageHeader = 2;
constexpr unsigned kSubpageHeader = 4;

bool isSubpageFormat(std::span<const uint8_t> page) { return !page.empty() && getBits(page, kPageSpf) != 0; }
unsigned headerSize(std::span<const uint8_t> page) { return isSubpageFormat(page) ? kSubpageHeader : kPageHeader; }
// A page in page_0 format carries no subpage code and counts as subpage 0, the value such pages
// are stored under.
uint8_t subpageOf(std::span<const uint8_t> page) {
  return isSubpageFormat(page) ? uint8_t(getBe(page, kSubpageCode)) : 0;
}

// The mask starts after the header, so its first byte belongs to page byte 2, or to byte 4 in
// subpage format. The Caching page's mask 0x05 therefore covers bits 0 and 2 of byte 2, WCE being
// bit 2.
struct PageDefinition {
  uint8_t code;
  uint8_t subpage;
  Bytes defaults;    // with the header
  Bytes changeable;  // mask, without the header
};

// Read-Write Error Recovery: AWRE, ARRE; read and write retry counts;
// recovery time limit.
// Caching: WCE; prefetch limits; DRA; cache segments.
// Control: queue algorithm modifier 1; D_SENSE and GLTSD changeable;
// busy timeout; extended self-test completion time (seconds).
// Control Extension (0Ah/01h): maximum sense data length 252; the initial
// command priority changeable.
// Informational Exceptions Control: EWASC, MRIE 4 (unconditionally generate
// recovered error), interval timer and report count.
const PageDefinition kPages[] = {
    {0x01, 0,
     {0x01, 0x0A, 0xC0, 0x14, 0x00, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00},
     {0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0xFF, 0xFF}},
    {0x08, 0,
     {0x08, 0x12, 0x04, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF,
      0xFF, 0xFF, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
     {0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {0x0A, 0,
     {0x0A, 0x0A, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x38, 0x40},
     {0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {0x0A, 0x01,
     {0x4A, 0x01, 0x00, 0x1C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFC, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
     {0x00, 0x0F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {0x1C, 0,
     {0x1C, 0x0A, 0x10, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
     {0xBF, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
};

// Power Condition: Idle_A on after 10 s (timers count 100 ms). The older
// form ends after the idle and standby timers.
const PageDefinition kPowerCondition = {
    0x1A, 0,
    {0x1A, 0x26, 0x00, 0x02, 0x00, 0x00, 0x00, 0x64, 0x00, 0x00, 0x01, 0x2C, 0x00, 0x00,
     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0xC1, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
     0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
     0xFC}};
constexpr unsigned kShortPowerConditionSize = 12;

}  // namespace

// The size the header claims, which may differ from the bytes at hand; 0 when the header itself is
// incomplete. A length of 0x0A gives 2 + 10 = 12, and a subpage length of 0x001C gives 4 + 28 =
// 32.
size_t simModePageSize(std::span<const uint8_t> bytes) {
  if (bytes.size() < kPageHeader) return 0;
  if (!isSubpageFormat(bytes)) return kPageHeader + getBe(bytes, kPageLength);
  if (bytes.size() < kSubpageHeader) return 0;
  return kSubpageHeader + getBe(bytes, kSubpageLength);
}

SimModePages::SimModePages() {
  for (const PageDefinition& d : kPages) add(d.code, d.subpage, d.defaults, d.changeable);
}

// Adding a page can move the stored pages, in the push and in the sort, so pointers obtained from
// find before it must not be used afterwards.
void SimModePages::add(uint8_t code, uint8_t subpage, const Bytes& defaults, const Bytes& changeable) {
  Page p{code, subpage, {}};
  unsigned header = headerSize(defaults);
  // The mask gets the header of the defaults, so the changeable values read as a complete page
  // with the right code and length.
  Bytes mask(defaults.begin(), defaults.begin() + header);
  mask.insert(mask.end(), changeable.begin(), changeable.end());
  // Padding with zeros makes uncovered bytes unchangeable and gives the mask the page's length, so
  // check can index both alike.
  mask.resize(defaults.size());
  p.values[kPcCurrent] = defaults;
  p.values[kPcChangeable] = mask;
  p.values[kPcDefault] = defaults;
  p.values[kPcSaved] = defaults;
  pages_.push_back(std::move(p));
  // Order by code, then subpage, is the order in which sense returns pages: 0Ah/00h comes before
  // 0Ah/01h.
  std::sort(pages_.begin(), pages_.end(),
            [](const Page& a, const Page& b) { return a.code != b.code ? a.code < b.code : a.subpage < b.subpage; });
}

void SimModePages::addPowerCondition(bool shortForm) {
  Bytes defaults = kPowerCondition.defaults;
  Bytes changeable = kPowerCondition.changeable;
  if (shortForm) {
    defaults.resize(kShortPowerConditionSize);
    // The length byte must follow the cut: 12 - 2 = 10 replaces 0x26. Otherwise the page would
    // claim 40 bytes, and check would refuse it when sent back.
    putBe(defaults, kPageLength, kShortPowerConditionSize - kPageHeader);
    changeable.resize(kShortPowerConditionSize - kPageHeader);
  }
  add(kPowerCondition.code, 0, defaults, changeable);
}

void SimModePages::addPage(const Bytes& defaults, const Bytes& changeable) {
  // add copies the header out of the defaults, so a page shorter than its own header is ignored.
  if (defaults.size() < headerSize(defaults)) return;
  add(uint8_t(getBits(defaults, kPageCode)), subpageOf(defaults), defaults, changeable);
}

const SimModePages::Page* SimModePages::find(uint8_t code, uint8_t subpage) const {
  for (const Page& p : pages_)
    if (p.code == code && p.subpage == subpage) return &p;
  return nullptr;
}

SimModePages::Page* SimModePages::find(uint8_t code, uint8_t subpage) {
  return const_cast<Page*>(static_cast<const SimModePages*>(this)->find(code, subpage));
}

std::vector<Bytes> SimModePages::sense(uint8_t code, uint8_t subpage, unsigned pageControl) const {
  std::vector<Bytes> out;
  // The page control indexes the values below, so anything above the saved ones returns no pages.
  if (pageControl > kPcSaved) return out;
  for (const Page& p : pages_) {
    // The two wildcards work independently: all pages with subpage 0 leaves out 0Ah/01h, while
    // page 0Ah with all subpages returns both of its pages.
    bool pageMatches = code == kAllPages || p.code == code;
    bool subpageMatches = subpage == kAllSubpages || p.subpage == subpage;
    if (!pageMatches || !subpageMatches) continue;
    Bytes page = p.values[pageControl];
    // PS is set in the copy alone; the stored values keep their own header. A drive that refuses
    // saved values reports its pages as not savable.
    putBits(page, kPagePs, refuses(kPcSaved) ? 0 : 1);
    out.push_back(std::move(page));
  }
  return out;
}

bool SimModePages::refuses(unsigned pageControl) const {
  return std::find(refused_.begin(), refused_.end(), pageControl) != refused_.end();
}

const SimModePages::Page* SimModePages::findFor(std::span<const uint8_t> page) const {
  if (page.size() < kPageHeader) return nullptr;
  const Page* p = find(uint8_t(getBits(page, kPageCode)), subpageOf(page));
  // The formats must agree as well: a page in subpage format naming subpage 0 would find a page_0
  // page, whose contents start at another offset.
  if (p == nullptr || isSubpageFormat(p->values[kPcCurrent]) != isSubpageFormat(page)) return nullptr;
  return p;
}

std::optional<SimAsc> SimModePages::check(std::span<const uint8_t> page) const {
  const Page* p = findFor(page);
  // sense may set PS, but a parameter list must have it clear, so a page read from the drive needs
  // that bit zeroed before it is sent back.
  if (p == nullptr || getBits(page, kPagePs) != 0) return kAscInvalidFieldInParameterList;
  const Bytes& current = p->values[kPcCurrent];
  const Bytes& changeable = p->values[kPcChangeable];
  // Both the bytes received and the length claimed in the header must match the stored page, which
  // keeps the loop below within current and changeable.
  if (page.size() != current.size() || simModePageSize(page) != current.size())
    return kAscInvalidFieldInParameterList;
  // XOR finds the changed bits, and those outside the mask refuse the page. With current 0x04 and
  // mask 0x05, sending 0x00 passes, while 0x06 changes bit 1 and fails.
  for (size_t i = headerSize(page); i < page.size(); ++i)
    if (((page[i] ^ current[i]) & ~changeable[i]) != 0) return kAscInvalidFieldInParameterList;
  return std::nullopt;
}

// Expects a page that check has accepted: the copy runs for the length of the given page, and
// neither length nor mask is tested here.
void SimModePages::apply(std::span<const uint8_t> page, bool save) {
  Page* p = const_cast<Page*>(findFor(page));
  if (p == nullptr) return;
  unsigned header = headerSize(page);
  std::copy(page.begin() + header, page.end(), p->values[kPcCurrent].begin() + header);
  // Saves the whole current page, so earlier changes made without save become saved too.
  if (save) p->values[kPcSaved] = p->values[kPcCurrent];
}

// Looks only at subpage 0, with the byte counted from the page header; a page the drive lacks
// reads as off.
bool SimModePages::currentBit(uint8_t code, unsigned byte, unsigned bit) const {
  const Page* p = find(code, 0);
  return p != nullptr && getBits(p->values[kPcCurrent], {byte, bit, 1}) != 0;
}

// Bypasses the changeable mask and leaves the default and saved values alone, unlike fixBit.
// Without the page nothing happens.
void SimModePages::setCurrentBit(uint8_t code, unsigned byte, unsigned bit, bool on) {
  if (Page* p = find(code, 0)) putBits(p->values[kPcCurrent], {byte, bit, 1}, on ? 1 : 0);
}

}  // namespace QordexSim
