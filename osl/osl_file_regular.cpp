// Whole reads of small files, refusing whatever is no regular file.
#include "osl/osl_file_regular.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#define QOR_STATUS_UNIT "osl_file"

namespace {

const char* fileKind(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "not examinable";
}

// The open file's bytes, when it is a regular file of at most max_bytes.
qor_status_t readOpened(int fd, size_t max_bytes, std::string& text, std::string& why) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    why = std::string(fileKind(info.st_mode)) + ", not a regular file";
    return QOR_LIB_STATUS(56);
  }
  if (uint64_t(info.st_size) > max_bytes) {
    why = std::to_string(info.st_size) + " bytes, more than " + std::to_string(max_bytes);
    return QOR_LIB_STATUS(6);
  }
  // Room for the size found and one byte more, grown up to one byte past
  // the bound for a file that grows meanwhile: memory follows what is read.
  text.resize(size_t(info.st_size) + 1);
  size_t got = 0;
  for (;;) {
    if (got == text.size()) {
      if (text.size() > max_bytes) break;
      text.resize(std::min(text.size() * 2, max_bytes + 1));
    }
    ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = std::string("cannot be read: ") + std::strerror(errno);
      return QOR_LIB_STATUS(59);
    }
    if (n == 0) break;
    got += size_t(n);
  }
  if (got > max_bytes) {
    why = "more than " + std::to_string(max_bytes) + " bytes";
    return QOR_LIB_STATUS(6);
  }
  text.resize(got);
  return 0;
}

}  // namespace

qor_status_t osl_file_read_regular(const std::string& path, size_t max_bytes, bool follow_links, std::string& text,
                                   std::string& why, int* os_error) {
  text.clear();
  why.clear();
  if (os_error) *os_error = 0;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (follow_links ? 0 : O_NOFOLLOW));
  if (fd < 0) {
    const int error = errno;
    struct stat link {};
    // O_NOFOLLOW fails a link with ELOOP, which would read as a loop of links.
    if (!follow_links && error == ELOOP && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      why = std::string(fileKind(link.st_mode)) + ", not a regular file";
      return QOR_LIB_STATUS(56);
    }
    if (os_error) *os_error = error;
    why = std::string("cannot be opened: ") + std::strerror(error);
    return QOR_LIB_STATUS(16);
  }
  qor_status_t status = readOpened(fd, max_bytes, text, why);
  ::close(fd);
  if (status != 0) text.clear();
  return status;
}
