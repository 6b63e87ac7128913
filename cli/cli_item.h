// The output item tree: every command collects its results as a tree of
// keyed items (containers: root, objects and arrays; leaves: strings, numbers
// and booleans) and the formatters write that tree as JSON, XML or terse text.
//
// A handler builds its tree like this:
//   CliRootItem root("Tarvello");
//   root.addStr("1.0", "Version");
//   CliArrayItem drives("drive");
//   CliObjectItem drive("");
//   drive.addStr("PHYSICALDRIVE1", "Physical Drive");
//   drive.addNum(512, "Block Size (bytes)");
//   drives.addItem(&drive);                   // adds a deep copy
//   root.addItem(&drives);
//   CliFormatterOutput(CLI_OUTPUT_JSON).print(root, stdout);
//
// Containers own their children. Children of arrays have empty keys.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "osl/qor_status.h"

enum CliItemType : int {
  CLI_ITEM_STR = 0,
  CLI_ITEM_NUM = 1,
  CLI_ITEM_BOOL = 2,
  CLI_ITEM_ROOT = 256,
  CLI_ITEM_ARRAY = 257,
  CLI_ITEM_OBJECT = 258,
};

// Modes of CliItem::normalizeKey: one per output form.
enum CliKeyMode : int {
  CLI_KEY_XML = 1,
  CLI_KEY_TERSE = 2,
  CLI_KEY_JSON = 3,
};

class CliItem {
 public:
  CliItem(int type, const std::string& key, bool newlineAfter);
  CliItem(const CliItem& other) = default;
  CliItem& operator=(const CliItem&) = delete;
  virtual ~CliItem();

  virtual void toJson(std::ostream& out, std::string indent) = 0;
  virtual void toXml(std::ostream& out, std::string indent) = 0;
  virtual void toTerse(std::ostream& out, std::string path) = 0;
  virtual void dump() = 0;
  virtual bool isContainer() const { return false; }
  virtual bool isTuple() const { return false; }

  std::string getKey() const { return key; }

  // The key as a JSON name, XML tag or terse path part: letters in the
  // form's case, digits and underscores kept, every other run of bytes one
  // underscore, and a closing bracket that matches the last opening one
  // dropped ("Block Size (bytes)" -> block_size_bytes in JSON).
  static std::string normalizeKey(int mode, const std::string& key);
  // Values as their form requires: in JSON '"', '\\' and control characters
  // escaped; in XML '<', '>', '&' and quotes as entities, and the control
  // characters XML cannot carry as '?'. Other text is left as it is.
  static std::string jsonEscape(const std::string& text);
  static std::string xmlEscape(const std::string& text);

  int type;
  std::string key;
  bool newlineAfter;

 protected:
  // The JSON name ("name": ) after the indent; nothing for an empty key,
  // unless the item is a member of an object (see m_jsonMember).
  void jsonKey(std::ostream& out, const std::string& indent) const;
  std::string xmlOpenTag(const std::string& indent) const;
  std::string xmlCloseTag(const std::string& indent) const;
  std::string tersePath(const std::string& path) const;

  friend class CliContainerItem;
  // True for a member of an object or the root, false for an element of an
  // array (set when the item is added). A member needs a name to be valid
  // JSON, so one with an empty key is written with the empty name "".
  bool m_jsonMember = false;
};

class CliTupleItem : public CliItem {
 public:
  using CliItem::CliItem;
  void toJson(std::ostream& out, std::string indent) override;
  void toXml(std::ostream& out, std::string indent) override;
  void toTerse(std::ostream& out, std::string path) override;
  bool isTuple() const override { return true; }
  // String: the value; number: decimal; boolean: "true" or "false".
  virtual std::string getValueText() const = 0;
};

class CliStrItem : public CliTupleItem {
 public:
  CliStrItem(const std::string& value, const std::string& key, bool newlineAfter = false);
  void dump() override;
  std::string getValueText() const override { return value; }
  std::string getValue() const { return value; }
  void setValue(const std::string& text) { value = text; }

  std::string value;
};

class CliNumItem : public CliTupleItem {
 public:
  // hex changes only the debug dump; every output form writes decimal.
  CliNumItem(uint64_t value, const std::string& key, bool hex = false, bool newlineAfter = false);
  void dump() override;
  std::string getValueText() const override;

