// Result items and result holders.
//
// _QorDataItem is one named decoded value (a number, a text or a single
// bit). QorDevGenData<T> collects the items (or typed records) of one device
// operation together with the buffers their values were read from.
//
// An item takes 32 bytes: its name and text are QorItemText, which borrows
// the decoders' fixed texts and copies the others, and its fields are laid
// out without holes. A full internal log makes millions of items.
//
// Ownership of the buffers: a holder shares them. addBuffer hands a heap
// buffer over; every copy of the holder refers to the same buffers, and the
// last holder to let go (clear or destruction) deletes them. So a holder can
// be copied out of a decoder or command object without a buffer being freed
// twice, and without cutting a derived buffer down to a plain copy.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "devlib/qorlib_ascfield.h"
#include "devlib/qorlib_buffer.h"
#include "devlib/qorlib_field.h"
#include "devlib/qorlib_itemtext.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib {

enum _QorDataItemKind : unsigned char {
  QOR_ITEM_NUMBER = 0,
  QOR_ITEM_TEXT = 1,  // also section titles (empty text)
  QOR_ITEM_BIT = 2,
};

struct _QorDataItem {
  int32_t id = 0;
  unsigned char kind = QOR_ITEM_NUMBER;
  unsigned char flags = 0;
  QorItemText name;
  QorItemText text;
  uint64_t value = 0;

  _QorDataItem() = default;
  // A number item.
  template <std::integral Number>
  _QorDataItem(QorItemText itemName, Number number, int itemId = 0, int itemFlags = 0)
      : id(itemId), flags((unsigned char)itemFlags), name(std::move(itemName)), value(uint64_t(number)) {}
  // A text item.
  _QorDataItem(QorItemText itemName, QorItemText itemText);
  // The field's current value under another name: a bit item for a one-bit
  // field, else a number item.
  _QorDataItem(QorItemText itemName, const QorBufField* field, int itemFlags);
  explicit _QorDataItem(const QorBufField* field);
  // A text item with the field's name and its trimmed text.
  explicit _QorDataItem(const QorBufAscFld* field);
};

// Makes room in items for count more, at least capacity in all; a block of
// whole large pages (see the allocator below) is used whole.
void qorReserveItems(std::vector<_QorDataItem>& items, size_t count, size_t capacity = 0);

template <class T>
class QorDevGenData {
 public:
  unsigned char flag = 0;
  std::vector<T> items;
  std::vector<std::shared_ptr<QorBuffer>> buffers;

  void addItem(T item) {
    // Items grow by doubling, as a vector does, through qorReserveItems.
    if constexpr (std::is_same_v<T, _QorDataItem>)
      if (items.size() == items.capacity()) qorReserveItems(items, 1, 2 * items.capacity());
    items.push_back(std::move(item));
  }
  // Takes over a heap buffer (deleted through its virtual destructor), also
  // when the holder cannot grow: the buffer is owned before the list grows,
  // so running out of memory deletes it instead of losing it.
  void addBuffer(QorBuffer* buffer) {
    std::shared_ptr<QorBuffer> owned(buffer);
    buffers.push_back(std::move(owned));
  }
  // Lets go of the buffers and drops the items; the vectors keep their
  // storage so the holder can be filled again.
  void clear() {
    for (auto& buffer : buffers) buffer.reset();
    buffers.clear();
    items.clear();
  }
  size_t count() const { return items.size(); }
};

static_assert(sizeof(_QorDataItem) == 32);

}  // namespace DezozuDevlib

// The storage of every vector of items: blocks that are about to be filled
// (osl_alloc_block). A decoded log fills tens of megabytes of items; their
// blocks from a quarter of a large page on are whole large pages, aligned,
// so that filling them takes one page fault per 2 MiB instead of one per
// 4 KiB (a block from the heap is never aligned to a large page: a small one
// holds none, a large one loses up to one at each end). Smaller vectors come
// from the heap as with the standard allocator, which this one stands in
// for (the holders' items stay a std::vector<_QorDataItem>).
template <>
class std::allocator<DezozuDevlib::_QorDataItem> {
 public:
  using value_type = DezozuDevlib::_QorDataItem;
  using size_type = size_t;
  using difference_type = ptrdiff_t;
  using propagate_on_container_move_assignment = std::true_type;
  using is_always_equal = std::true_type;

  constexpr allocator() noexcept = default;
  constexpr allocator(const allocator&) noexcept = default;
  template <class Other>
  constexpr allocator(const allocator<Other>&) noexcept {}
  constexpr allocator& operator=(const allocator&) = default;

  // Throws std::bad_alloc when out of memory, std::bad_array_new_length
  // for a count beyond the address space.
  DezozuDevlib::_QorDataItem* allocate(size_t count);
  void deallocate(DezozuDevlib::_QorDataItem* items, size_t count) noexcept;

  friend constexpr bool operator==(const allocator&, const allocator&) noexcept { return true; }
};

QORDEX_API_END
