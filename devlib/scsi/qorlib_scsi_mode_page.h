// Mode pages as views over the page area of a mode buffer.
//
// QorScsiModePage reads the page header (PS, SPF, page code, subpage code,
// page length) of the page its bytes begin with. QorScsiGenericModePage is
// the page without a class of its own: it is shown only as bytes.
// QorScsiTableModePage is the base of the pages the library knows by name:
// it declares the page's parameters as a table and lists and sets them by
// mnemonic. A page's parameters end where the page ends: at the end of the
// bytes viewed, or earlier where the page's own length says so, so a drive
// that returns an older, shorter form of a page never has bytes past it
// read or written as parameters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "devlib/qorlib_buffer.h"
#include "devlib/qorlib_devrecords.h"
#include "devlib/scsi/qorlib_scsi_mode_param.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal {

// The page header in the page_0 format and in the subpage format.
inline constexpr QorModeParamSpec kModePageSaveable = {"Parameters Saveable", "", 0, 7, 7};
inline constexpr QorModeParamSpec kModePageSpf = {"SubPage Format", "", 0, 6, 6};
inline constexpr QorModeParamSpec kModePageCode = {"Page Code", "", 0, 0, 5};
inline constexpr QorModeParamSpec kModeSubPageCode = {"SubPage Code", "", 1, 0, 7};
inline constexpr QorModeParamSpec kModePageLength = {"Page Length", "", 1, 0, 7};
inline constexpr QorModeParamSpec kModeSubPageLength = {"Page Length", "", 2, 0, 15};

class QorScsiModePage : public QorSubBuffer {
 public:
  // length bytes at offset of parent (code 7 when they do not fit).
  QorScsiModePage(QorBuffer* parent, unsigned offset, unsigned length, std::string name = std::string());
  QorScsiModePage(QorBuffer& parent, unsigned offset, unsigned length, std::string name = std::string());
  ~QorScsiModePage() override = default;

  std::string getName() const override { return name_; }
  // The header fields; code 7 when the page is too short to hold them.
  virtual bool isSaveable() const;
  virtual bool isSubPageFormat() const;
  virtual uint64_t getPageCode() const;
  // 0 without SPF.
  virtual uint64_t getSubPageCode() const;
  virtual uint64_t getPageLength() const;
  // The page header's fields (with empty mnemonics, not settable).
  virtual void getModeItems(std::vector<_QorModeItem>& items) const;
  // Nothing to set in a page known only by its header.
  virtual void setModeItems(const std::vector<_QorModeItem>& items);

  void setSaveable(bool saveable);
  void setName(std::string name) { name_ = std::move(name); }
  // The bytes of the first page that lie in the view: the whole view, or
  // less where the page's header says the page ends earlier.
  unsigned pageExtent() const;

 protected:
  uint64_t headerValue(const QorModeParamSpec& row) const;

 private:
  std::string name_;
};

class QorScsiGenericModePage : public QorScsiModePage {
 public:
  QorScsiGenericModePage(QorBuffer* parent, unsigned offset, unsigned length);
  QorScsiGenericModePage(QorBuffer& parent, unsigned offset, unsigned length);

  void getModeItems(std::vector<_QorModeItem>& items) const override;
  void setModeItems(const std::vector<_QorModeItem>& items) override;
};

// What the library knows of one standard page.
struct QorModePageLayout {
  uint8_t pageCode;
  std::string_view bufferName;   // the mode buffer's name (hex dump header)
  std::string_view displayName;  // the page object's name
  QorModeParamTable params;
};

class QorScsiTableModePage : public QorScsiModePage {
 public:
  ~QorScsiTableModePage() override = default;

  // One item per parameter inside the page, in table order.
  void getModeItems(std::vector<_QorModeItem>& items) const override;
  // Each item sets the parameter of its mnemonic (exact match); the rest
  // are skipped.
  void setModeItems(const std::vector<_QorModeItem>& items) override;

  // The parameter of that mnemonic: code 3 for one the page does not
  // declare, code 7 for one past the page's end.
  QorModeParam& param(std::string_view mnemonic) { return params_.param(mnemonic); }

 protected:
  QorScsiTableModePage(QorBuffer* parent, unsigned offset, unsigned length, const QorModePageLayout& layout);

 private:
  QorModeParamList params_;
};

// A standard page: its class is named by its layout.
template <const QorModePageLayout& Layout>
class QorScsiStdModePage : public QorScsiTableModePage {
 public:
  static const QorModePageLayout& pageLayout() { return Layout; }
  QorScsiStdModePage(QorBuffer* parent, unsigned offset, unsigned length)
      : QorScsiTableModePage(parent, offset, length, Layout) {}
  QorScsiStdModePage(QorBuffer& parent, unsigned offset, unsigned length)
      : QorScsiTableModePage(&parent, offset, length, Layout) {}
};

}  // namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal

QORDEX_API_END
