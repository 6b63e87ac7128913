// Mode parameters and the lists of them laid over page bytes.
#include "devlib/scsi/qorlib_scsi_mode_param.h"

#include <utility>

#include "osl/qor_status.h"

// Binds table rows to bytes and moves values between them and mode items. The list constructor
// keeps a view for each row that fits, and listing walks those views. Lookup by mnemonic also
// consults the full table, which lets it tell an unknown parameter from one the page is too short
// to hold.
#define QOR_STATUS_UNIT "qorlib_buffer_scsi"

namespace DezozuDevlib {

_QorModeItem::_QorModeItem(const DezozuDevlibScsi::DezozuDevlibScsiInternal::QorModeParam& param)
    : _QorModeItem(param.getName(), param.getMnemonic(), param.value(), param.getMask(), 0) {}

}  // namespace DezozuDevlib

namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal {

QorModeParam::QorModeParam(unsigned char* data, unsigned offset, unsigned char firstBit, unsigned char lastBit,
                           std::string name, std::string mnemonic)
    : QorBufField(data, offset, firstBit, lastBit, std::move(name), QOR_BIG_ENDIAN),
      mnemonic_(std::move(mnemonic)),
      mask_(widthMask(firstBit, lastBit)) {}

QorModeParam::QorModeParam(unsigned char* data, const QorModeParamSpec& row)
    : QorModeParam(data, row.byte, row.firstBit, row.lastBit, std::string(row.name), std::string(row.mnemonic)) {}

QorModeParam qorlib_scsi_mode_param(const QorBuffer& bytes, const QorModeParamSpec& row) {
  // The bound is checked before the view is made, since the view gets only a pointer and no
  // length. A 16-bit row at byte 2 ends at 4, so it needs at least four bytes.
  if (row.end() > bytes.getLength()) throw qor_status_t(QOR_LIB_STATUS(7));
  return QorModeParam(bytes.getBuffer(), row);
}

QorModeParamList::QorModeParamList(unsigned char* data, unsigned extent, QorModeParamTable table) : table_(table) {
  params_.reserve(table.size());
  for (const QorModeParamSpec& row : table)
    if (data != nullptr && row.end() <= extent) params_.emplace_back(data, row);
}

QorModeParam* QorModeParamList::find(std::string_view mnemonic, bool& declared) {
  declared = false;
  // An empty mnemonic never matches, so fields that are only shown cannot be set.
  for (const QorModeParamSpec& row : table_)
    if (!mnemonic.empty() && row.mnemonic == mnemonic) declared = true;
  if (!declared) return nullptr;
  for (QorModeParam& param : params_)
    if (param.getMnemonic() == mnemonic) return &param;
  // Null with declared true means the row exists but was left out at construction.
  return nullptr;
}

QorModeParam& QorModeParamList::param(std::string_view mnemonic) {
  bool declared = false;
  QorModeParam* found = find(mnemonic, declared);
  if (found == nullptr) throw qor_status_t(declared ? QOR_LIB_STATUS(7) : QOR_LIB_STATUS(3));
  return *found;
}

const QorModeParam& QorModeParamList::param(std::string_view mnemonic) const {
  // The cast only reuses the lookup, which modifies nothing in the list.
  return const_cast<QorModeParamList*>(this)->param(mnemonic);
}

void QorModeParamList::appendItems(std::vector<_QorModeItem>& items) const {
  for (const QorModeParam& param : params_) items.emplace_back(param);
}

void QorModeParamList::appendReadOnlyItems(std::vector<_QorModeItem>& items) const {
  for (const QorModeParam& param : params_) items.emplace_back(param.getName(), param.getMnemonic(), param.value(), 0, 1);
}

void QorModeParamList::apply(const std::vector<_QorModeItem>& items) {
  // Items are applied in order, so if two name the same parameter, the later value stays.
  for (const _QorModeItem& item : items) {
    bool declared = false;
    if (QorModeParam* param = find(item.mnemonic, declared)) param->setValue(item.value);
  }
}

}  // namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal
