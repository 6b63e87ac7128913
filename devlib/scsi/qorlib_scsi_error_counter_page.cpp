// The error-counter log page and its parameters.
#include "devlib/scsi/qorlib_scsi_error_counter_page.h"

#include "devlib/qorlib_layout.h"
#include "devlib/scsi/qorlib_scsi_log_layout.h"
#include "devlib/scsi/qorlib_scsi_log_pages.h"

// Turns a copied error-counter page into an indexed set of parameter windows and adds up its
// uncorrected-error counters. The page constructor walks the parameters once, filling the index
// and the object array under the same position number. The summing method then follows that index,
// so it reads only slots that were filled. The windows refer to the page's own copy of the bytes.
#define QOR_STATUS_UNIT "qorlib_buffer_scsi"

namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal {

namespace {

constexpr QorFieldSpec kErrorCounterPageFields[] = {
    {"Page Code", 0, 1, qorBits(0, 5)},
    {"Sub page code", 1, 1},
    {"Page Len", 2, 2, kQorBigEndian},
};
static_assert(qorLayoutValid(kErrorCounterPageFields));

constexpr uint16_t kTotalUncorrected = 0x0006;
constexpr unsigned kCounterMaxLength = 8;

}  // namespace

QorScsiErrorCounterLogParam::QorScsiErrorCounterLogParam(QorBuffer& page, unsigned offset, unsigned valueLength)
    : QorSubBuffer(page, offset, kQorScsiLogParamHeaderLength + valueLength) {
  // The page must have its byte order set before it creates parameters, since it is taken over
  // here.
  setEndianess(page.getEndianess());
  if (valueLength != 0) value_ = std::make_unique<QorSubBuffer>(*this, kQorScsiLogParamHeaderLength, valueLength);
}

QorScsiErrorCounterLogParam::~QorScsiErrorCounterLogParam() = default;

uint64_t QorScsiErrorCounterLogParam::value(std::string_view name) const {
  return QorBufRecord(getBuffer(), getLength(), QOR_BIG_ENDIAN, kQorScsiLogParamHeader).value(name);
}

QorScsiErrorCounterPage::QorScsiErrorCounterPage(const QorBuffer& page)
    : QorScsiFieldBuffer(page, kErrorCounterPageFields) {
  setEndianess(QOR_BIG_ENDIAN);
  // Every parameter that lies inside the page's data counts, also a last
  // one with fewer than 4 value bytes.
  auto indexParam = [&](const _QorScsiLogParamHdr& header, unsigned char* bytes, unsigned) {
    auto position = unsigned(index_.size());
    index_.emplace_back(position, header.length);
    params_[position] = std::make_unique<QorScsiErrorCounterLogParam>(*this, unsigned(bytes - getBuffer()), header.length);
    // Once position 511 is filled the size is 512, so the result is false and no later parameter
    // can index past the array.
    return index_.size() < kMaxParameters;
  };
  qor_status_t status = qorlib_scsi_walk_log_params(*this, indexParam);
  if (status != 0) throw status;
}

QorScsiErrorCounterPage::~QorScsiErrorCounterPage() = default;

const QorScsiErrorCounterLogParam* QorScsiErrorCounterPage::parameter(unsigned position) const {
  // Also null for a position below the limit that the page did not fill.
  return position < kMaxParameters ? params_[position].get() : nullptr;
}

qor_status_t QorScsiErrorCounterPage::sumUncorrectedErrors(uint64_t& total, bool& found) {
  uint64_t sum = 0;
  bool any = false;
  for (const auto& [position, length] : index_) {
    const QorScsiErrorCounterLogParam& param = *params_[position];
    if (param.value("Parameter Code") != kTotalUncorrected) continue;
    // Returning before the assignments below keeps the stored total unchanged too.
    if (length > kCounterMaxLength) return QOR_LIB_STATUS(6);
    // A counter with length 0 still counts as found, but adds nothing.
    any = true;
    if (const QorSubBuffer* value = param.valueBytes()) {
      // The width comes from the parameter itself: four bytes 00 00 01 02 add 258.
      QorFieldSpec counter{"Counter", 0, length, kQorBigEndian};
      sum += QorBufRecord(value->getBuffer(), length, QOR_BIG_ENDIAN, QorLayout(&counter, 1)).value(counter);
    }
  }
  total_ = sum;
  total = total_;
  found = any;
  return 0;
}

}  // namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal
