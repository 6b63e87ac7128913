// The IDENTIFY DEVICE data of a SATA drive: 512 little-endian bytes and the
// table of their 231 named fields (qorlib_ata_identify_fields.cpp). Fields
// are read by their printed names; the listing and the result items follow
// the table, with one erase-time line of each pair and the World Wide Name
// parts combined into two lines.
//
// The buffer keeps its bytes in place (it is a fixed record), so refilling
// the 512 bytes with a new IDENTIFY DEVICE changes every field at once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "devlib/ata/qorlib_ata_asc.h"
#include "devlib/qorlib_dataitem.h"
#include "devlib/qorlib_fixedrec.h"
#include "devlib/qorlib_layout.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal {

inline constexpr unsigned kQorAtaIdentifyLength = 512;
inline constexpr unsigned kQorAtaIdentifyFieldCount = 231;
// The fields as the device's own buffer names them.
extern const QorFieldSpec kQorAtaIdentifyLayout[kQorAtaIdentifyFieldCount];
// The same fields as a copy names them: four word 83/86 fields lose their
// word suffix.
QorLayout qorAtaIdentifyCopyLayout();

class QorAtaIdentifyBuffer : public QorFixedRecordBuffer {
 public:
  static constexpr char kWwnOuiName[] = "World Wide Name IEEE OUI";
  static constexpr char kWwnUniqueIdName[] = "World Wide Name Unique ID";

  // 512 zero bytes: every number reads 0 and every text empty.
  QorAtaIdentifyBuffer();
  // A copy of source's bytes (for a result holder), with the copy's names.
  // Throws code 6 for an empty source and code 7 below 512 bytes.
  explicit QorAtaIdentifyBuffer(const QorBuffer& source);
  ~QorAtaIdentifyBuffer() override = default;

  QorLayout layout() const { return layout_; }
  // The field of that name; code 3 for an unknown name or a text field.
  QorBufField field(std::string_view name) const;
  uint64_t value(std::string_view name) const { return field(name).value(); }
  // A text field, read with its character pairs swapped back.
  QorBufAtaAsc textField(std::string_view name) const;
  std::string text(std::string_view name) const { return textField(name).value(); }

  // The 24-bit IEEE OUI of the World Wide Name (words 108-109).
  uint64_t getWwnOui() const;
  // The 36-bit unique id of the World Wide Name (words 109-111).
  uint64_t getWwnUniqueId() const;

  // The listing: one "name: value" line per listed entry (226 lines).
  void print(void* out) override;
  // Appends one item per listing line, in listing order.
  void fillItems(QorDevGenData<_QorDataItem>& out) const;

 private:
  QorBufRecord record() const;
  std::vector<_QorDataItem> listing() const;

  QorLayout layout_;
};

}  // namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal

QORDEX_API_END
