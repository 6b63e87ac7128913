// The configuration file's JSON turned into an output item tree.
#include "cli/qordex_conf.h"

#include <rapidjson/document.h>

#include <cstring>
#include <string_view>

#include "osl/osl_json.h"

// Parses the text of a buffer and walks the value tree depth first, adding an output item for each
// value it can represent. convertDocument hands each member of the settings object to
// convertValue, which adds scalars directly and sends objects and arrays through convertContainer,
// which calls it back for the children. The first non-zero status stops the walk and travels up
// unchanged to handlers_apply_conf, which records the outcome in the handler, success included.
#define QOR_STATUS_UNIT "qordex_handlers"

namespace {

using rapidjson::Value;

qor_status_t convertValue(const std::string& name, const Value& value, CliContainerItem& container);

// Fills local completely before adding it to container, because local is a temporary of the
// caller's return statement. If a child fails, the half-filled item is dropped and container gets
// nothing of it. Array elements get an empty name.
template <class Container>
qor_status_t convertContainer(Container&& local, const Value& value, CliContainerItem& container) {
  if (value.IsObject()) {
    for (auto& member : value.GetObject()) {
      // The length is passed along so that a name holding an escaped zero byte is not cut there.
      std::string name(member.name.GetString(), member.name.GetStringLength());
      if (qor_status_t status = convertValue(name, member.value, local); status != 0) return status;
    }
  } else {
    for (const Value& element : value.GetArray())
      if (qor_status_t status = convertValue("", element, local); status != 0) return status;
  }
  return container.addItem(&local);
}

qor_status_t convertValue(const std::string& name, const Value& value, CliContainerItem& container) {
  try {
    if (value.IsString()) return container.addStr(std::string(value.GetString(), value.GetStringLength()), name);
    if (value.IsBool()) return container.addBool(value.GetBool(), name);
    if (value.IsUint64()) return container.addNum(value.GetUint64(), name, true);
    if (value.IsObject()) return convertContainer(CliObjectItem(name), value, container);
    if (value.IsArray()) return convertContainer(CliArrayItem(name), value, container);
    return 0;  // negative, fractional or exponent numbers, and null
  } catch (qor_status_t status) {
    return status;
  } catch (...) {
    return QOR_LIB_STATUS(1);
  }
}

qor_status_t convertDocument(CliRootItem& root, const DezozuDevlib::QorBuffer& buffer, std::string* why) {
  const char* text = reinterpret_cast<const char*>(buffer.getBuffer());
  if (text == nullptr) return QOR_LIB_STATUS(35);
  // The text ends at its first zero byte, and never past the buffer. The
  // conversion below recurses once per level, within the parse's depth.
  rapidjson::Document document;
  if (std::string error = osl_json_parse(document, std::string_view(text, strnlen(text, buffer.getLength())));
      !error.empty()) {
    if (why != nullptr) *why = error;
    return QOR_LIB_STATUS(35);
  }
  if (!document.IsObject()) return QOR_LIB_STATUS(35);
  auto settings = document.FindMember("Tarvello");
  if (settings == document.MemberEnd() || !settings->value.IsObject()) return QOR_LIB_STATUS(35);
  // Members go straight into root, so when one fails, those converted before it stay there. A
  // caller must look at the status before using root.
  for (auto& member : settings->value.GetObject()) {
    std::string name(member.name.GetString(), member.name.GetStringLength());
    if (qor_status_t status = convertValue(name, member.value, root); status != 0) return status;
  }
  return 0;
}

}  // namespace

qor_status_t handlers_apply_conf(QordexHandlers::CliCmdHandler& handler, CliRootItem& root,
                                 const DezozuDevlib::QorBuffer& buffer, std::string* why) {
  qor_status_t status = convertDocument(root, buffer, why);
  handler.setStatus(status);
  return status;
}
