// Result items built from values, texts and field views.
#include "devlib/qorlib_dataitem.h"

#include <utility>

namespace DezozuDevlib {

_QorDataItem::_QorDataItem(std::string itemName, std::string itemText)
    : name(std::move(itemName)), kind(QOR_ITEM_TEXT), text(std::move(itemText)) {}

_QorDataItem::_QorDataItem(std::string itemName, const char* itemText)
    : name(std::move(itemName)), kind(QOR_ITEM_TEXT), text(itemText != nullptr ? itemText : "") {}

_QorDataItem::_QorDataItem(std::string itemName, const QorBufField* field, int itemFlags)
    : name(std::move(itemName)),
      kind(field->isSingleBit() ? QOR_ITEM_BIT : QOR_ITEM_NUMBER),
      value(field->value()),
      flags((unsigned char)itemFlags) {}

_QorDataItem::_QorDataItem(const QorBufField* field) : _QorDataItem(field->getName(), field, 0) {}

_QorDataItem::_QorDataItem(const QorBufAscFld* field) : _QorDataItem(field->getName(), field->value()) {}

}  // namespace DezozuDevlib
