// Fuzz target: the SAS internal-log splitter over logs of any shape. A
// useful log is megabytes long, far more than a fuzz input, so the input
// describes one: a generated log (sim/sim_sas_log_image.h) of a family and
// variant, cut to a length and patched at offsets, or, with byte 2 set
// to FFh, the rest of the input as the whole log. It is split for model
// indexes 7 to 14, every list variant, without a device and with one whose
// last read was a whole or a partial one; a partial read records the bytes
// it read after the first area, as the drive's combined read does.
//
// Input: byte 0 the model index - 7 (mod 8), byte 1 the list variant (bits
// 0-1: 0, 1, 2 or -1) and the device (bits 2-3: none, whole read, partial
// read of nothing, partial read of the rest), byte 2 the generator's variant, byte 3 the mode of a missing
// area, bytes 4-7 the length to cut the log to (little-endian, 0: none),
// then patches: a 32-bit offset (modulo the log's length), a count and
// that many bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <tuple>

#include "devlib/intlog/qorlib_intlog_scsi.h"
#include "devlib/scsi/qorlib_scsi_dev.h"
#include "fuzz/fuzz_support.h"
#include "sim/sim_sas_log_image.h"

using namespace DezozuDevlib;

namespace {

constexpr size_t kControl = 8;
constexpr int kVariants[] = {0, 1, 2, -1};

uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// A generated log with small workload areas. Generating one costs far more
// than splitting it, and inputs ask for few shapes again and again, so the
// logs made are kept (a bounded number: a log is hundreds of kilobytes).
const QordexSim::Bytes& generated(int model, uint8_t variant, uint8_t missing) {
  static std::map<std::tuple<int, uint8_t, uint8_t>, QordexSim::Bytes> made;
  variant %= 6;
  if (QordexSim::SasLogVariant(variant) != QordexSim::SasLogVariant::AreaMissing) missing = 0;
  auto key = std::make_tuple(model, variant, missing);
  if (auto found = made.find(key); found != made.end()) return found->second;
  if (made.size() >= 48) made.clear();
  QordexSim::SasLogRequest request;
  request.model = model;
  request.variant = QordexSim::SasLogVariant(variant);
  request.missingMode = missing;
  request.workloadSectors = 1;
  request.workload02Sectors = 1;
  return made.emplace(key, QordexSim::simSasLogImage(request).bytes()).first->second;
}

// A device whose last read was the partial one, which recorded length
// bytes read of the second area.
class PartialReadDev : public DezozuDevlibScsi::QorScsiDev {
 public:
  explicit PartialReadDev(uint32_t length) {
    setLogParseTestType(QOR_LOG_PARSE_DRIVE_HEALTH);
    appendedLogSize = length;
  }
};

// The bytes after the log's first area (its 4-byte header and the data
// size in its bytes 1-3, big-endian).
uint32_t afterFirstArea(const QordexSim::Bytes& log) {
  if (log.size() < 4) return 0;
  uint64_t first = 4 + (uint32_t(log[1]) << 16 | uint32_t(log[2]) << 8 | log[3]);
  return first < log.size() ? uint32_t(log.size() - first) : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kControl || size > 4096) return 0;
  int model = 7 + data[0] % 8;
  int variant = kVariants[data[1] & 3];
  unsigned device = (data[1] >> 2) & 3;

  QordexSim::Bytes bytes;
  if (data[2] == 0xFF) {
    bytes.assign(data + kControl, data + size);
  } else {
    bytes = generated(model < 8 || model > 13 ? 8 : model, data[2], data[3]);
    uint32_t cut = le32(data + 4);
    if (cut != 0 && cut < bytes.size()) bytes.resize(cut);
    for (size_t at = kControl; at + 5 <= size && !bytes.empty();) {
      uint32_t offset = le32(data + at) % bytes.size();
      size_t count = data[at + 4];
      at += 5;
      for (size_t i = 0; i < count && at < size && offset + i < bytes.size(); ++i) bytes[offset + i] = data[at++];
    }
  }

  QorBuffer log = qorfuzz::bufferOf(bytes.data(), bytes.size(), QOR_LITTLE_ENDIAN);
  PartialReadDev dev(device == 3 ? afterFirstArea(bytes) : 0);
  if (device == 1) dev.setLogParseTestType(QOR_LOG_PARSE_ALL);
  QorDevGenData<_QorInternalLogDataTuple> out;
  qor_status_t status = qorlib_scsi_parse_internal_log(log, _QorDriveModel(model), out, _QorLogParseTestType(variant),
                                                       device != 0 ? &dev : nullptr);
  // Three parts on success, none on failure.
  if (out.items.size() != (status == 0 ? 3u : 0u)) std::abort();
  return 0;
}
