// Serial ports of the Linux host backend: termios and poll.
#include "osl/host/linux_serial.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <system_error>

namespace osl_linux {

namespace fs = std::filesystem;

namespace {

// Owns a descriptor that open_serial_port has already locked and switched to raw, blocking mode;
// write and read both depend on that setup.
class LinuxSerialPort final : public QorHost::SerialPort {
 public:
  explicit LinuxSerialPort(int fd) : fd_(fd) {}
  // The exclusive mode belongs to the tty, not to this descriptor, so it is cleared while the
  // descriptor is still open; closing then drops the flock.
  ~LinuxSerialPort() override {
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
  }

  // Loops because a write may take only part of the buffer. On failure written still tells how
  // many bytes went out before the error.
  bool write(const void* data, uint32_t length, uint32_t* written, uint32_t* os_error) override {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    uint32_t done = 0;
    while (done < length) {
      ssize_t n = ::write(fd_, bytes + done, length - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail(done, written, os_error);
      done += uint32_t(n);
    }
    if (written) *written = done;
    return true;
  }

  // Waits for the first bytes only, then reads once: got may be less than length, and a timeout is
  // success with got 0.
  bool read(void* data, uint32_t length, uint32_t timeout_ms, uint32_t* got, uint32_t* os_error) override {
    if (got) *got = 0;
    if (length == 0) return true;
    pollfd p{fd_, POLLIN, 0};
    int ready;
    do {
      // poll takes a signed int and waits forever on a negative one, so 0xFFFFFFFF is cut to
      // 0x7FFFFFFF instead of becoming -1.
      ready = ::poll(&p, 1, int(std::min<uint32_t>(timeout_ms, INT32_MAX)));
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) return fail(0, got, os_error);
    if (ready == 0) return true;  // nothing arrived in time: an empty read
    ssize_t n;
    do {
      n = ::read(fd_, data, length);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return fail(0, got, os_error);
    if (got) *got = uint32_t(n);
    return true;
  }

 private:
  // Reads errno itself, so it must be called before anything else can change it.
  static bool fail(uint32_t done, uint32_t* count, uint32_t* os_error) {
    if (count) *count = done;
    if (os_error) *os_error = uint32_t(errno);
    return false;
  }
  int fd_;
};

// A type of 0 marks a UART slot with no chip found. A tty without a readable type file fails the
// extraction and stays listed.
bool empty_uart_slot(const fs::path& tty) {
  std::ifstream type(tty / "type");
  int value = -1;
  return type >> value && value == 0;
}

}  // namespace

// Entries without a device link, such as virtual consoles, are skipped. An unreadable directory
// gives an empty list.
std::vector<std::string> sysfs_serial_ports(const fs::path& root) {
  std::vector<std::string> ports;
  std::error_code ec;
  for (fs::directory_iterator it(root / "class" / "tty", ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code link_ec;
    if (!fs::exists(it->path() / "device", link_ec) || empty_uart_slot(it->path())) continue;
    ports.push_back(it->path().filename().string());
  }
  // Directory order is unspecified; this order is by text, so ttyS10 comes before ttyS2.
  std::sort(ports.begin(), ports.end());
  return ports;
}

std::unique_ptr<QorHost::SerialPort> open_serial_port(const fs::path& node, uint32_t* os_error) {
  // The error is passed by value, so the close cannot overwrite the errno being reported.
  auto refuse = [&](int error, int fd) -> std::unique_ptr<QorHost::SerialPort> {
    if (fd >= 0) ::close(fd);
    if (os_error) *os_error = uint32_t(error);
    return nullptr;
  };
  // Non-blocking while opening, so that a port without carrier does not hang.
  int fd = ::open(node.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return refuse(errno, -1);
  if (!::isatty(fd)) return refuse(ENOTTY, fd);
  // One user at a time: other processes of ours see the lock, others the
  // exclusive mode of the tty.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return refuse(errno == EWOULDBLOCK ? EBUSY : errno, fd);
  if (::ioctl(fd, TIOCEXCL) != 0) return refuse(errno, fd);
  termios line{};
  if (::tcgetattr(fd, &line) != 0) return refuse(errno, fd);
  ::cfmakeraw(&line);
  // CLOCAL ignores the modem control lines, so a missing carrier does not block the port once
  // O_NONBLOCK is cleared.
  line.c_cflag |= CLOCAL | CREAD;
  // With both at 0 a read returns at once with what has arrived; the waiting is left to poll.
  line.c_cc[VMIN] = 0;
  line.c_cc[VTIME] = 0;
  if (::tcsetattr(fd, TCSANOW, &line) != 0) return refuse(errno, fd);
  // Back to blocking, so that write waits for room in the output queue instead of failing with
  // EAGAIN.
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return refuse(errno, fd);
  return std::make_unique<LinuxSerialPort>(fd);
}

}  // namespace osl_linux
