// SCSI mode pages: the list of a drive's pages, one page as named
// parameters, the block descriptor, and changing parameters by mnemonic
// ("WCE=1,RCD=0") or by byte offset and bit mask. Only SAS drives have mode
// pages; every device call on a SATA drive answers 83.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "cmdlib/cmdlib_gencmd.h"
#include "cmdlib/cmdlib_results.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace QordexCmdlib {

using DezozuDevlib::_QorDirEntry;
using DezozuDevlib::_QorModeItem;
using DezozuDevlib::_QorModeSetInputType;

class QorDexModeDir : public QorDexCmd, public QorDexResults<_QorDirEntry> {
 public:
  QorDexModeDir(std::string deviceId, unsigned int timeout);
  qor_status_t execute() override;
  ItemIterator entryBegin() { return itemBegin(); }
  ItemIterator entryEnd() { return itemEnd(); }
  uint32_t entryCount() const { return uint32_t(itemCount()); }
};

// One page of the drive. After a read the holder has four raw buffers, each
// the 8-byte mode parameter header and the page: current, default, saved
// and changeable values.
class QorDexModeParams : public QorDexCmd, public QorDexResults<_QorModeItem> {
 public:
  enum RawBuffer : unsigned { CURRENT = 0, DEFAULTS = 1, SAVED = 2, CHANGEABLE = 3 };
  static constexpr unsigned kModeHeaderLength = 8;

  QorDexModeParams(std::string deviceId, uint8_t page, uint8_t subPage, unsigned int timeout);
  uint8_t getPageId() const { return m_page; }
  uint8_t getSubPageId() const { return m_subPage; }
  // "Unknown" before a read.
  std::string getModePageName() const;
  // The largest value of the page's parameter key after a read (its item's
  // mask, all ones over the field's width); false when the page has no such
  // parameter, or it cannot be changed.
  bool getParamMaximum(const std::string& key, uint64_t& maximum) const;

 protected:
  uint8_t m_page;
  uint8_t m_subPage;
};

class QorDexModeParamsGet : public QorDexModeParams {
 public:
  QorDexModeParamsGet(std::string deviceId, uint8_t page, uint8_t subPage, bool withHeader, unsigned int timeout);
  qor_status_t execute() override;
  ItemIterator paramBegin() { return itemBegin(); }
  ItemIterator paramEnd() { return itemEnd(); }
  uint32_t paramCount() const { return uint32_t(itemCount()); }

 private:
  bool m_withHeader;
};

// The mode block descriptor as items.
class QorDexModeBlkDesc : public QorDexModeParamsGet {
 public:
  QorDexModeBlkDesc(std::string deviceId, bool withHeader, unsigned int timeout);
  qor_status_t execute() override;

 private:
  bool m_descWithHeader;
};

// Reads a page, changes parameters in memory and writes the page back;
// nothing is written when a change is refused.
class QorDexModeParamsSet : public QorDexModeParams {
 public:
  using ParamMap = std::map<std::string, uint64_t>;

  // Offset form: the field of mask's width (1, 2, 4 or 8 bytes) at offset
  // from the end of the mode header gets value in the bits of mask. A value
  // wider than the mask's field (198), value bits outside the mask (35) and
  // a mask with bits the drive does not let change (182) are refused before
  // anything is sent.
  QorDexModeParamsSet(std::string deviceId, uint8_t page, uint8_t subPage, uint32_t offset, uint64_t mask,
                      uint64_t value, bool skipUnmatched, unsigned int timeout);
  // Map form: mnemonic -> value (an empty map throws 35, context
  // "mode_params").
  QorDexModeParamsSet(std::string deviceId, uint8_t page, uint8_t subPage, const ParamMap& params,
                      bool skipUnmatched, unsigned int timeout);
  // Text form: "KEY=VALUE[,KEY=VALUE...]"; a value is decimal, or
  // hexadecimal with "0x" or a letter A-F. A text that does not parse
  // throws with the reason as context.
  QorDexModeParamsSet(std::string deviceId, uint8_t page, uint8_t subPage, std::string params, bool skipUnmatched,
                      unsigned int timeout);
  qor_status_t execute() override;
  // What the last failure was about (empty when nothing failed). Words of
  // the text are echoed cut (osl_shown_word): a key or value of any length
  // can be typed, and the description goes to logs and the console.
  std::string getInvalidParamName() const { return m_invalidParam; }
  // The key whose value the last failure refused (a value above its item's
  // largest); empty for a failure of another kind.
  std::string getInvalidParamKey() const { return m_invalidKey; }
  // After the offset form refused its mask or its value: that parameter
  // ("mask" or "value") and what it takes at this offset, one text for
  // each whichever check refused it; empty otherwise.
  const std::string& getRefusedField() const { return m_refusedField; }
  const std::string& getRefusedTakes() const { return m_refusedTakes; }
  const ParamMap& getParams() const { return m_params; }

  // The text form's parse, without a drive: the pairs of the whole text
  // (trimmed first) into params; on failure its status, the description
  // the text form throws with in invalidParam and, for a value that is no
  // number, its key in valueKey. An empty text gives no pair and 0.
  static qor_status_t parseParams(std::string text, ParamMap& params, std::string& invalidParam,
                                  std::string& valueKey);

 private:
  qor_status_t setParams();
  qor_status_t updateParamByOffset();

  ParamMap m_params;
  bool m_skipUnmatched;
  std::string m_invalidParam;
  std::string m_refusedField;
  std::string m_refusedTakes;
  std::string m_invalidKey;
  _QorModeSetInputType m_inputType;
  uint32_t m_offset = 0;
  uint64_t m_mask = 0;
  uint64_t m_value = 0;
};

}  // namespace QordexCmdlib

QORDEX_API_END
