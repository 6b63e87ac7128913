// IDENTIFY DEVICE data: field access, World Wide Name, listing and items.
#include "devlib/ata/qorlib_ata_identify.h"
#include "devlib/ata/qorlib_ata_sector.h"

#include <cstdio>

#include "osl/osl_file.h"
#include "osl/qor_status.h"

// Reads the 512-byte IDENTIFY DEVICE record through a table of named fields and turns that table
// into name/value lines. The accessors build a short-lived QorBufRecord over the buffer's present
// bytes, so they need no update after a refill. listing() walks the layout in table order, leaves
// out the rows that are merged or superseded, and adds the combined values. print() and
// fillItems() both take their lines from listing(), so text and items agree in content and order.
#define QOR_STATUS_UNIT "qorlib_buffer_sata"

namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal {

namespace {

// Of each erase-time pair only one line is listed: the extended time when
// the word's bit 15 says it is reported, else the plain time.
struct QorEraseTimeChoice {
  std::string_view selector;
  std::string_view whenClear;
  std::string_view whenSet;
};
// These texts are compared with the layout's row names and used for lookups, so they must match
// the table letter for letter; a whenClear or whenSet text that matched no row would let both
// lines of its pair through.
constexpr QorEraseTimeChoice kEraseTimes[] = {
    {"Extended time reported for normal erase mode", "Time required for normal erase mode",
     "Extended time required for normal erase mode"},
    {"Extended time reported for enhanced erase mode", "Time required for enhanced erase mode",
     "Extended time required for enhanced erase mode"},
};

// The World Wide Name parts, listed only as the two combined values that
// follow the NAA line.
constexpr std::string_view kWwnNaa = "World wide name NAA";
constexpr std::string_view kWwnParts[] = {"World wide name OUI High", "World wide name OUI Low",
                                          "World wide name Unique ID High", "World wide name Unique ID Mid",
                                          "World wide name Unique ID Low"};

bool isWwnPart(std::string_view name) {
  for (std::string_view part : kWwnParts)
    if (name == part) return true;
  return false;
}

// Whether a row of an erase-time pair is the one to list.
bool eraseTimeListed(const QorBufRecord& record, std::string_view name) {
  // With a selector of 0 the plain row returns true and the extended row false; with 1 it is the
  // other way round, so one line of the pair remains.
  for (const QorEraseTimeChoice& choice : kEraseTimes) {
    if (name == choice.whenClear) return record.value(choice.selector) == 0;
    if (name == choice.whenSet) return record.value(choice.selector) != 0;
  }
  return true;
}

}  // namespace

QorAtaIdentifyBuffer::QorAtaIdentifyBuffer()
    : QorFixedRecordBuffer(kQorAtaIdentifyLength, QOR_LITTLE_ENDIAN), layout_(kQorAtaIdentifyLayout) {}

// The source is checked while the base class argument is evaluated, so a refused source throws
// before any member exists. Because the copy has its own names, a suffixed name that works on the
// device's buffer can give code 3 here.
QorAtaIdentifyBuffer::QorAtaIdentifyBuffer(const QorBuffer& source)
    : QorFixedRecordBuffer(qorAtaSectorSource(source, kQorAtaIdentifyLength)), layout_(qorAtaIdentifyCopyLayout()) {}

QorBufRecord QorAtaIdentifyBuffer::record() const {
  return QorBufRecord(getBuffer(), kQorAtaIdentifyLength, QOR_LITTLE_ENDIAN, layout_);
}

QorBufField QorAtaIdentifyBuffer::field(std::string_view name) const { return record().field(name); }

QorBufAtaAsc QorAtaIdentifyBuffer::textField(std::string_view name) const {
  const QorFieldSpec* row = record().find(name);
  // The null test must come first, as isAscii() reads the row.
  if (row == nullptr || !row->isAscii()) throw qor_status_t(QOR_LIB_STATUS(3));
  // The length is narrowed to one byte, so a text row may have at most 255 bytes.
  return QorBufAtaAsc(getBuffer(), row->offset, (unsigned char)row->length, std::string(row->name),
                      QOR_LITTLE_ENDIAN);
}

uint64_t QorAtaIdentifyBuffer::getWwnOui() const {
  QorBufRecord fields = record();
  // Two 12-bit halves: high 123h and low 456h give 123456h.
  return (fields.value("World wide name OUI High") << 12) | fields.value("World wide name OUI Low");
}

uint64_t QorAtaIdentifyBuffer::getWwnUniqueId() const {
  QorBufRecord fields = record();
  uint64_t high = fields.value("World wide name Unique ID High");
  uint64_t mid = fields.value("World wide name Unique ID Mid");
  // The parts are 4, 16 and 16 bits wide: 1h, 2345h and 6789h give 123456789h.
  return (((high << 16) | mid) << 16) | fields.value("World wide name Unique ID Low");
}

std::vector<_QorDataItem> QorAtaIdentifyBuffer::listing() const {
  QorBufRecord fields = record();
  std::vector<_QorDataItem> lines;
  // An upper bound: 231 rows less 5 name parts and 2 erase times, plus 2 combined values, make 226
  // lines.
  lines.reserve(layout_.size());
  for (const QorFieldSpec& row : layout_) {
    if (isWwnPart(row.name)) continue;
    if (!eraseTimeListed(fields, row.name)) continue;
    if (row.isAscii()) {
      lines.emplace_back(std::string(row.name), textField(row.name).value());
    } else {
      QorBufField view = fields.field(row, std::string(row.name));
      lines.emplace_back(std::string(row.name), &view, 0);
    }
    // The combined values hang on this row; a layout without it would list neither.
    if (row.name == kWwnNaa) {
      lines.emplace_back(kWwnOuiName, getWwnOui());
      lines.emplace_back(kWwnUniqueIdName, getWwnUniqueId());
    }
  }
  return lines;
}

void QorAtaIdentifyBuffer::print(void* out) {
  if (out == nullptr) return;
  FILE* file = static_cast<FILE*>(out);
  for (const _QorDataItem& line : listing()) {
    if (line.kind == QOR_ITEM_TEXT)
      osl_file_printf(file, "%-100s: %s\n", line.name.c_str(), line.text.c_str());
    else
      osl_file_printf(file, "%-100s: %llu\n", line.name.c_str(), (unsigned long long)line.value);
  }
}

void QorAtaIdentifyBuffer::fillItems(QorDevGenData<_QorDataItem>& out) const {
  // The list is a temporary that lives until the loop ends, so its lines can be moved out.
  for (_QorDataItem& line : listing()) out.addItem(std::move(line));
}

}  // namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal
