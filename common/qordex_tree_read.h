// Reading back a result tree: children found by key (ignoring case, as the
// containers compare keys) and of the kind the reader expects, or null.
#pragma once

#include <string>

#include "cli/cli_item.h"

namespace QordexHandlers {

// The first child keyed key when it is of type, else null; null for a null
// parent.
CliItem* tree_find_typed(const CliContainerItem* parent, const std::string& key, int type);

inline CliContainerItem* tree_find_array(const CliContainerItem* parent, const std::string& key) {
  return static_cast<CliContainerItem*>(tree_find_typed(parent, key, CLI_ITEM_ARRAY));
}
inline CliContainerItem* tree_find_object(const CliContainerItem* parent, const std::string& key) {
  return static_cast<CliContainerItem*>(tree_find_typed(parent, key, CLI_ITEM_OBJECT));
}
inline CliStrItem* tree_find_str(const CliContainerItem* parent, const std::string& key) {
  return static_cast<CliStrItem*>(tree_find_typed(parent, key, CLI_ITEM_STR));
}
inline CliNumItem* tree_find_num(const CliContainerItem* parent, const std::string& key) {
  return static_cast<CliNumItem*>(tree_find_typed(parent, key, CLI_ITEM_NUM));
}
inline CliBoolItem* tree_find_bool(const CliContainerItem* parent, const std::string& key) {
  return static_cast<CliBoolItem*>(tree_find_typed(parent, key, CLI_ITEM_BOOL));
}

// The text of the string child keyed key; empty when there is none.
std::string tree_text(const CliContainerItem* parent, const std::string& key);

// The element at index of an array (or any container) when it is an object.
CliContainerItem* tree_object_at(const CliContainerItem* array, unsigned index);

}  // namespace QordexHandlers
