// Serial ports on Linux: the ports with hardware behind them, and an open
// port in raw mode for exclusive use.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "osl/host/host.h"

namespace osl_linux {

// The tty names (e.g. "ttyUSB0") of <root>/class/tty that have a device
// behind them. Legacy UART slots that the kernel found empty (type 0) are
// left out: opening them fails, which would end a search over the ports.
std::vector<std::string> sysfs_serial_ports(const std::filesystem::path& root);

// Opens a tty node for reading and writing, for this process alone, with
// the line set to raw (no echo, no line editing, no character translation);
// its speed and framing are left as configured. Null with the errno when
// the open fails or another user holds the port.
std::unique_ptr<QorHost::SerialPort> open_serial_port(const std::filesystem::path& node, uint32_t* os_error);

}  // namespace osl_linux
