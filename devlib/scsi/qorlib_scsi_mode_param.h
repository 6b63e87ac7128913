// Mode parameters: the named fields of a mode page, of the mode parameter
// header and of a block descriptor.
//
// Each layout is a table of rows written the way the standards draw mode
// pages: a byte, and the first and last bit of the big-endian word that
// starts there (bit 0 is its least significant bit; a word spans
// lastBit / 8 + 1 bytes). A QorModeParam is the view of one row over the
// page's bytes; a QorModeParamList holds the views of every row of a table
// that lies inside the bytes it was given, so a page shorter than its table
// never exposes or writes the parameters past its end.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "devlib/qorlib_buffer.h"
#include "devlib/qorlib_devrecords.h"
#include "devlib/qorlib_field.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal {

struct QorModeParamSpec {
  std::string_view name;      // long name
  std::string_view mnemonic;  // the key it is set by; empty for a field that is only shown
  unsigned byte;
  unsigned char firstBit;
  unsigned char lastBit;

  // One past the last byte of the parameter's word.
  constexpr uint64_t end() const { return uint64_t(byte) + lastBit / 8u + 1u; }
};

using QorModeParamTable = std::span<const QorModeParamSpec>;

// Every row named, its bits in order inside a 64-bit word, and every
// mnemonic used once.
constexpr bool qorModeParamsValid(QorModeParamTable table) {
  for (size_t i = 0; i < table.size(); ++i) {
    const QorModeParamSpec& row = table[i];
    if (row.name.empty() || row.firstBit > row.lastBit || row.lastBit > 63) return false;
    for (size_t j = 0; j < i && !row.mnemonic.empty(); ++j)
      if (table[j].mnemonic == row.mnemonic) return false;
  }
  return true;
}

// One named, settable parameter, viewed in somebody else's bytes.
class QorModeParam : public QorBufField {
 public:
  QorModeParam(unsigned char* data, unsigned offset, unsigned char firstBit, unsigned char lastBit, std::string name,
               std::string mnemonic);
  // The row's view over data.
  QorModeParam(unsigned char* data, const QorModeParamSpec& row);
  QorModeParam(const QorModeParam&) = default;
  QorModeParam& operator=(const QorModeParam&) = default;
  ~QorModeParam() override = default;

  virtual std::string getMnemonic() const { return mnemonic_; }
  // All ones over the parameter's width: the largest value it holds.
  uint64_t getMask() const { return mask_; }

 private:
  std::string mnemonic_;
  uint64_t mask_;
};

// The row's parameter over bytes; throws code 7 when it does not lie wholly
// inside them.
QorModeParam qorlib_scsi_mode_param(const QorBuffer& bytes, const QorModeParamSpec& row);

// The parameters of a table over the first extent bytes of data; rows that
// end past extent are left out.
class QorModeParamList {
 public:
  QorModeParamList(unsigned char* data, unsigned extent, QorModeParamTable table);

  const std::vector<QorModeParam>& params() const { return params_; }
  // The parameter of that mnemonic; throws code 3 for a mnemonic the table
  // does not declare and code 7 for one that lies past the bytes.
  QorModeParam& param(std::string_view mnemonic);
  const QorModeParam& param(std::string_view mnemonic) const;
  // One settable item per parameter, in table order.
  void appendItems(std::vector<_QorModeItem>& items) const;
  // One read-only item (mask 0) per parameter, in table order.
  void appendReadOnlyItems(std::vector<_QorModeItem>& items) const;
  // Each item's value goes to the first parameter whose mnemonic equals
  // the item's exactly (masked to its width). Items that name no parameter,
  // or one past the bytes, change nothing.
  void apply(const std::vector<_QorModeItem>& items);

 private:
  QorModeParam* find(std::string_view mnemonic, bool& declared);

  QorModeParamTable table_;
  std::vector<QorModeParam> params_;
};

}  // namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal

QORDEX_API_END
