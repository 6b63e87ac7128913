// SCSI pass-through on Linux: one request turned into an SG_IO header, the
// call itself, and the completed header read back into the outcome that a
// pass-through caller expects (SCSI status, sense, bytes moved, or an OS
// error when the command never completed).
#pragma once

#include <scsi/sg.h>

#include <cstdint>
#include <functional>

namespace osl_linux {

// Commands that carry a timeout of 0 get the native transports' default.
constexpr uint32_t kDefaultTimeoutSeconds = 86400;

enum class SgDirection { None, FromDevice, ToDevice };

struct SgRequest {
  SgDirection direction = SgDirection::None;
  const uint8_t* cdb = nullptr;
  uint8_t cdb_len = 0;
  void* data = nullptr;
  uint32_t data_len = 0;
  uint8_t* sense = nullptr;  // receives the sense data
  uint8_t sense_len = 0;     // size of the sense buffer
  uint32_t timeout_s = 0;    // 0: kDefaultTimeoutSeconds
};

struct SgResult {
  uint8_t scsi_status = 0;
  uint8_t sense_len = 0;     // sense bytes written
  uint32_t transferred = 0;  // data bytes moved
};

// The SG_IO call on an open device. Returns 0 or the errno of the ioctl;
// replaceable so that the translation runs in tests without a device.
using SgIoCall = std::function<int(int fd, sg_io_hdr* hdr)>;
int sg_io_ioctl(int fd, sg_io_hdr* hdr);

// The header for one request. A direction without data (or a data buffer
// without length) is sent as no transfer.
sg_io_hdr sg_build_header(const SgRequest& request);

// Reads a completed header. Returns 0 and fills result when the command
// reached the device and completed with a SCSI status (GOOD, CHECK CONDITION
// with its sense, BUSY, ...); returns an errno value when the host adapter or
// the driver reported a timeout (ETIMEDOUT), a device that is no longer
// connected (ENODEV), a status under which the command may be sent again
// (EBUSY: bus busy, soft error, requeue) or any other error (EIO).
int sg_read_outcome(const sg_io_hdr& header, SgResult* result);

// Builds the header, calls SG_IO through call, and reads the outcome. A call
// interrupted by a signal (EINTR) or turned back with EBUSY is sent again, up
// to four attempts in all; the last attempt's error is returned.
int sg_execute(const SgIoCall& call, int fd, const SgRequest& request, SgResult* result);

}  // namespace osl_linux
