// SMART commands: the attribute and threshold lists, the error log, the
// health check and the five life counters.
#pragma once

#include <cstdint>
#include <string>

#include "cmdlib/cmdlib_gencmd.h"
#include "cmdlib/cmdlib_results.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace QordexCmdlib {

// The attribute list, named by the SMART-parser definitions of parserFile
// (the built-in ones when it is empty).
class QorDexSmartAttr : public QorDexCmd, public QorDexResults<DezozuDevlib::_QorSmartAttr> {
 public:
  enum _attribute_type : uint32_t {
    QOR_ATTR_CURRENT = 0,
    QOR_ATTR_WORST = 1,
    QOR_ATTR_RAW = 2,
  };

  QorDexSmartAttr(std::string deviceId, std::string parserFile, unsigned int timeout);
  ~QorDexSmartAttr() override;
  qor_status_t execute() override;

  bool isAttrAvailable(uint8_t id) const;
  // One value of attribute id (the last entry with the id); value keeps its
  // content when the id is not listed. 35 for a type above 2, code 1 when
  // the list is empty.
  qor_status_t getSmartAttribute(uint8_t id, _attribute_type type, uint64_t& value) const;

 private:
  std::string m_parserFile;
};

class QorDexSmartAttrThresh : public QorDexCmd, public QorDexResults<DezozuDevlib::_QorSmartAttrThreshold> {
 public:
  QorDexSmartAttrThresh(std::string deviceId, std::string parserFile, unsigned int timeout);
  ~QorDexSmartAttrThresh() override;
  qor_status_t execute() override;

  // The threshold of attribute id, as getSmartAttribute reads a value.
  qor_status_t getSmartAttributeThresh(uint8_t id, uint64_t& value) const;

 private:
  std::string m_parserFile;
};

class QorDexSmartError : public QorDexCmd, public QorDexResults<DezozuDevlib::_QorSmartErrEntry> {
 public:
  QorDexSmartError(std::string deviceId, unsigned int timeout);
  ~QorDexSmartError() override;
  qor_status_t execute() override;

  // The raw log pages and the error entries under this command's names.
  BufferIterator bufBegin() { return bufferBegin(); }
  BufferIterator bufEnd() { return bufferEnd(); }
  size_t bufCount() const { return bufferCount(); }
  ItemIterator errBegin() { return itemBegin(); }
  ItemIterator errEnd() { return itemEnd(); }
  size_t errCount() const { return itemCount(); }
  // The device error count of an ATA drive's error log: every error the
  // drive has counted in its life, also those its log no longer holds (the
  // log keeps its latest few). Code 83 when the drive gave none (a SAS
  // drive's defect lists, or no log page read).
  qor_status_t getDeviceErrorCount(uint64_t& count) const;
};

// The drive's SMART health check; its status is the result of execute.
class QorDexSmartStatusCheck : public QorDexCmd {
 public:
  explicit QorDexSmartStatusCheck(std::string deviceId);
  qor_status_t execute() override;
  virtual bool isInfoSupported();

  qor_status_t getSmartCheckStatus() const { return m_status; }
  std::string getSmartCheckStatusValue() const { return m_text; }

 private:
  qor_status_t m_status = 0;
  std::string m_text;
};

// Power-on hours, temperature, age in days, power cycles and load/unload
// cycles, in the order the drive delivers them.
class QorDexSmartData : public QorDexCmd {
 public:
  // The unsigned argument is not used.
  QorDexSmartData(std::string deviceId, unsigned int);
  qor_status_t execute() override;
  virtual bool isInfoSupported();

  void getSmartData(uint64_t& first, uint64_t& second, uint64_t& third, uint64_t& fourth, uint64_t& fifth) const;

 private:
  uint64_t m_counters[5] = {};
};

}  // namespace QordexCmdlib

QORDEX_API_END
