// The maker's logs of the simulated SATA drive that are not ACS logs in
// content: the internal status log behind log 24h, whose area pages are
// enciphered with RC4, and the command sequence log and FIR dump behind
// vendor SCT actions.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "qordex_settings.h"
#include "sim/sim_ata_area1.h"
#include "sim/sim_ata_state.h"

namespace QordexSim {
namespace {

constexpr uint8_t kInternalStatusLog = 0x24;
constexpr uint8_t kSctDataLog = 0xE1;
constexpr uint16_t kCslAction = 0xC210, kFirAction = 0xC600;
constexpr uint16_t kUnsupportedAction = 0x0010;
constexpr uint16_t kInvalidField = 0x0002;

// Command sectors: action and function, then per action its fields.
constexpr SimField kAction{0, 2}, kFunction{2, 2};
constexpr SimField kCslStart{4, 4}, kCslCount{8, 4};
// The FIR request keeps its keyword and location big-endian.
constexpr SimField kFirKeyword{4, 4}, kFirCylinder{16, 3}, kFirHead{19, 1}, kFirSector{20, 2}, kFirOffset{24, 2};
constexpr unsigned kFirDumpLength = 0x9800;

// RC4, the stream cipher the maker's drives use on the area pages.
class Rc4 {
 public:
  explicit Rc4(std::string_view key) {
    for (unsigned n = 0; n < 256; ++n) s_[n] = uint8_t(n);
    uint8_t j = 0;
    for (unsigned n = 0; n < 256; ++n) {
      j = uint8_t(j + s_[n] + uint8_t(key[n % key.size()]));
      std::swap(s_[n], s_[j]);
    }
  }
  void apply(std::span<uint8_t> bytes) {
    for (uint8_t& b : bytes) {
      i_ = uint8_t(i_ + 1);
      j_ = uint8_t(j_ + s_[i_]);
      std::swap(s_[i_], s_[j_]);
      b ^= s_[uint8_t(s_[i_] + s_[j_])];
    }
  }

 private:
  uint8_t s_[256];
  uint8_t i_ = 0, j_ = 0;
};

// The answer of an SCT action in log E1h, which holds exactly it.
void putSctData(SimAtaState& s, Bytes data) {
  data.resize(std::max<size_t>((data.size() + kSimLogPage - 1) / kSimLogPage, 1) * kSimLogPage);
  s.logs[kSctDataLog].data = std::move(data);
}

bool commandSequenceLog(std::span<const uint8_t> sector, SimAtaState& s) {
  if (!s.cslBlocks) {
    simSctWriteStatus(s, kCslAction, kUnsupportedAction);
    return false;
  }
  uint64_t function = getLe(sector, kFunction);
  if (function == 1) {
    Bytes answer(kSimLogPage);
    std::copy_n(s.cslTag.begin(), std::min<size_t>(s.cslTag.size(), 4), answer.begin());
    putLe(answer, {4, 1}, 1);  // data revision 1.0
    putLe(answer, {8, 4}, *s.cslBlocks);
    putSctData(s, std::move(answer));
  } else if (function == 2) {
    uint64_t start = getLe(sector, kCslStart);
    uint64_t count = getLe(sector, kCslCount);
    if (count == 0 || start + count > *s.cslBlocks) {
      simSctWriteStatus(s, kCslAction, kInvalidField);
      return false;
    }
    // Each block opens with its number; the rest counts on from it.
    Bytes blocks(count * kSimLogPage);
    for (uint64_t b = 0; b < count; ++b) {
      for (unsigned k = 0; k < kSimLogPage; ++k) blocks[b * kSimLogPage + k] = uint8_t(start + b + k);
      putLe(std::span<uint8_t>(blocks).subspan(b * kSimLogPage), {0, 4}, start + b);
    }
    putSctData(s, std::move(blocks));
  } else {
    simSctWriteStatus(s, kCslAction, kInvalidField);
    return false;
  }
  simSctWriteStatus(s, kCslAction, 0);
  return true;
}

bool firDump(std::span<const uint8_t> sector, SimAtaState& s) {
  if (!s.firDump) {
    simSctWriteStatus(s, kFirAction, kUnsupportedAction);
    return false;
  }
  if (getLe(sector, kFunction) != 1 || getBe(sector, kFirKeyword) != QORDEX_FIR_KEYWORD) {
    simSctWriteStatus(s, kFirAction, kInvalidField);
    return false;
  }
  SimAtaState::FirRequest request{uint32_t(getBe(sector, kFirCylinder)), uint8_t(getBe(sector, kFirHead)),
                                  uint16_t(getBe(sector, kFirSector)), uint16_t(getBe(sector, kFirOffset))};
  s.firRequests.push_back(request);
  // The dump opens with the location it belongs to.
  Bytes dump(kFirDumpLength);
  for (unsigned k = 0; k < dump.size(); ++k) dump[k] = uint8_t(k * 3);
  putBe(dump, {0, 3}, request.cylinder);
  putBe(dump, {3, 1}, request.head);
  putBe(dump, {4, 2}, request.sector);
  putSctData(s, std::move(dump));
  simSctWriteStatus(s, kFirAction, 0);
  return true;
}

}  // namespace

void simEncipherInternalStatus(Bytes& image) {
  if (image.size() < kSimLogPage + 12) return;
  uint64_t area1 = getLe(image, {8, 2}), area2 = getLe(image, {10, 2});
  size_t end = std::min<size_t>(image.size(), size_t(std::max(area1, area2) + 1) * kSimLogPage);
  Rc4 cipher(QORDEX_DECIPHER_KEY);
  cipher.apply(std::span<uint8_t>(image).subspan(kSimLogPage, end - kSimLogPage));
}

void simSetInternalStatusLog(SimAtaState& s, Bytes plain) {
  s.internalStatusPlain = plain;
  simEncipherInternalStatus(plain);
  s.logs[kInternalStatusLog] = SimAtaLog{true, false, false, std::move(plain)};
}

void simAddInternalStatusLog(SimAtaState& s, uint32_t oui, uint16_t area1, uint16_t area2, uint16_t area3) {
  uint32_t last = std::max({area1, area2, area3});
  Bytes plain((last + 1) * kSimLogPage);
  putLe(plain, {0, 1}, kInternalStatusLog);
  putLe(plain, {4, 3}, oui);
  putLe(plain, {8, 2}, area1);
  putLe(plain, {10, 2}, area2);
  putLe(plain, {12, 2}, area3);
  // Area pages: a page number, then bytes that count on from it.
  for (uint32_t page = 1; page <= last; ++page) {
    for (unsigned k = 0; k < kSimLogPage; ++k) plain[page * kSimLogPage + k] = uint8_t(page * 7 + k);
    putLe(std::span<uint8_t>(plain).subspan(page * kSimLogPage), {0, 4}, page);
  }
  simSetInternalStatusLog(s, std::move(plain));
}

std::optional<bool> simSctVendorLog(std::span<const uint8_t> sector, SimAtaState& s) {
  uint64_t action = getLe(sector, kAction);
  if (action == kCslAction) return commandSequenceLog(sector, s);
  if (action == kFirAction) return firDump(sector, s);
  return std::nullopt;
}

}  // namespace QordexSim
