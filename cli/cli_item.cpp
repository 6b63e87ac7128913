// The output item tree: construction, deep copies, the container operations
// and the debug dump. The writing of the three output forms is in
// cli_item_write.cpp.
#include "cli/cli_item.h"

#include <cstdio>
#include <new>
#include <strings.h>

// Builds, copies, searches and edits a tree whose containers own their children. The functions
// that add a child all end in append, which settles the key, marks the item as member or element
// and turns exceptions into status words. addItem copies by type code, and copying a container
// calls addItem again for each child, so the two recurse down to the leaves. Lookups return plain
// pointers that the container still owns and that end with the child.
#define QOR_STATUS_UNIT "qordex_common"

CliItem::CliItem(int type, const std::string& key, bool newlineAfter)
    : type(type), key(key), newlineAfter(newlineAfter) {}

CliItem::~CliItem() = default;

CliStrItem::CliStrItem(const std::string& value, const std::string& key, bool newlineAfter)
    : CliTupleItem(CLI_ITEM_STR, key, newlineAfter), value(value) {}

void CliStrItem::dump() { std::printf("Str=>[Key:%s][Value:%s]\n", key.c_str(), value.c_str()); }

CliNumItem::CliNumItem(uint64_t value, const std::string& key, bool hex, bool newlineAfter)
    : CliTupleItem(CLI_ITEM_NUM, key, newlineAfter), value(value), hex(hex) {}

void CliNumItem::dump() {
  // The cast matches the argument to %llx and %llu whatever type uint64_t is here. With hex set,
  // 255 dumps as 0xff.
  std::printf(hex ? "Num=>[Key:%s][Value:0x%llx]\n" : "Num=>[Key:%s][Value:%llu]\n", key.c_str(),
              static_cast<unsigned long long>(value));
}

std::string CliNumItem::getValueText() const { return std::to_string(static_cast<unsigned long long>(value)); }

CliBoolItem::CliBoolItem(bool value, const std::string& key, bool newlineAfter)
    : CliTupleItem(CLI_ITEM_BOOL, key, newlineAfter), value(value) {}

void CliBoolItem::dump() { std::printf("Bool=>[Key:%s][Value:%s]\n", key.c_str(), value ? "true" : "false"); }

CliContainerItem::CliContainerItem(int type, const std::string& key, bool newlineAfter)
    : CliItem(type, key, newlineAfter) {
  // addItem casts by the type code, so a container with a leaf code would be cast to the wrong
  // class. For the same reason the public type field must not be changed later.
  if (type != CLI_ITEM_ROOT && type != CLI_ITEM_ARRAY && type != CLI_ITEM_OBJECT) throw QOR_LIB_STATUS(3);
}

CliContainerItem::CliContainerItem(const CliContainerItem& other) : CliItem(other) {
  // A constructor cannot return a status, so it throws one. The append that asked for the copy
  // catches it, and a failure deep in a nested copy comes back from the outermost addItem.
  if (qor_status_t status = other.copyChildrenTo(this); status != 0) throw status;
}

CliContainerItem::~CliContainerItem() = default;

void CliContainerItem::dump() {
  std::printf("Container[Key:%s]=>\n", key.c_str());
  for (auto& child : m_children) child->dump();
}

void CliContainerItem::clear() { m_children.clear(); }

template <typename Make>
qor_status_t CliContainerItem::append(const std::string& key, Make make) {
  try {
    // The pointer owns the item before push_back, so a failed push_back frees it and leaves the
    // children as they were.
    std::unique_ptr<CliItem> item(make(isArray() ? std::string() : key));
    // Set after make because a copy brings along its source's flag, which may come from another
    // kind of container.
    item->m_jsonMember = !isArray();
    m_children.push_back(std::move(item));
    return 0;
  } catch (qor_status_t status) {
    return status;
  } catch (const std::bad_alloc&) {
    return QOR_LIB_STATUS(8);
  } catch (...) {
    return QOR_LIB_STATUS(1);
  }
}

