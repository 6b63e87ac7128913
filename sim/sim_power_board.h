// A simulated 24-port power switch board and the serial ports of the virtual
// backend. The board powers the simulated drives described with a channel:
// such a drive is present only while its channel is on. All channels are on
// when the board starts.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "osl/host/host.h"

namespace QordexSim {

class SimPowerBoard {
 public:
  static constexpr unsigned kChannels = 24;

  SimPowerBoard() { powered_.fill(true); }

  // The reply to one command line (given without its "\r\n").
  std::string answer(std::string_view line);

  // Channel 1 to 24; any other number is never powered.
  bool powered(unsigned channel) const;
  void setPowered(unsigned channel, bool on);

  // The command lines received, oldest first.
  std::vector<std::string> lines() const;

 private:
  mutable std::mutex mutex_;
  std::array<bool, kChannels> powered_;
  std::vector<std::string> lines_;
};

// An open serial port of the virtual backend. Written bytes are gathered into
// lines; each line ending in "\r\n" goes to the board behind the port (if
// any) and its reply waits to be read. A port without a board accepts
// everything and never answers: its reads come back empty, as when a real
// port's read timeout passes.
class SimSerialPort final : public QorHost::SerialPort {
 public:
  // board may be null; release runs when the port is closed.
  SimSerialPort(SimPowerBoard* board, std::function<void()> release)
      : board_(board), release_(std::move(release)) {}
  ~SimSerialPort() override {
    if (release_) release_();
  }

  bool write(const void* data, uint32_t length, uint32_t* written, uint32_t* os_error) override;
  bool read(void* data, uint32_t length, uint32_t timeout_ms, uint32_t* got, uint32_t* os_error) override;

 private:
  SimPowerBoard* board_;
  std::function<void()> release_;
  std::string line_;
  std::string pending_;
};

}  // namespace QordexSim
