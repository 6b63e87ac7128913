/*
 * Looks up children by key or index and returns them only when their type matches, which lets the
 * typed finders cast without a check.
 */
#include "common/qordex_tree_read.h"

namespace QordexHandlers {

CliItem* tree_find_typed(const CliContainerItem* parent, const std::string& key, int type) {
  if (parent == nullptr) return nullptr;
  // Only this one match is examined; a wrong type gives null.
  CliItem* found = parent->findChild(key);
  return found != nullptr && found->type == type ? found : nullptr;
}

std::string tree_text(const CliContainerItem* parent, const std::string& key) {
  const CliStrItem* item = tree_find_str(parent, key);
  return item != nullptr ? item->getValue() : std::string();
}

CliContainerItem* tree_object_at(const CliContainerItem* array, unsigned index) {
  CliItem* item = array != nullptr ? array->childAt(index) : nullptr;
  return item != nullptr && item->type == CLI_ITEM_OBJECT ? static_cast<CliContainerItem*>(item) : nullptr;
}

}  // namespace QordexHandlers