qor_status_t CliContainerItem::addItem(const CliItem* item) {
  if (item == nullptr) return QOR_LIB_STATUS(3);
  switch (item->type) {
    case CLI_ITEM_ROOT:
      return QOR_LIB_STATUS(3);
    case CLI_ITEM_STR:
    case CLI_ITEM_NUM:
    case CLI_ITEM_BOOL:
    case CLI_ITEM_ARRAY:
    case CLI_ITEM_OBJECT:
      break;
    default:
      return QOR_LIB_STATUS(8);
  }
  // The type code fixes the class: leaves set it in their constructors and
  // containers refuse leaf codes.
  return append(item->key, [item](const std::string& key) -> CliItem* {
    CliItem* copy = nullptr;
    switch (item->type) {
      case CLI_ITEM_STR: copy = new CliStrItem(*static_cast<const CliStrItem*>(item)); break;
      case CLI_ITEM_NUM: copy = new CliNumItem(*static_cast<const CliNumItem*>(item)); break;
      case CLI_ITEM_BOOL: copy = new CliBoolItem(*static_cast<const CliBoolItem*>(item)); break;
      // The cast is to the base class because a plain CliContainerItem can also carry the array or
      // object code.
      case CLI_ITEM_ARRAY: copy = new CliArrayItem(*static_cast<const CliContainerItem*>(item)); break;
      default: copy = new CliObjectItem(*static_cast<const CliContainerItem*>(item)); break;
    }
    // The copy still has its source's key; this replaces it with the one append chose, empty in an
    // array.
    copy->key = key;
    return copy;
  });
}

qor_status_t CliContainerItem::addBool(bool value, const std::string& key, bool newlineAfter) {
  return append(key, [&](const std::string& k) { return new CliBoolItem(value, k, newlineAfter); });
}

qor_status_t CliContainerItem::addNum(uint64_t value, const std::string& key, bool hex, bool newlineAfter) {
  return append(key, [&](const std::string& k) { return new CliNumItem(value, k, hex, newlineAfter); });
}

qor_status_t CliContainerItem::addCStr(const char* text, const std::string& key, bool newlineAfter) {
  // A null text still adds an item, with an empty value.
  return addStr(text != nullptr ? std::string(text) : std::string(), key, newlineAfter);
}

qor_status_t CliContainerItem::addStr(const std::string& value, const std::string& key, bool newlineAfter) {
  return append(key, [&](const std::string& k) { return new CliStrItem(value, k, newlineAfter); });
}

qor_status_t CliContainerItem::addHex8(uint8_t value, const std::string& key) { return addNum(value, key, true); }
qor_status_t CliContainerItem::addHex16(uint16_t value, const std::string& key) { return addNum(value, key, true); }
qor_status_t CliContainerItem::addHex32(uint32_t value, const std::string& key) { return addNum(value, key, true); }

CliItem* CliContainerItem::childAt(unsigned index) const {
  return index < m_children.size() ? m_children[index].get() : nullptr;
}

CliItem* CliContainerItem::findChild(const std::string& key) const {
  if (isArray() || key.empty()) return nullptr;
  // Adding does not check for duplicate keys, so a later child with the same key is reached only
  // by index until the earlier one is removed.
  for (auto& child : m_children)
    if (strcasecmp(child->key.c_str(), key.c_str()) == 0) return child.get();
  return nullptr;
}

qor_status_t CliContainerItem::removeChild(const std::string& key) {
  CliItem* found = findChild(key);
  for (size_t i = 0; found != nullptr && i < m_children.size(); ++i)
    if (m_children[i].get() == found) return removeChildAt(unsigned(i));
  return QOR_LIB_STATUS(25);
}

qor_status_t CliContainerItem::removeChildAt(unsigned index) {
  if (index >= m_children.size()) return QOR_LIB_STATUS(25);
  // Later children move down one place: removing index 1 of three makes the old index 2 the new 1.
  // Pointers to the other children stay valid.
  m_children.erase(m_children.begin() + index);
  return 0;
}

qor_status_t CliContainerItem::copyChildrenTo(CliContainerItem* destination) const {
  // The destination must be another container, since adding to the list being walked would break
  // the loop. Children added before a failure stay there.
  for (auto& child : m_children)
    if (qor_status_t status = destination->addItem(child.get()); status != 0) return status;
  return 0;
}

CliObjectItem::CliObjectItem(const std::string& key) : CliContainerItem(CLI_ITEM_OBJECT, key, false) {}
CliObjectItem::~CliObjectItem() = default;

CliArrayItem::CliArrayItem(const std::string& key) : CliContainerItem(CLI_ITEM_ARRAY, key, false) {}
CliArrayItem::~CliArrayItem() = default;

// addItem refuses roots, so append never sets the member flag for one and the constructor has to.
CliRootItem::CliRootItem(const std::string& key) : CliContainerItem(CLI_ITEM_ROOT, key, true) {
  // The formatters put the root inside a JSON object, so it is a member.
  m_jsonMember = true;
}
CliRootItem::~CliRootItem() = default;
