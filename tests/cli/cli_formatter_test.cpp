/*
 * Builds small item trees by hand and compares their printed JSON, XML and terse text with the
 * expected output byte for byte. Most tests go through render(), which prints a tree into a
 * captured stream, reads the text back, has it checked by a parser that is independent of the
 * formatters, and returns it for the exact comparison. The last two tests leave that path: one
 * calls the formatters on string streams to see which part of the frame each call writes, the
 * other prints with no destination and reads the log file instead.
 */
#include "cli/cli_formatter.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include "cli/qordex_applog.h"
#include "testutil/applog_restore.h"
#include "testutil/temp_dir.h"
#include "testutil/xml_check.h"

namespace {

// Kept apart from the root tag because the XML formatter writes them in different calls: begin()
// gives the declaration, format() the root element.
const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
const char kRootOpen[] = "<Tarvello xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" enable=\"1\">\n";

// The document as printed to a file; every JSON document must parse and
// every XML document must be well-formed.
std::string render(CliRootItem& root, int format) {
  qortest::CapturedStream file;
  CliFormatterOutput(format).print(root, file.file());
  std::string text = file.text();
  if (format == CLI_OUTPUT_JSON) {
    rapidjson::Document document;
    // RapidJSON does not check the encoding of strings unless told to, so without this flag a raw
    // byte such as 0xE9 would pass as valid JSON.
    document.Parse<rapidjson::kParseValidateEncodingFlag>(text.c_str(), text.size());
    // EXPECT rather than ASSERT: the ASSERT macros return without a value, which does not compile
    // in a function returning a string. Terse output has no checker here, so only the callers'
    // comparisons cover it.
    EXPECT_FALSE(document.HasParseError())
        << rapidjson::GetParseError_En(document.GetParseError()) << " at " << document.GetErrorOffset() << "\n"
        << text;
  } else if (format == CLI_OUTPUT_XML) {
    EXPECT_EQ(qortest::xmlWellFormedError(text), "") << text;
  }
  return text;
}

// The tree of the reference example: a version and one drive.
CliRootItem exampleTree() {
  // Filled from the inside out. The array and the drive are locals that end with this function
  // while the root is printed later, so the returned tree must not depend on them.
  CliRootItem root("Tarvello");
  root.addStr("1.0", "Version");
  CliArrayItem drives("drive");
  CliObjectItem drive("");
  drive.addStr("PHYSICALDRIVE1", "Physical Drive");
  drive.addNum(512, "Block Size (bytes)");
  drive.addBool(true, "SMART enabled");
  drives.addItem(&drive);
  root.addItem(&drives);
  return root;
}

// Shows how one label becomes three keys: "Block Size (bytes)" is block_size_bytes in JSON,
// BLOCK_SIZE_BYTES in XML, and in terse output drive#1__block_size_bytes, with elements counted
// from 1 and levels joined by two underscores.
TEST(CliFormatter, ReferenceExampleInEveryForm) {
  CliRootItem root = exampleTree();
  EXPECT_EQ(render(root, CLI_OUTPUT_JSON),
            "{\n"
            "    \"Tarvello\": {\n"
            "        \"version\": \"1.0\",\n"
            "        \"drive\": [\n"
            "            {\n"
            "                \"physical_drive\": \"PHYSICALDRIVE1\",\n"
            "                \"block_size_bytes\": 512,\n"
            "                \"smart_enabled\": true\n"
            "            }\n"
            "        ]\n"
            "    }\n"
            "}\n");
  // An array has no tag of its own in XML; its key is written around each element, so a second
  // drive would be a second DRIVE element.
  EXPECT_EQ(render(root, CLI_OUTPUT_XML), std::string(kDeclaration) + kRootOpen +
                                              "    <VERSION>1.0</VERSION>\n"
                                              "    <DRIVE>\n"
                                              "        <PHYSICAL_DRIVE>PHYSICALDRIVE1</PHYSICAL_DRIVE>\n"
                                              "        <BLOCK_SIZE_BYTES>512</BLOCK_SIZE_BYTES>\n"
                                              "        <SMART_ENABLED>true</SMART_ENABLED>\n"
                                              "    </DRIVE>\n"
                                              "</Tarvello>\n");
  EXPECT_EQ(render(root, CLI_OUTPUT_TERSE),
            "version=1.0;drive#1__physical_drive=PHYSICALDRIVE1;drive#1__block_size_bytes=512;"
            "drive#1__smart_enabled=true;\n");
  // XML writing lends the array's key to its elements only while it writes.
  auto* drives = static_cast<CliContainerItem*>(root.findChild("drive"));
  EXPECT_EQ(drives->childAt(0)->getKey(), "");
}

TEST(CliFormatter, RootAlone) {
  CliRootItem root("Tarvello");
  EXPECT_EQ(render(root, CLI_OUTPUT_JSON), "{\n    \"Tarvello\": {\n    }\n}\n");
  EXPECT_EQ(render(root, CLI_OUTPUT_XML), std::string(kDeclaration) + kRootOpen + "</Tarvello>\n");
  EXPECT_EQ(render(root, CLI_OUTPUT_TERSE), "\n");
}

TEST(CliFormatter, ArrayOfNumbersAndHexNumbers) {
  CliRootItem root("Tarvello");
  CliArrayItem temps("Temps");
  temps.addNum(30, "");
  // The label of an array element appears in none of the forms, and the hex number is written in
  // decimal: 0xFF comes out as 255.
  temps.addHex8(0xFF, "ignored");
  root.addItem(&temps);
  EXPECT_EQ(render(root, CLI_OUTPUT_JSON),
            "{\n    \"Tarvello\": {\n        \"temps\": [\n            30,\n            255\n        ]\n    }\n}\n");
  EXPECT_EQ(render(root, CLI_OUTPUT_XML),
            std::string(kDeclaration) + kRootOpen + "    <TEMPS>30</TEMPS>\n    <TEMPS>255</TEMPS>\n</Tarvello>\n");
  EXPECT_EQ(render(root, CLI_OUTPUT_TERSE), "temps#1=30;temps#2=255;\n");
}

// An unnamed array or object inside an object: XML writes only the
// contents; JSON gives the member the empty name so the document stays valid.
TEST(CliFormatter, UnnamedContainersInsideAnObject) {
  CliRootItem root("Tarvello");
  CliObjectItem drive("Drive");
  CliArrayItem values("");
  values.addNum(1, "");
  values.addNum(2, "");
  CliObjectItem element("");
  element.addStr("x", "Name");
  values.addItem(&element);
  drive.addItem(&values);
  root.addItem(&drive);
  // With no key to make a tag from, 1 and 2 are bare text and run together as "12". The document
  // is still well-formed, since XML allows text beside elements.
  EXPECT_EQ(render(root, CLI_OUTPUT_XML), std::string(kDeclaration) + kRootOpen +
                                              "    <DRIVE>\n"
                                              "12\n"
                                              "            <NAME>x</NAME>\n"
                                              "\n"
                                              "    </DRIVE>\n"
                                              "</Tarvello>\n");
  EXPECT_EQ(render(root, CLI_OUTPUT_JSON),
            "{\n"
            "    \"Tarvello\": {\n"
            "        \"drive\": {\n"
            "            \"\": [\n"
            "                1,\n"
            "                2,\n"
            "                {\n"
            "                    \"name\": \"x\"\n"
            "                }\n"
            "            ]\n"
            "        }\n"
            "    }\n"
            "}\n");
  // The unnamed array adds no level of its own: its elements are numbered on the enclosing key, so
  // the third one's name is drive#3__name.
  EXPECT_EQ(render(root, CLI_OUTPUT_TERSE), "drive#1=1;drive#2=2;drive#3__name=x;\n");
}

// Values that carry the formats' special characters are escaped; the output
// is a valid document that gives back the stored value.
TEST(CliFormatter, SpecialCharactersAreEscaped) {
  struct Case {
    const char* value;
    const char* json;  // as written between the quotes
    const char* xml;
  };
  // The split literals are needed: a hex escape takes in every hex digit that follows, so \x07
  // directly before "esc" would swallow the e. XML 1.0 has no way to write most control
  // characters, hence the question marks, while tab, line feed and carriage return stay.
  const Case kCases[] = {
      {"plain text 1.0", "plain text 1.0", "plain text 1.0"},
      {"say \"hi\"", "say \\\"hi\\\"", "say &quot;hi&quot;"},
      {"C:\\dir", "C:\\\\dir", "C:\\dir"},
      {"a<b>&c", "a<b>&c", "a&lt;b&gt;&amp;c"},
      {"it's", "it's", "it&apos;s"},
      {"tab\tline\nend\r", "tab\\tline\\nend\\r", "tab\tline\nend\r"},
      {"bell\x07" "esc\x1b", "bell\\u0007esc\\u001b", "bell?esc?"},
      {"</MODEL><X>", "</MODEL><X>", "&lt;/MODEL&gt;&lt;X&gt;"},
      {"\xC2\xB0" "C", "\xC2\xB0" "C", "\xC2\xB0" "C"},
  };
  for (const auto& c : kCases) {
    CliRootItem root("Tarvello");
    root.addStr(c.value, "Model");
    std::string json = render(root, CLI_OUTPUT_JSON);
    EXPECT_EQ(json, std::string("{\n    \"Tarvello\": {\n        \"model\": \"") + c.json + "\"\n    }\n}\n");
    rapidjson::Document document;
    document.Parse(json.c_str());
    // ASSERT, because the member lookup below needs an object. Only JSON is read back to the
    // stored value; XML has already lost the control characters.
    ASSERT_FALSE(document.HasParseError()) << c.value;
    EXPECT_EQ(std::string(document["Tarvello"]["model"].GetString()), c.value);

    EXPECT_EQ(render(root, CLI_OUTPUT_XML),
              std::string(kDeclaration) + kRootOpen + "    <MODEL>" + c.xml + "</MODEL>\n</Tarvello>\n");
  }
  // A NUL inside a stored value.
  CliRootItem root("Tarvello");
  // The explicit length keeps the bytes after the NUL; built from the literal alone, the string
  // would end at "a".
  root.addStr(std::string("a\0b", 3), "Serial");
  EXPECT_NE(render(root, CLI_OUTPUT_JSON).find("\"a\\u0000b\""), std::string::npos);
  EXPECT_NE(render(root, CLI_OUTPUT_XML).find("<SERIAL>a?b</SERIAL>"), std::string::npos);
}

TEST(CliFormatter, BytesThatAreNoUtf8AreEscapedAndDigitKeysBecomeNames) {
  // Drives fill their texts with any bytes. Those that are no UTF-8 are
  // written as the characters of their numbers; well-formed UTF-8 stays.
  struct Case {
    const char* value;
    const char* json;
    const char* xml;
  };
  // A bad sequence is escaped byte by byte, not as a unit: C0 80 gives two characters. There is no
  // comparison with the stored value here, since a reader gets U+00E9 back, not the single byte
  // E9.
  const Case kCases[] = {
      {"\xE9t\xE9", "\\u00e9t\\u00e9", "&#xE9;t&#xE9;"},                        // Latin-1
      {"ok\xFF", "ok\\u00ff", "ok&#xFF;"},                                       // never in UTF-8
      {"cut \xC3", "cut \\u00c3", "cut &#xC3;"},                                 // a sequence cut short
      {"\xC0\x80", "\\u00c0\\u0080", "&#xC0;&#x80;"},                           // overlong NUL
      {"\xED\xA0\x80", "\\u00ed\\u00a0\\u0080", "&#xED;&#xA0;&#x80;"},         // a surrogate
      {"\xF4\x90\x80\x80", "\\u00f4\\u0090\\u0080\\u0080", "&#xF4;&#x90;&#x80;&#x80;"},  // past U+10FFFF
      {"\xEF\xBF\xBF", "\xEF\xBF\xBF", "&#xEF;&#xBF;&#xBF;"},                      // U+FFFF: no XML character
      {"\xF0\x9F\x98\x80 \xE2\x82\xAC", "\xF0\x9F\x98\x80 \xE2\x82\xAC", "\xF0\x9F\x98\x80 \xE2\x82\xAC"},
  };
  for (const auto& c : kCases) {
    CliRootItem root("Tarvello");
    root.addStr(c.value, "Model");
    EXPECT_EQ(render(root, CLI_OUTPUT_JSON), std::string("{\n    \"Tarvello\": {\n        \"model\": \"") + c.json + "\"\n    }\n}\n")
        << c.json;
    EXPECT_EQ(render(root, CLI_OUTPUT_XML),
              std::string(kDeclaration) + kRootOpen + "    <MODEL>" + c.xml + "</MODEL>\n</Tarvello>\n")
        << c.xml;
  }
  CliRootItem root("Tarvello");
  // An XML name cannot start with a digit, so an underscore is put in front, in the closing tag as
  // well.
  root.addNum(7, "1st error LBA");
  EXPECT_NE(render(root, CLI_OUTPUT_XML).find("<_1ST_ERROR_LBA>7</_1ST_ERROR_LBA>"), std::string::npos);
}

TEST(CliFormatter, NewlineAfterBreaksTheTerseLine) {
  CliRootItem root("Tarvello");
  CliObjectItem first("Drive");
  first.addStr("0", "Id", true);
  first.addStr("ok", "State");
  root.addItem(&first);
  root.addNum(5, "Count", false, true);
  // The break follows the flagged entry, and the next one repeats its full prefix. The flag on the
  // last entry adds to the newline that ends every terse document, hence two at the end.
  EXPECT_EQ(render(root, CLI_OUTPUT_TERSE), "drive__id=0;\ndrive__state=ok;count=5;\n\n");
}

TEST(CliFormatter, OtherFormatsAreThrownBackToTheHandler) {
  for (int format : {int(CLI_OUTPUT_HEX), int(CLI_OUTPUT_NONE), 0}) {
    try {
      // The constructor itself must throw, so reaching the next line is the failure. The thrown
      // value is the rejected format.
      CliFormatterOutput output(format);
      ADD_FAILURE() << format;
    } catch (_CliOutputFormat thrown) {
      EXPECT_EQ(int(thrown), format);
    }
  }
}

TEST(CliFormatter, FramesFromBeginAndEnd) {
  std::ostringstream out;
  // Each call uses a fresh temporary, so begin() and end() cannot rely on state kept between them.
  // XML's end() and both terse calls write nothing.
  CliFormatterJson().begin(out);
  CliFormatterJson().end(out);
  CliFormatterXml().begin(out);
  CliFormatterXml().end(out);
  CliFormatterTerse().begin(out);
  CliFormatterTerse().end(out);
  EXPECT_EQ(out.str(), std::string("{\n}\n") + kDeclaration);

  CliRootItem root("Tarvello");
  root.addStr("1", "A");
  // The old text shows that format() replaces what the stream holds instead of appending; the XML
  // call below reuses the stream to show it again.
  std::stringstream body("left over");
  CliFormatterJson().format(root, body, false);
  EXPECT_EQ(body.str(), "    \"Tarvello\": {\n        \"a\": \"1\"\n    }\n");
  CliFormatterXml().format(root, body, false);
  EXPECT_EQ(body.str(), std::string(kRootOpen) + "    <A>1</A>\n</Tarvello>\n");
}

TEST(CliFormatter, WithoutDestinationTheDocumentGoesToTheLogFileOnly) {
  // Declared first so that it is destroyed last, after the streams and the folder.
  qortest::AppLogRestore restoreLog;  // the verbose levels below
  qortest::TempDir dir;
  qortest::CapturedStream out, err;
  applog_set_console(out.file(), err.file());
  ASSERT_EQ(applog_init(6, 6, dir.path()), 0u);
  CliRootItem root = exampleTree();
  CliFormatterOutput(CLI_OUTPUT_TERSE).print(root, nullptr);
  // Read before the log is closed, so the document must already be in the file when print()
  // returns. The first entry is taken as the log, and at() throws if the folder is empty.
  std::string logged = qortest::readFile(dir.path() + "/" + dir.entries().at(0));
  applog_close(0);
  // The captured streams are locals, so the log must not go on using them after the test.
  applog_set_console(nullptr, nullptr);
  // Equality also shows that the log holds the bare document, with no record prefix or other line
  // around it.
  EXPECT_EQ(logged, render(root, CLI_OUTPUT_TERSE));
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(err.text(), "");
}

}  // namespace
