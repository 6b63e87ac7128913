// SG_IO request building and outcome reading for the Linux host backend.
#include "osl/host/linux_sgio.h"

#include <sys/ioctl.h>

#include <cerrno>
#include <climits>

namespace osl_linux {

namespace {

// Host adapter and driver codes of sg_io_hdr (Linux SCSI midlayer values).
constexpr uint16_t kHostOk = 0x00;         // DID_OK
constexpr uint16_t kHostNoConnect = 0x01;  // DID_NO_CONNECT: the device is gone
constexpr uint16_t kHostTimeOut = 0x03;    // DID_TIME_OUT
// Host statuses under which the command never ran on the device and the
// midlayer itself would send it again: DID_BUS_BUSY, DID_SOFT_ERROR,
// DID_IMM_RETRY, DID_REQUEUE.
constexpr uint16_t kHostRetryable[] = {0x02, 0x0B, 0x0C, 0x0D};
constexpr uint16_t kDriverMask = 0x0F;    // low nibble; high nibble is a suggestion
constexpr uint16_t kDriverOk = 0x00;
constexpr uint16_t kDriverTimeout = 0x06;
constexpr uint16_t kDriverSense = 0x08;   // sense data is valid: not an error

constexpr int kDirection[] = {
    SG_DXFER_NONE,       // SgDirection::None
    SG_DXFER_FROM_DEV,   // SgDirection::FromDevice
    SG_DXFER_TO_DEV,     // SgDirection::ToDevice
};

// Attempts of one request when the call is interrupted by a signal or the
// host adapter turns it back with a retryable status.
constexpr int kAttempts = 4;

unsigned int timeout_ms(uint32_t seconds) {
  if (seconds == 0) seconds = kDefaultTimeoutSeconds;
  if (seconds > UINT_MAX / 1000u) return UINT_MAX;
  return seconds * 1000u;
}

}  // namespace

int sg_io_ioctl(int fd, sg_io_hdr* hdr) { return ::ioctl(fd, SG_IO, hdr) < 0 ? errno : 0; }

sg_io_hdr sg_build_header(const SgRequest& request) {
  sg_io_hdr h{};
  h.interface_id = 'S';
  bool moves_data = request.direction != SgDirection::None && request.data != nullptr && request.data_len != 0;
  h.dxfer_direction = kDirection[moves_data ? int(request.direction) : int(SgDirection::None)];
  h.dxfer_len = moves_data ? request.data_len : 0;
  h.dxferp = moves_data ? request.data : nullptr;
  h.cmd_len = request.cdb_len;
  h.cmdp = const_cast<unsigned char*>(request.cdb);
  h.mx_sb_len = request.sense != nullptr ? request.sense_len : 0;
  h.sbp = request.sense;
  h.timeout = timeout_ms(request.timeout_s);
  return h;
}

int sg_read_outcome(const sg_io_hdr& header, SgResult* result) {
  uint16_t driver = header.driver_status & kDriverMask;
  if (header.host_status == kHostTimeOut || driver == kDriverTimeout) return ETIMEDOUT;
  if (header.host_status == kHostNoConnect) return ENODEV;
  for (uint16_t retryable : kHostRetryable)
    if (header.host_status == retryable) return EBUSY;
  if (header.host_status != kHostOk || (driver != kDriverOk && driver != kDriverSense)) return EIO;
  result->scsi_status = header.status;
  result->sense_len = header.sb_len_wr <= header.mx_sb_len ? header.sb_len_wr : header.mx_sb_len;
  unsigned resid = header.resid > 0 ? unsigned(header.resid) : 0u;
  result->transferred = resid < header.dxfer_len ? header.dxfer_len - resid : 0;
  return 0;
}

int sg_execute(const SgIoCall& call, int fd, const SgRequest& request, SgResult* result) {
  if (request.cdb == nullptr || request.cdb_len == 0 || request.cdb_len > 16) return EINVAL;
  int error = 0;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    sg_io_hdr header = sg_build_header(request);
    error = call(fd, &header);
    if (error == 0) error = sg_read_outcome(header, result);
    if (error != EINTR && error != EBUSY) break;
  }
  return error;
}

}  // namespace osl_linux
