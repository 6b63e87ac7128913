// Bounds checks of pass-through request records.
#include "osl/host/request_checks.h"

namespace QorWin {

namespace {

constexpr size_t kRecordSize = sizeof(SCSI_PASS_THROUGH);
// Both forms share kRecordSize as the lower bound of their areas, so their sizes must agree.
static_assert(sizeof(SCSI_PASS_THROUGH_DIRECT) == kRecordSize);

template <class Request>
bool cdb_and_sense_fit(const Request& request, size_t block_length) {
  if (request.CdbLength == 0 || request.CdbLength > sizeof request.Cdb) return false;
  // Without sense data the offset is ignored, whatever it holds.
  return request.SenseInfoLength == 0 ||
         area_inside_block(request.SenseInfoOffset, request.SenseInfoLength, kRecordSize, block_length);
}

}  // namespace

bool area_inside_block(uint64_t offset, uint64_t size, size_t record_size, size_t block_length) {
  // The offset is compared with block_length before the subtraction, which therefore cannot wrap.
  // With a 56-byte record and a 100-byte block, offset 80 leaves room for 20 bytes; 21 are
  // refused.
  return offset >= record_size && offset <= block_length && size <= block_length - offset;
}

bool scsi_request_fits(const SCSI_PASS_THROUGH& request, size_t block_length) {
  if (!cdb_and_sense_fit(request, block_length)) return false;
  return request.DataTransferLength == 0 ||
         area_inside_block(request.DataBufferOffset, request.DataTransferLength, kRecordSize, block_length);
}

bool scsi_request_fits(const SCSI_PASS_THROUGH_DIRECT& request, size_t block_length) {
  return cdb_and_sense_fit(request, block_length);
}

}  // namespace QorWin
