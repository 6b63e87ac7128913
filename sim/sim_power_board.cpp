// The simulated power board's command lines:
//   "*idn?"                 its name
//   "port:<ch>:power:up"    switch on; <ch> is 1..24 or a range "a-b"
//   "port:<ch>:power:down"  switch off
//   "port:<n>:power?"       "ON" or "OFF"
// A line it does not understand gets "ERROR".
#include "sim/sim_power_board.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>

namespace QordexSim {
namespace {

constexpr char kName[] = "Name:       24 Port Power Switch Board\r\n";
constexpr char kOk[] = "OK\r\n";
constexpr char kError[] = "ERROR\r\n";

// Takes the whole text or nothing: from_chars stops at the first character that is no digit, so
// "3x" leaves end short and is refused, as are empty text, a sign, a space and an overflowing
// number.
std::optional<unsigned> channelNumber(std::string_view text) {
  unsigned n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size() || n < 1 || n > SimPowerBoard::kChannels)
    return std::nullopt;
  return n;
}

// "n" or "a-b" with 1 <= a <= b <= 24.
bool channelRange(std::string_view text, unsigned* first, unsigned* last) {
  // Without a dash substr(0, npos) is the whole text and both ends are the same channel. "3-"
  // fails on its empty second half, "1-2-3" on "2-3".
  size_t dash = text.find('-');
  auto a = channelNumber(text.substr(0, dash));
  auto b = dash == std::string_view::npos ? a : channelNumber(text.substr(dash + 1));
  if (!a || !b || *a > *b) return false;
  *first = *a;
  *last = *b;
  return true;
}

bool takePrefix(std::string_view* text, std::string_view prefix) {
  if (text->substr(0, prefix.size()) != prefix) return false;
  text->remove_prefix(prefix.size());
  return true;
}

}  // namespace

std::string SimPowerBoard::answer(std::string_view line) {
  std::lock_guard lock(mutex_);
  // Recorded before parsing, so lines() also shows the commands answered with ERROR.
  lines_.emplace_back(line);
  if (line == "*idn?") return kName;
  std::string_view rest = line;
  if (!takePrefix(&rest, "port:")) return kError;
  size_t colon = rest.find(':');
  if (colon == std::string_view::npos) return kError;
  std::string_view channels = rest.substr(0, colon);
  rest.remove_prefix(colon + 1);
  // The query takes a single channel: "1-3" fails in channelNumber, though the switch commands
  // accept it.
  if (rest == "power?") {
    auto n = channelNumber(channels);
    if (!n) return kError;
    return powered_[*n - 1] ? "ON\r\n" : "OFF\r\n";
  }
  unsigned first = 0, last = 0;
  bool on = rest == "power:up";
  if ((!on && rest != "power:down") || !channelRange(channels, &first, &last)) return kError;
  // Channels count from 1, the array from 0, and fill stops before its end: "3-5" sets indexes 2
  // to 4.
  std::fill(powered_.begin() + (first - 1), powered_.begin() + last, on);
  return kOk;
}

// The range test must come before the index, as channel 0 would wrap around.
bool SimPowerBoard::powered(unsigned channel) const {
  std::lock_guard lock(mutex_);
  return channel >= 1 && channel <= kChannels && powered_[channel - 1];
}

void SimPowerBoard::setPowered(unsigned channel, bool on) {
  std::lock_guard lock(mutex_);
  if (channel >= 1 && channel <= kChannels) powered_[channel - 1] = on;
}

std::vector<std::string> SimPowerBoard::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

// The end of line is looked for after every byte, and line_ outlives the call, so a command may
// arrive in pieces, even split between "\r" and "\n", or several in one write. Their replies queue
// up in pending_ in order.
bool SimSerialPort::write(const void* data, uint32_t length, uint32_t* written, uint32_t*) {
  const char* bytes = static_cast<const char*>(data);
  for (uint32_t i = 0; i < length; ++i) {
    line_ += bytes[i];
    if (line_.size() >= 2 && line_.compare(line_.size() - 2, 2, "\r\n") == 0) {
      line_.resize(line_.size() - 2);
      if (board_ != nullptr) pending_ += board_->answer(line_);
      line_.clear();
    }
  }
  if (written) *written = length;
  return true;
}

// Hands out at most length bytes and keeps the rest for the next read. With nothing waiting it
// succeeds at once with a count of 0; the timeout is not used.
bool SimSerialPort::read(void* data, uint32_t length, uint32_t, uint32_t* got, uint32_t*) {
  uint32_t n = uint32_t(std::min<size_t>(length, pending_.size()));
  std::memcpy(data, pending_.data(), n);
  pending_.erase(0, n);
  if (got) *got = n;
  return true;
}

}  // namespace QordexSim
