// The 24-port power switch board on a serial port: finding the port it sits
// on, switching one channel (or all of them) on and off, and asking whether
// a channel is powered. The board speaks lines of text ending in "\r\n" and
// answers each with one block of at most 256 bytes.
//
// Each exchange opens the port for itself alone and closes it again. The
// exchanges of all threads are serialised by the process-wide power-port
// mutex, which callers also hold around a sequence of exchanges that must
// not be interleaved (a channel listing, a list of ports to switch). Every
// wait goes through the OS layer's sleep (osl/osl_time.h).
#pragma once

#include <cstdint>

#include "osl/osl_handle.h"
#include "osl/qor_status.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

// Size of the caller's buffer for a board's port path ("\\.\COM3").
constexpr unsigned OSL_POWER_PORT_PATH_SIZE = 32;
// Size of the caller's buffer for a channel text ("24", "1-24").
constexpr unsigned OSL_POWER_CHANNEL_TEXT_SIZE = 8;
// Channels 1 to 24 are single channels; 0 means all of them.
constexpr uint8_t OSL_POWER_ALL_CHANNELS = 0;
constexpr uint8_t OSL_POWER_CHANNELS = 24;

// The power-port mutex: made at first use, alive until the process ends. The
// owner may lock it again (osl_mutex_lock); null only when it could not be
// made, in which case the exchanges run unserialised.
osl_mutex_t osl_power_board_mutex();

// Holds the power-port mutex for its scope.
class OslPowerBoardLock {
 public:
  OslPowerBoardLock();
  ~OslPowerBoardLock();
  OslPowerBoardLock(const OslPowerBoardLock&) = delete;
  OslPowerBoardLock& operator=(const OslPowerBoardLock&) = delete;

 private:
  bool m_locked;
};

// Asks every port of the host's serial-port map for the board's name and
// leaves the path of the first port that gives it in path. 207 when the map
// cannot be read. A port that cannot be opened or does not answer is passed
// over; when no port named the board, path is emptied and the last port's
// failure is returned (16, 60, 59, or 8 for a port name too long for a
// path), or 5 when every port answered as something else.
qor_status_t osl_file_find_power_board(char path[OSL_POWER_PORT_PATH_SIZE]);

// Switches the channel (0: all) on (on non-zero) or off. Waits 1000 ms for
// the board's "OK", then another 5000 ms for the drives to follow. 16 when
// the port does not open, 207 for a channel above 24, 60 when the command
// cannot be written, 59 when the reply cannot be read or lacks "OK".
qor_status_t osl_file_set_port_power(const char* path, uint8_t channel, int on);

// Stores 1 when the channel is powered, 0 when not. 16, 60 and 59 as above;
// 59 also for a reply holding neither "ON" nor "OFF".
qor_status_t osl_file_get_port_power(const char* path, uint8_t channel, uint8_t* state);

// The board's text for a channel: its number, or "1-24" for 0. 207 above 24.
qor_status_t osl_file_power_channel_text(uint8_t channel, char text[OSL_POWER_CHANNEL_TEXT_SIZE]);

QORDEX_API_END
