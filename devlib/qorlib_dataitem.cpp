// Result items built from values, texts and field views.
#include "devlib/qorlib_dataitem.h"

#include <utility>

namespace DezozuDevlib {

_QorDataItem::_QorDataItem(QorItemText itemName, QorItemText itemText)
    : kind(QOR_ITEM_TEXT), name(std::move(itemName)), text(std::move(itemText)) {}

_QorDataItem::_QorDataItem(QorItemText itemName, const QorBufField* field, int itemFlags)
    : kind(field->isSingleBit() ? QOR_ITEM_BIT : QOR_ITEM_NUMBER),
      flags((unsigned char)itemFlags),
      name(std::move(itemName)),
      value(field->value()) {}

_QorDataItem::_QorDataItem(const QorBufField* field) : _QorDataItem(field->getName(), field, 0) {}

_QorDataItem::_QorDataItem(const QorBufAscFld* field) : _QorDataItem(field->getName(), field->value()) {}

}  // namespace DezozuDevlib
