// Pass-through request blocks as a caller hands them to the Linux backend:
// the buffered SCSI record (its CDB, sense and data areas checked against
// the block before the device writes into them) and the ATA record, whose
// returned registers are read from the sense the device answers with. The
// device is a stand-in SG_IO call that fills every area it is given.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "osl/host/linux_passthrough.h"
#include "osl/host/win_ioctl.h"

namespace {

// Input: one byte choosing the record, one byte of SCSI status, then the
// block; for the ATA record the bytes after it are the sense the device returns.
constexpr size_t kHead = 2;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHead || size > 4096) return 0;
  uint8_t choice = data[0];
  uint8_t status = data[1];
  std::vector<uint8_t> block(data + kHead, data + size);
  osl_linux::ScsiAddress address;

  if ((choice & 1) == 0) {
    osl_linux::SgIoCall device = [&](int, sg_io_hdr* h) {
      if (h->dxferp != nullptr) std::memset(h->dxferp, 0xA5, h->dxfer_len);
      if (h->sbp != nullptr) std::memset(h->sbp, 0x70, h->mx_sb_len);
      h->sb_len_wr = h->mx_sb_len;
      h->status = status;
      return 0;
    };
    osl_linux::scsi_pass_through(device, -1, address, false, block.data(), uint32_t(block.size()));
    return 0;
  }

  constexpr size_t kRecord = sizeof(QorWin::ATA_PASS_THROUGH_DIRECT);
  if (block.size() < kRecord) return 0;
  std::vector<uint8_t> sense(block.begin() + kRecord, block.end());
  block.resize(kRecord);
  QorWin::ATA_PASS_THROUGH_DIRECT request;
  std::memcpy(&request, block.data(), kRecord);
  request.DataBuffer = nullptr;  // the direct form's buffer is the caller's, not part of the input
  std::memcpy(block.data(), &request, kRecord);
  osl_linux::SgIoCall device = [&](int, sg_io_hdr* h) {
    size_t n = sense.size() < h->mx_sb_len ? sense.size() : h->mx_sb_len;
    if (n != 0) std::memcpy(h->sbp, sense.data(), n);
    h->sb_len_wr = uint8_t(n);
    h->status = status;
    return 0;
  };
  osl_linux::ata_pass_through(device, -1, address, block.data(), uint32_t(block.size()));
  return 0;
}
