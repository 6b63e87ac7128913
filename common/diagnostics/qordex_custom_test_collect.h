// The collection tests of the suites: identify data (1), SMART data (2),
// SMART errors (3), the SMART-trip check (4) and the SMART attribute detail
// (34). Each reads the drive
// through library commands, writes a report into its details and an object
// named by its title under the drive object of its result tree.
#pragma once

#include <string>

#include "common/diagnostics/qordex_custom_tests.h"

namespace QordexCmdlib {
class DezOzuDevIdentify;
class QorDexSmartAttr;
class QorDexSmartAttrThresh;
class QorDexSmartInfo;
class QorDexSmartError;
}  // namespace QordexCmdlib

namespace QordexHandlers {

class CliCmdCustomTests::CliCustomTestIdentify : public CliCmdCustomTests::CliCustomTest {
 public:
  explicit CliCustomTestIdentify(CliCmdCustomTests* owner) : CliCustomTest(owner, 1) {}
  qor_status_t run(const std::string& deviceId, bool interactive) override;
  std::string getTitle() override { return "Identify data"; }
  void getIdentity(std::string& firmware, std::string& model, std::string& serial) const;

 private:
  void printIdentifyData(QordexCmdlib::DezOzuDevIdentify& identify);
  qor_status_t addIdentifyItems(QordexCmdlib::DezOzuDevIdentify& identify, const std::string& deviceId);

  std::string m_firmwareRevision;
  std::string m_modelNumber;
  std::string m_serialNumber;
};

// SMART attributes with thresholds (test 2 on an ATA drive), else the SMART
// information items; for the trip check the drive's trip is the verdict.
class CliCmdCustomTests::CliCustomTestSmartData : public CliCmdCustomTests::CliCustomTest {
 public:
  CliCustomTestSmartData(CliCmdCustomTests* owner, int id) : CliCustomTest(owner, id) { m_continueOnFailure = true; }
  qor_status_t run(const std::string& deviceId, bool interactive) override;

 protected:
  // The attribute and threshold queries (they throw the library's status
  // when they cannot be made); tests put them on drives of their own.
  virtual QordexCmdlib::QorDexSmartAttr* newAttributeQuery(const std::string& deviceId);
  virtual QordexCmdlib::QorDexSmartAttrThresh* newThresholdQuery(const std::string& deviceId);
  bool readsAttributes() const { return m_id == 34 || (m_id == 2 && m_owner->getDeviceType() == OSL_DEV_ATA); }
  // The attribute detail test hands its commands' sense data to the suite.
  bool keepsSenseCode() const { return m_id == 34; }
  bool isTripCheck() const { return m_id == 4; }

 private:
  qor_status_t collectAttributes(const std::string& deviceId);
  qor_status_t collectInfo(const std::string& deviceId);
  void printSmartInfo(QordexCmdlib::QorDexSmartInfo& info, const std::string& deviceId);
  qor_status_t addSmartInfoItems(QordexCmdlib::QorDexSmartInfo& info, const std::string& deviceId);
  void printSmartAttributes(QordexCmdlib::QorDexSmartAttr& attributes, QordexCmdlib::QorDexSmartAttrThresh& thresholds,
                            const std::string& deviceId);
  qor_status_t addSmartAttributeItems(QordexCmdlib::QorDexSmartAttr& attributes,
                                      QordexCmdlib::QorDexSmartAttrThresh& thresholds, const std::string& deviceId);

  qor_status_t m_tripStatus = 0;
};

class CliCmdCustomTests::CliCustomTestSmartInfo : public CliCmdCustomTests::CliCustomTestSmartData {
 public:
  explicit CliCustomTestSmartInfo(CliCmdCustomTests* owner) : CliCustomTestSmartData(owner, 2) {}
  std::string getTitle() override { return readsAttributes() ? "SMART attributes" : "SMART Information"; }
};

class CliCmdCustomTests::CliCustomTestSmartTripCheck : public CliCmdCustomTests::CliCustomTestSmartData {
 public:
  explicit CliCustomTestSmartTripCheck(CliCmdCustomTests* owner) : CliCustomTestSmartData(owner, 4) {}
  std::string getTitle() override { return "SMART-trip Information"; }
};

// The SMART attribute detail test of the on-site NTF suite: the attributes
// with their thresholds on any drive; one without attributes fails it.
class CliCmdCustomTests::CliCustomTestSmartAttr : public CliCmdCustomTests::CliCustomTestSmartData {
 public:
  explicit CliCustomTestSmartAttr(CliCmdCustomTests* owner) : CliCustomTestSmartData(owner, 34) {}
  std::string getTitle() override { return "Smart Attribute Detail"; }
};

class CliCmdCustomTests::CliCustomTestSmartErr : public CliCmdCustomTests::CliCustomTest {
 public:
  explicit CliCustomTestSmartErr(CliCmdCustomTests* owner) : CliCustomTest(owner, 3) {}
  qor_status_t run(const std::string& deviceId, bool interactive) override;
  std::string getTitle() override { return "SMART errors"; }
  static const char* deviceStateText(unsigned state);

 private:
  void printSmartErrors(QordexCmdlib::QorDexSmartError& errors, const std::string& deviceId);
  void printAtaErrorLog(QordexCmdlib::QorDexSmartError& errors, const std::string& deviceId);
  void printScsiDefectList(QordexCmdlib::QorDexSmartError& errors, const std::string& deviceId);
  // The items of the smart errors command, every entry, under the title.
  qor_status_t addSmartErrorItems(QordexCmdlib::QorDexSmartError& errors, const std::string& deviceId);
};

}  // namespace QordexHandlers
