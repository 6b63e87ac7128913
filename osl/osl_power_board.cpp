// The power switch board's protocol over the host layer's serial ports.
#include "osl/osl_power_board.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "osl/host/host.h"
#include "osl/osl_mutex.h"
#include "osl/osl_time.h"

#define QOR_STATUS_UNIT "osl_file"

namespace {

constexpr char kSerialPortMap[] = "HARDWARE\\DEVICEMAP\\SERIALCOMM";
constexpr char kDevicePrefix[] = "\\\\.\\";
constexpr char kIdentify[] = "*idn?\r\n";
constexpr char kBoardName[] = "Name:       24 Port Power Switch Board";
constexpr char kSwitchDone[] = "OK";
constexpr char kPowerOn[] = "ON";
constexpr char kPowerOff[] = "OFF";

// The board answers with one block; anything past 255 characters is dropped.
constexpr uint32_t kReplySize = 256;
// A read gives up after this long without a byte, so that a device that
// never answers cannot hang the program; the board answers well within it.
constexpr uint32_t kReadTimeoutMs = 1000;
// The board needs a second to carry out a command before its reply is read,
// and the drives on a switched channel need five more to come or go.
constexpr uint16_t kCommandWaitMs = 1000;
constexpr uint16_t kSwitchSettleMs = 5000;

using Port = std::unique_ptr<QorHost::SerialPort>;

qor_status_t openPort(const char* path, Port* port) {
  uint32_t os_error = 0;
  *port = QorHost::host().openSerialPort(path, &os_error);
  return *port ? 0 : QOR_OSL_STATUS(16);
}

qor_status_t writeCommand(QorHost::SerialPort& port, const std::string& command) {
  uint32_t written = 0;
  uint32_t os_error = 0;
  if (!port.write(command.data(), uint32_t(command.size()), &written, &os_error) || written != command.size())
    return QOR_OSL_STATUS(60);
  return 0;
}

// The reply as text: up to its first NUL, at most 255 characters.
qor_status_t readReply(QorHost::SerialPort& port, std::string* reply) {
  char block[kReplySize] = {};
  uint32_t got = 0;
  uint32_t os_error = 0;
  if (!port.read(block, kReplySize, kReadTimeoutMs, &got, &os_error)) return QOR_OSL_STATUS(59);
  reply->assign(block, strnlen(block, std::min(got, kReplySize - 1)));
  return 0;
}

// Sends a command, waits wait_ms, and reads the reply.
qor_status_t exchange(QorHost::SerialPort& port, const std::string& command, uint16_t wait_ms, std::string* reply) {
  if (qor_status_t status = writeCommand(port, command)) return status;
  if (wait_ms != 0) osl_clib_msleep(wait_ms);
  return readReply(port, reply);
}

bool contains(const std::string& reply, const char* text) { return reply.find(text) != std::string::npos; }

// Asks the port at path for its name: 0 and *is_board when it answered.
qor_status_t identify(const char* path, bool* is_board) {
  Port port;
  if (qor_status_t status = openPort(path, &port)) return status;
  std::string reply;
  if (qor_status_t status = exchange(*port, kIdentify, kCommandWaitMs, &reply)) return status;
  *is_board = contains(reply, kBoardName);
  return 0;
}

}  // namespace

osl_mutex_t osl_power_board_mutex() {
  static osl_mutex_t mutex = [] {
    osl_mutex_t made = nullptr;
    return osl_mutex_create(&made) == 0 ? made : nullptr;
  }();
  return mutex;
}

OslPowerBoardLock::OslPowerBoardLock() : m_locked(osl_mutex_lock(osl_power_board_mutex()) == 0) {}

OslPowerBoardLock::~OslPowerBoardLock() {
  if (m_locked) osl_mutex_unlock(osl_power_board_mutex());
}

qor_status_t osl_file_find_power_board(char path[OSL_POWER_PORT_PATH_SIZE]) {
  OslPowerBoardLock lock;
  std::vector<QorHost::RegistryValue> ports;
  if (!QorHost::host().registryValues(kSerialPortMap, &ports)) return QOR_OSL_STATUS(207);
  // Every port is asked in turn: one that is missing, busy or not the board
  // must not hide the board behind a later one.
  qor_status_t failure = QOR_OSL_STATUS(5);
  for (const QorHost::RegistryValue& port : ports) {
    std::string candidate = kDevicePrefix + port.data;
    if (candidate.size() >= OSL_POWER_PORT_PATH_SIZE) {
      failure = QOR_OSL_STATUS(8);
      continue;
    }
    bool is_board = false;
    if (qor_status_t status = identify(candidate.c_str(), &is_board)) {
      failure = status;
      continue;
    }
    if (is_board) {
      std::memcpy(path, candidate.c_str(), candidate.size() + 1);
      return 0;
    }
  }
  path[0] = '\0';
  return failure;
}

qor_status_t osl_file_power_channel_text(uint8_t channel, char text[OSL_POWER_CHANNEL_TEXT_SIZE]) {
  if (channel > OSL_POWER_CHANNELS) return QOR_OSL_STATUS(207);
  if (channel == OSL_POWER_ALL_CHANNELS)
    std::snprintf(text, OSL_POWER_CHANNEL_TEXT_SIZE, "1-%u", unsigned(OSL_POWER_CHANNELS));
  else
    std::snprintf(text, OSL_POWER_CHANNEL_TEXT_SIZE, "%u", unsigned(channel));
  return 0;
}

qor_status_t osl_file_set_port_power(const char* path, uint8_t channel, int on) {
  OslPowerBoardLock lock;
  {
    Port port;
    if (qor_status_t status = openPort(path, &port)) return status;
    char text[OSL_POWER_CHANNEL_TEXT_SIZE];
    if (qor_status_t status = osl_file_power_channel_text(channel, text)) return status;
    std::string command = std::string("port:") + text + ":power:" + (on ? "up" : "down") + "\r\n";
    std::string reply;
    if (qor_status_t status = exchange(*port, command, kCommandWaitMs, &reply)) return status;
    if (!contains(reply, kSwitchDone)) return QOR_OSL_STATUS(59);
  }
  // The port is closed before the drives are given time to follow.
  osl_clib_msleep(kSwitchSettleMs);
  return 0;
}

qor_status_t osl_file_get_port_power(const char* path, uint8_t channel, uint8_t* state) {
  OslPowerBoardLock lock;
  Port port;
  if (qor_status_t status = openPort(path, &port)) return status;
  std::string reply;
  if (qor_status_t status = exchange(*port, "port:" + std::to_string(channel) + ":power?\r\n", 0, &reply))
    return status;
  // "OFF" holds no "ON", so the first test tells the two apart.
  if (contains(reply, kPowerOn))
    *state = 1;
  else if (contains(reply, kPowerOff))
    *state = 0;
  else
    return QOR_OSL_STATUS(59);
  return 0;
}
