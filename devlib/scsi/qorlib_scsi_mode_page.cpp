// Mode page views.
#include "devlib/scsi/qorlib_scsi_mode_page.h"

#include <algorithm>

#include "osl/qor_status.h"

// Reads page header fields and decides how much of a view belongs to the page. Header reads go
// through headerValue, which checks the row against the view's length, and the SPF bit picks the
// rows for subpage code and length. The table page calls pageExtent once, at construction, so
// later changes to the length bytes neither add nor drop parameters.
#define QOR_STATUS_UNIT "qorlib_buffer_scsi"

namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal {

QorScsiModePage::QorScsiModePage(QorBuffer* parent, unsigned offset, unsigned length, std::string name)
    : QorSubBuffer(parent, offset, length), name_(std::move(name)) {}

QorScsiModePage::QorScsiModePage(QorBuffer& parent, unsigned offset, unsigned length, std::string name)
    : QorScsiModePage(&parent, offset, length, std::move(name)) {}

uint64_t QorScsiModePage::headerValue(const QorModeParamSpec& row) const {
  return qorlib_scsi_mode_param(*this, row).value();
}

bool QorScsiModePage::isSaveable() const { return headerValue(kModePageSaveable) != 0; }
bool QorScsiModePage::isSubPageFormat() const { return headerValue(kModePageSpf) != 0; }
uint64_t QorScsiModePage::getPageCode() const { return headerValue(kModePageCode); }

uint64_t QorScsiModePage::getSubPageCode() const {
  return isSubPageFormat() ? headerValue(kModeSubPageCode) : 0;
}

uint64_t QorScsiModePage::getPageLength() const {
  return headerValue(isSubPageFormat() ? kModeSubPageLength : kModePageLength);
}

void QorScsiModePage::getModeItems(std::vector<_QorModeItem>& items) const {
  bool spf = isSubPageFormat();
  const QorModeParamSpec* rows[] = {&kModePageSaveable, &kModePageSpf, &kModePageCode,
                                    spf ? &kModeSubPageCode : nullptr, spf ? &kModeSubPageLength : &kModePageLength};
  for (const QorModeParamSpec* row : rows) {
    // Rows past the view are skipped because headerValue would throw code 7; a one-byte view still
    // lists the three fields of byte 0.
    if (row == nullptr || row->end() > getLength()) continue;
    items.emplace_back(std::string(row->name), std::string(), headerValue(*row), 0, 0);
  }
}

void QorScsiModePage::setModeItems(const std::vector<_QorModeItem>&) {}

void QorScsiModePage::setSaveable(bool saveable) {
  if (kModePageSaveable.end() <= getLength()) qorlib_scsi_mode_param(*this, kModePageSaveable).setValue(saveable);
}

unsigned QorScsiModePage::pageExtent() const {
  unsigned viewed = getLength();
  // A header too short to state a length cannot shorten the page, so the whole view counts.
  if (kModePageSpf.end() > viewed) return viewed;
  bool spf = isSubPageFormat();
  const QorModeParamSpec& lengthRow = spf ? kModeSubPageLength : kModePageLength;
  if (lengthRow.end() > viewed) return viewed;
  // The length counts only the bytes after its own field: without SPF, a length of 10 declares 2 +
  // 10 = 12 bytes, so a 24-byte view is cut to 12 and an 8-byte view stays 8.
  uint64_t declared = lengthRow.end() + headerValue(lengthRow);
  return unsigned(std::min<uint64_t>(viewed, declared));
}

QorScsiGenericModePage::QorScsiGenericModePage(QorBuffer* parent, unsigned offset, unsigned length)
    : QorScsiModePage(parent, offset, length) {}

QorScsiGenericModePage::QorScsiGenericModePage(QorBuffer& parent, unsigned offset, unsigned length)
    : QorScsiModePage(&parent, offset, length) {}

// The empty override keeps the base from listing the header fields as items.
void QorScsiGenericModePage::getModeItems(std::vector<_QorModeItem>&) const {}
void QorScsiGenericModePage::setModeItems(const std::vector<_QorModeItem>&) {}

// The base is built before params_, so getBuffer() and pageExtent() already refer to the page's
// bytes here.
QorScsiTableModePage::QorScsiTableModePage(QorBuffer* parent, unsigned offset, unsigned length,
                                           const QorModePageLayout& layout)
    : QorScsiModePage(parent, offset, length, std::string(layout.displayName)),
      params_(getBuffer(), pageExtent(), layout.params) {}

void QorScsiTableModePage::getModeItems(std::vector<_QorModeItem>& items) const { params_.appendItems(items); }

void QorScsiTableModePage::setModeItems(const std::vector<_QorModeItem>& items) { params_.apply(items); }

}  // namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal
