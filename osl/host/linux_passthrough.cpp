// SCSI and ATA pass-through records answered with SG_IO.
#include "osl/host/linux_passthrough.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "devlib/scsi/qorlib_scsi_sense.h"
#include "osl/host/host.h"
#include "osl/host/linux_sat.h"
#include "osl/host/request_checks.h"
#include "osl/host/win_ioctl.h"

namespace osl_linux {

namespace {

// Both SCSI pass-through records share their layout; only the meaning of the
// data field (offset or pointer) differs.
static_assert(sizeof(QorWin::SCSI_PASS_THROUGH) == sizeof(QorWin::SCSI_PASS_THROUGH_DIRECT));
static_assert(offsetof(QorWin::SCSI_PASS_THROUGH, DataBufferOffset) ==
              offsetof(QorWin::SCSI_PASS_THROUGH_DIRECT, DataBuffer));

constexpr struct {
  uint8_t data_in;
  SgDirection direction;
} kScsiDirections[] = {
    {QorWin::SCSI_IOCTL_DATA_OUT, SgDirection::ToDevice},
    {QorWin::SCSI_IOCTL_DATA_IN, SgDirection::FromDevice},
    {QorWin::SCSI_IOCTL_DATA_UNSPECIFIED, SgDirection::None},
};

// A UNIT ATTENTION (a reset, a power-on, parameters changed by another
// initiator) reports an event before the command ran, not its outcome.
bool is_unit_attention(const SgResult& result, const uint8_t* sense) {
  constexpr uint8_t kCheckCondition = 0x02;
  constexpr uint8_t kUnitAttention = 0x06;
  _osl_cmd_sense_code code{};
  return result.scsi_status == kCheckCondition &&
         DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal::qorScsiSenseCode(sense, result.sense_len, code) &&
         (code.key & 0x0F) == kUnitAttention;
}

}  // namespace

int scsi_pass_through(const SgIoCall& call, int fd, const ScsiAddress& address, bool direct, uint8_t* block,
                      uint32_t length) {
  QorWin::SCSI_PASS_THROUGH r;
  if (block == nullptr || length < sizeof r) return EINVAL;
  std::memcpy(&r, block, sizeof r);
  if (direct) {
    QorWin::SCSI_PASS_THROUGH_DIRECT d;
    std::memcpy(&d, block, sizeof d);
    if (!QorWin::scsi_request_fits(d, length)) return EINVAL;
  } else if (!QorWin::scsi_request_fits(r, length)) {
    return EINVAL;
  }

  SgRequest request;
  const auto* row = std::find_if(std::begin(kScsiDirections), std::end(kScsiDirections),
                                 [&](const auto& d) { return d.data_in == r.DataIn; });
  if (row == std::end(kScsiDirections)) return EINVAL;
  request.direction = row->direction;
  if (r.DataTransferLength != 0) {
    if (direct) {
      QorWin::SCSI_PASS_THROUGH_DIRECT d;
      std::memcpy(&d, block, sizeof d);
      if (d.DataBuffer == nullptr) return EINVAL;
      request.data = d.DataBuffer;
    } else {
      request.data = block + r.DataBufferOffset;
    }
    request.data_len = r.DataTransferLength;
  }
  // libata refuses an ATA PASS-THROUGH that moves no data when a data
  // phase comes with it (ILLEGAL REQUEST, invalid field in CDB byte 2), and
  // callers hand such commands a sector buffer all the same: none is sent.
  if (sat_cdb_moves_no_data(r.Cdb, r.CdbLength)) {
    request.direction = SgDirection::None;
    request.data = nullptr;
    request.data_len = 0;
  }
  request.cdb = r.Cdb;
  request.cdb_len = r.CdbLength;
  request.sense = r.SenseInfoLength != 0 ? block + r.SenseInfoOffset : nullptr;
  request.sense_len = r.SenseInfoLength;
  request.timeout_s = r.TimeOutValue;

  SgResult result;
  if (int error = sg_execute(call, fd, request, &result)) return error;
  r.ScsiStatus = result.scsi_status;
  r.SenseInfoLength = result.sense_len;
  r.DataTransferLength = request.data_len != 0 ? result.transferred : 0;
  r.PathId = address.path_id;
  r.TargetId = address.target_id;
  r.Lun = address.lun;
  std::memcpy(block, &r, sizeof r);
  return 0;
}

int ata_pass_through(const SgIoCall& call, int fd, const ScsiAddress& address, uint8_t* block, uint32_t length) {
  QorWin::ATA_PASS_THROUGH_DIRECT r;
  if (block == nullptr || length < sizeof r) return EINVAL;
  std::memcpy(&r, block, sizeof r);
  AtaTaskFiles registers;
  std::memcpy(registers.current, r.CurrentTaskFile, sizeof registers.current);
  std::memcpy(registers.previous, r.PreviousTaskFile, sizeof registers.previous);
  bool has_data = r.DataBuffer != nullptr && r.DataTransferLength != 0;
  SatCommand command = sat_build_pass_through(r.AtaFlags, registers, has_data);
  sat_describe_transfer(&command, r.DataTransferLength);

  // Room for descriptor sense with the ATA Status Return descriptor, and for
  // the longer fixed-format layout of libata.
  uint8_t sense[64] = {};
  SgRequest request;
  request.direction = command.direction;
  request.cdb = command.cdb;
  request.cdb_len = sizeof command.cdb;
  // A command without a data phase moves nothing, whatever buffer it came with.
  bool moves = command.direction != SgDirection::None;
  request.data = moves ? r.DataBuffer : nullptr;
  request.data_len = moves ? r.DataTransferLength : 0;
  request.sense = sense;
  request.sense_len = sizeof sense;
  request.timeout_s = r.TimeOutValue;

  // The command is sent once more after a UNIT ATTENTION, as the SCSI
  // pass-through callers do for their own commands.
  SgResult result;
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::memset(sense, 0, sizeof sense);
    if (int error = sg_execute(call, fd, request, &result)) return error;
    if (!is_unit_attention(result, sense)) break;
  }
  AtaTaskFiles returned;
  // Registers cut by fixed-format sense fail the request, yet the part that
  // came back (the status and error of an aborted command) is handed on.
  int error = sat_read_response(command, result, sense, &returned);
  if (error == int(QorHost::kAtaTargetStatus)) {
    // The target's status without registers goes back to the caller.
    r.ReservedAsUchar = result.scsi_status;
    std::memcpy(block, &r, sizeof r);
    return error;
  }
  if (error != 0 && error != int(QorHost::kAtaRegistersCut)) return error;
  std::memcpy(r.CurrentTaskFile, returned.current, sizeof r.CurrentTaskFile);
  std::memcpy(r.PreviousTaskFile, returned.previous, sizeof r.PreviousTaskFile);
  // The bytes the data phase moved: a short transfer shows to the caller.
  r.DataTransferLength = moves ? result.transferred : 0;
  r.PathId = address.path_id;
  r.TargetId = address.target_id;
  r.Lun = address.lun;
  std::memcpy(block, &r, sizeof r);
  return error;
}

}  // namespace osl_linux
