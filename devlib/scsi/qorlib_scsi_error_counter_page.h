// An error-counter log page (write 02h, read 03h, verify 05h) as named
// fields and one object per log parameter, and the sum of its Total
// Uncorrected Errors counters (parameter 0006h).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "devlib/qorlib_buffer.h"
#include "devlib/scsi/qorlib_scsi_fieldbuf.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal {

// One parameter: a window of 4 + parameter length bytes of its page, with
// "Parameter Code" and "Parameter Length", and a window of its value bytes
// when it has any.
class QorScsiErrorCounterLogParam : public QorSubBuffer {
 public:
  // Throws code 7 unless the parameter lies inside the page.
  QorScsiErrorCounterLogParam(QorBuffer& page, unsigned offset, unsigned valueLength);
  ~QorScsiErrorCounterLogParam() override;

  uint64_t value(std::string_view name) const;
  // Null for a parameter without value bytes.
  const QorSubBuffer* valueBytes() const { return value_.get(); }

 private:
  std::unique_ptr<QorSubBuffer> value_;
};

class QorScsiErrorCounterPage : public QorScsiFieldBuffer {
 public:
  // Pages with more parameters keep the first ones.
  static constexpr unsigned kMaxParameters = 512;

  // A big-endian copy of the page with its parameters indexed. Throws code
  // 6 for an empty page or one whose parameters run past its data.
  explicit QorScsiErrorCounterPage(const QorBuffer& page);
  ~QorScsiErrorCounterPage() override;

  // (position, value length) of every parameter, in page order.
  const std::vector<std::pair<unsigned, unsigned>>& index() const { return index_; }
  const QorScsiErrorCounterLogParam* parameter(unsigned position) const;

  // Adds up the value of every parameter 0006h (Total Uncorrected Errors),
  // each a big-endian number of its own length; found tells whether the
  // page has one. Code 6 for a counter wider than 64 bits, whose value
  // cannot be added; the outputs are then untouched.
  qor_status_t sumUncorrectedErrors(uint64_t& total, bool& found);

 private:
  std::array<std::unique_ptr<QorScsiErrorCounterLogParam>, kMaxParameters> params_;
  std::vector<std::pair<unsigned, unsigned>> index_;
  uint64_t total_ = 0;
};

}  // namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal

QORDEX_API_END
