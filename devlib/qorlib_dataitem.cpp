// Result items built from values, texts and field views.
#include "devlib/qorlib_dataitem.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>

#include "osl/osl_alloc.h"

namespace DezozuDevlib {

// Builds text, number and bit items, and supplies the memory for vectors of them. qorReserveItems
// picks a capacity that fills the block osl_alloc_block_size reports, and the vector's reserve
// then comes back through the allocator below.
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
  if (count <= items.capacity() - items.size()) return;
  // Capping count keeps the sum from wrapping. A total above max_size skips the rounding, whose
  // multiplication could overflow, and makes reserve throw std::length_error.
  size_t wanted = std::max(capacity, items.size() + std::min(count, items.max_size()));
  if (wanted <= items.max_size()) wanted = osl_alloc_block_size(wanted * sizeof(_QorDataItem)) / sizeof(_QorDataItem);
  items.reserve(wanted);
}

}  // namespace DezozuDevlib

DezozuDevlib::_QorDataItem* std::allocator<DezozuDevlib::_QorDataItem>::allocate(size_t count) {
  if (count == 0) return nullptr;
  if (count > SIZE_MAX / sizeof(value_type)) throw std::bad_array_new_length();
  void* block = osl_alloc_block(count * sizeof(value_type));
  if (block == nullptr) throw std::bad_alloc();
  return static_cast<value_type*>(block);
}

// count must be the one given to allocate, because the block is freed by its size in bytes.
void std::allocator<DezozuDevlib::_QorDataItem>::deallocate(DezozuDevlib::_QorDataItem* items, size_t count) noexcept {
  osl_alloc_free_block(items, count * sizeof(value_type));
}
