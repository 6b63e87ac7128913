#include "sim/sim_journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "osl/osl_file.h"

namespace QordexSim {
namespace {

void appendBytes(std::string& line, const char* label, const Bytes& bytes) {
  if (bytes.empty()) return;
  line += label;
  char hex[4];
  for (uint8_t byte : bytes) {
    std::snprintf(hex, sizeof hex, " %02x", unsigned(byte));
    line += hex;
  }
}

}  // namespace

SimJournal::SimJournal(const std::string& path) {
  unsigned refused = 0;
  fd_ = osl_file_open_append(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, OSL_APPEND_ANY_FILE, &refused);
  if (refused != 0) refusal_ = osl_file_refusal_reason(refused);
}

SimJournal::~SimJournal() {
  if (fd_ >= 0) ::close(fd_);
}

void SimJournal::write(size_t drive, const SimCommandRecord& command) const {
  if (fd_ < 0) return;
  std::string line = std::to_string(drive);
  appendBytes(line, " scsi", command.cdb);
  appendBytes(line, " ata", command.taskfile);
  if (command.overlapped) line += " overlapped";
  line += '\n';
  // A test reads the journal after the run; a line it cannot take is a
  // line missing there, which the test sees.
  [[maybe_unused]] ssize_t written = ::write(fd_, line.data(), line.size());
}

}  // namespace QordexSim
