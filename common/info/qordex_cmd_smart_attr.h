// The "smart attr" command: the SMART attributes of one SATA drive with their
// thresholds. The failure analysis runs it in customer mode ("km"/"kelmora"),
// which records the five attribute values and the two thresholds it reads
// back afterwards.
#pragma once

#include <cstdint>
#include <map>
#include <sstream>
#include <string>

#include "cli/qordex_handlers.h"

namespace QordexCmdlib {
class QorDexSmartAttr;
class QorDexSmartAttrThresh;
}  // namespace QordexCmdlib

namespace QordexHandlers {

class CliCmdSmartAttr : public CliCmdPropRead {
 public:
  explicit CliCmdSmartAttr(CliOptionMap& options);
  // Only ATA drives have SMART attributes: 83 for any other.
  qor_status_t validate() override { return checkDeviceType(OSL_DEV_ATA); }
  qor_status_t execute(bool interactive) override;
  bool isFormatSupported() override { return true; }
  qor_status_t print(FILE* destination) override;
  qor_status_t buildOutput(CliContainerItem& container) override { return m_root.copyChildrenTo(&container); }

  // The value recorded for id by a customer-mode run (raw value of 5, 197
  // and 198, worst value of 23 and 24; its low 32 bits): 35 when none was
  // recorded (value untouched), an id of 256 or more included.
  qor_status_t getAttributeValue(uint32_t id, uint32_t& value) const;
  // The threshold recorded for 23 or 24 in the same way, but 7 for an id of
  // 256 or more.
  qor_status_t getAttributeThreshold(uint32_t id, uint32_t& value) const;

  const CliRootItem& tree() const { return m_root; }

 protected:
  // The queries (throw the library's status when they cannot be made); tests
  // put them on drives of their own.
  virtual QordexCmdlib::QorDexSmartAttr* newAttrQuery(const std::string& deviceId);
  virtual QordexCmdlib::QorDexSmartAttrThresh* newThreshQuery(const std::string& deviceId);

 private:
  qor_status_t runQueries(std::string deviceId);
  qor_status_t recordCustomerValues(QordexCmdlib::QorDexSmartAttr& attributes,
                                    QordexCmdlib::QorDexSmartAttrThresh& thresholds);
  void addHexText(const std::string& deviceId, qor_status_t status, QordexCmdlib::QorDexSmartAttr* attributes);
  qor_status_t addAttrItems(const std::string& deviceId, qor_status_t status,
                            QordexCmdlib::QorDexSmartAttr* attributes, QordexCmdlib::QorDexSmartAttrThresh* thresholds);
  void printPlain(FILE* destination);

  CliRootItem m_root;
  std::string m_parserFile;
  bool m_succeeded = false;
  bool m_customer = false;
  std::stringstream m_hexText;
  std::map<uint32_t, uint64_t> m_values;
  std::map<uint32_t, uint64_t> m_thresholds;
};

}  // namespace QordexHandlers
