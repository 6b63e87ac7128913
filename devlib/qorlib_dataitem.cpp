// Result items built from values, texts and field views.
#include "devlib/qorlib_dataitem.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "osl/osl_alloc.h"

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

void qorReserveItems(std::vector<_QorDataItem>& items, size_t count, size_t capacity) {
  if (items.size() + count <= items.capacity()) return;
  std::vector<_QorDataItem> grown;
  grown.reserve(std::max(capacity, items.size() + count));
  osl_alloc_advise_filled(grown.data(), grown.capacity() * sizeof(_QorDataItem));
  grown.insert(grown.end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
  items.swap(grown);
}

}  // namespace DezozuDevlib
