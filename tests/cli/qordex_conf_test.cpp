/*
 * Feeds configuration text to handlers_apply_conf and compares the resulting option tree, written
 * back as JSON, with the expected text. Each test goes through convert(), which copies the text
 * into a buffer, applies it to a fresh root and returns the tree without blanks, or the failure
 * code.
 */
#include "cli/qordex_conf.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

namespace {

// Gives handlers_apply_conf a handler to record its status in; neither override does any work.
class AnyHandler : public QordexHandlers::CliCmdSyncOp {
 public:
  AnyHandler() : CliCmdSyncOp("any:Any", CliOptionMap{}) {}
  qor_status_t execute(bool) override { return 0; }
  qor_status_t print(FILE*) override { return 0; }
};

// The text with its zero byte, as the back end reads a file.
DezozuDevlib::QorBuffer fileBuffer(const std::string& text) {
  DezozuDevlib::QorBuffer buffer;
  // One byte longer than the text: copyData fills the first text.size() bytes and the last stays
  // as resize leaves it.
  buffer.resize(unsigned(text.size() + 1));
  buffer.copyData(reinterpret_cast<const unsigned char*>(text.data()), unsigned(text.size()), 0);
  return buffer;
}

// The converted tree as compact JSON text, or "code N" on failure; the
// handler's status always holds the answer.
std::string convert(const std::string& text) {
  AnyHandler handler;
  CliRootItem root("Tarvello");
  qor_status_t status = handlers_apply_conf(handler, root, fileBuffer(text));
  EXPECT_EQ(handler.getStatus(), status);
  if (status != 0) return "code " + std::to_string(qor_status_code(status));
  std::ostringstream out;
  root.childrenToJson(out, "");
  std::string json = out.str();
  std::string compact;
  // Blanks inside string values are dropped too, so an expected tree can't contain any.
  for (char c : json)
    if (c != ' ' && c != '\n' && c != '\t') compact += c;
  return compact;
}

TEST(ConfigurationFile, Conversion) {
  struct Case {
    const char* text;
    const char* tree;
  };
  // Members valued 1.0, -1, 1e2 or null are left out without failing the rest, while the largest
  // unsigned 64-bit number is kept exactly.
  const Case kCases[] = {
      {R"({"Tarvello": {}})", ""},
      {R"({"Tarvello": {"a": 1, "b": 1.0, "c": -1, "d": 1e2, "e": null, "f": "x", "g": true}})",
       R"("a":1,"f":"x","g":true)"},
      {R"({"Tarvello": {"drive": [{"devid": "0"}, 5]}})", R"("drive":[{"devid":"0"},5])"},
      {R"({"Other": 1, "Tarvello": {"data": {"n": 18446744073709551615}}})", R"("data":{"n":18446744073709551615})"},
      {R"([{"Tarvello": {}}])", "code 35"},
      {R"({"Tarvello": "x"})", "code 35"},
      {R"({"Other": {}})", "code 35"},
      {R"({"Tarvello": {}} trailing)", "code 35"},
      {R"({"Tarvello": {"a": 1,}})", "code 35"},
  };
  for (const Case& c : kCases) EXPECT_EQ(convert(c.text), c.tree) << c.text;
}

TEST(ConfigurationFile, TextEndsAtTheZeroByte) {
  std::string text = R"({"Tarvello": {"a": "b"}})";
  // Read past this zero, the text would fail with code 35, as the " trailing" case does.
  text += '\0';
  text += "garbage";
  EXPECT_EQ(convert(text), R"("a":"b")");
}

}  // namespace