  uint64_t value;
  bool hex;
};

class CliBoolItem : public CliTupleItem {
 public:
  CliBoolItem(bool value, const std::string& key, bool newlineAfter = false);
  void dump() override;
  std::string getValueText() const override { return value ? "true" : "false"; }

  bool value;
};

class CliContainerItem : public CliItem {
 public:
  // type must be CLI_ITEM_ROOT, CLI_ITEM_ARRAY or CLI_ITEM_OBJECT; any other
  // throws the library status of code 3.
  CliContainerItem(int type, const std::string& key, bool newlineAfter);
  // Copies type, key and newline-after, and adds a copy of every child.
  CliContainerItem(const CliContainerItem& other);
  ~CliContainerItem() override;

  void toJson(std::ostream& out, std::string indent) override;
  void toXml(std::ostream& out, std::string indent) override;
  void toTerse(std::ostream& out, std::string path) override;
  void dump() override;
  bool isContainer() const override { return true; }

  virtual void clear();
  // Appends a deep copy of item (the caller keeps item). A root or a null
  // item is refused with code 3, an unknown type with code 8.
  virtual qor_status_t addItem(const CliItem* item);
  virtual qor_status_t addBool(bool value, const std::string& key, bool newlineAfter = false);
  virtual qor_status_t addNum(uint64_t value, const std::string& key, bool hex = false, bool newlineAfter = false);
  virtual qor_status_t addCStr(const char* text, const std::string& key, bool newlineAfter = false);
  virtual qor_status_t addStr(const std::string& value, const std::string& key, bool newlineAfter = false);
  // Null when index is out of range.
  virtual CliItem* childAt(unsigned index) const;
  // The first child whose key matches ignoring ASCII case; null for an
  // array, an empty key or no match.
  virtual CliItem* findChild(const std::string& key) const;
  // Code 25 for an array, an empty key or no match / an index out of range.
  virtual qor_status_t removeChild(const std::string& key);
  virtual qor_status_t removeChildAt(unsigned index);
  virtual void childrenToJson(std::ostream& out, std::string indent);
  virtual void childrenToXml(std::ostream& out, std::string indent);
  virtual void childrenToTerse(std::ostream& out, std::string path);

  qor_status_t addHex8(uint8_t value, const std::string& key);
  qor_status_t addHex16(uint16_t value, const std::string& key);
  qor_status_t addHex32(uint32_t value, const std::string& key);
  // Adds a copy of every child to destination, stopping at the first failure.
  qor_status_t copyChildrenTo(CliContainerItem* destination) const;

  unsigned childCount() const { return unsigned(m_children.size()); }
  bool isArray() const { return type == CLI_ITEM_ARRAY; }

 private:
  // Appends a new item made by make(key), with the key emptied in an array;
  // a thrown status is answered, allocation failure code 8, anything else 1.
  template <typename Make>
  qor_status_t append(const std::string& key, Make make);

  std::vector<std::unique_ptr<CliItem>> m_children;
};

class CliObjectItem : public CliContainerItem {
 public:
  explicit CliObjectItem(const std::string& key);
  CliObjectItem(const CliObjectItem& other) = default;
  // A copy of any container of the object type.
  explicit CliObjectItem(const CliContainerItem& other) : CliContainerItem(other) {}
  ~CliObjectItem() override;
};

class CliArrayItem : public CliContainerItem {
 public:
  explicit CliArrayItem(const std::string& key);
  CliArrayItem(const CliArrayItem& other) = default;
  explicit CliArrayItem(const CliContainerItem& other) : CliContainerItem(other) {}
  ~CliArrayItem() override;
};

// The root of a printed tree; its key ("Tarvello") names the document.
class CliRootItem : public CliContainerItem {
 public:
  explicit CliRootItem(const std::string& key);
  CliRootItem(const CliRootItem& other) = default;
  ~CliRootItem() override;

  void toJson(std::ostream& out, std::string indent) override;
  void toXml(std::ostream& out, std::string indent) override;
  void toTerse(std::ostream& out, std::string path) override;
};
