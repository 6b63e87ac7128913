// A drive class for tests of QorGenDev and of code that takes one: every
// slot that QorGenDev leaves pure answers "Feature unsupported" (83), except
// the few a test configures below, and QorGenDev's protected state is open.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "devlib/qorlib_gendev.h"

namespace qortest {

using namespace DezozuDevlib;

// Gives tests a concrete QorGenDev whose answers they set by assigning public fields.
// getDeviceInfo, isFeatureSupported and securityProtocolIn read those fields at the moment of the
// call, so a change made between two calls shows in the second. The other overrides look at no
// field: those that return a status go through unsupported(), and isSupportedDrive is false. The
// using-declarations make members of QorGenDev public here, so a test can prepare or inspect the
// state that the base class's own methods work on.
class GenDevStub : public QorGenDev {
 public:
  // Names no device to QorGenDev, for tests that set the state they need by hand.
  GenDevStub() = default;
  // Opens and classifies deviceId through QorGenDev's constructor.
  explicit GenDevStub(const std::string& deviceId) : QorGenDev(deviceId) {}

  using QorGenDev::busType;
  using QorGenDev::device;
  using QorGenDev::deviceType;
  using QorGenDev::ignoreErrorDepth;
  using QorGenDev::maxTransferLength;
  using QorGenDev::senseBuffer;
  using QorGenDev::transportType;

  // Answers of the configurable slots.
  std::string firmware;                      // slot 1
  // getDeviceInfo hands out at most the first 40 characters; a longer model is cut there without
  // an error.
  std::string model;                         // slot 1
  // Changes only what isFeatureSupported says. securityProtocolIn answers from its own two fields
  // whether this is set or not, so a test can make the two disagree.
  bool securityProtocols = false;            // slot 32, feature 7
  // Copied byte for byte, so a test must include whatever header the code under test expects in
  // front of the list.
  std::vector<unsigned char> protocolList;   // slot 69 data (from byte 0)
  // Zero lets securityProtocolIn deliver protocolList; another value is returned as it is, and no
  // data is delivered.
  qor_status_t securityProtocolInStatus = 0;  // slot 69

  // QorGenDev::loadSmartParser, which is protected.
  static qor_status_t loadNames(QorGenDev* device, std::map<unsigned char, std::string>& names, std::string path) {
    // The path came in by value, so it can be moved on without touching the caller's string.
    return loadSmartParser(device, names, std::move(path));
  }

  // The one source of the refusal: the overrides below that support nothing return this status, so
  // a change of code here changes them all together.
  static qor_status_t unsupported() { return _qor_qorlib_status(83, "gendev_stub", 0); }

  // fw must have room for 8 bytes and mdl for 40. The last two buffers are left as the caller
  // passed them, and the call succeeds even when both strings are empty.
  qor_status_t getDeviceInfo(char* fw, char* mdl, char*, char*) override {
    // string::copy writes no terminating zero and does not pad: a firmware of "A1" sets two bytes
    // and leaves the other six alone. The caller has to clear its buffers first to read them as C
    // strings.
    firmware.copy(fw, 8);
    model.copy(mdl, 40);
    return 0;
  }
  // Like the other refusing slots below, this ignores its arguments and leaves output parameters
  // as the caller set them, so a caller must look at the status before the data. The override
  // keyword makes the build fail if a signature in QorGenDev changes and this one does not follow.
  qor_status_t getIdentifyData(QorDevGenData<_QorDataItem>&) override { return unsupported(); }
  qor_status_t getDevProperty(_QorDevProperty&) override { return unsupported(); }
  qor_status_t getSmartAttributes(QorDevGenData<_QorSmartAttr>&, std::string) override { return unsupported(); }
  qor_status_t getSmartThresholds(QorDevGenData<_QorSmartAttrThreshold>&, std::string) override {
    return unsupported();
  }
  qor_status_t getSmartInfo(QorDevGenData<_QorDataItem>&, bool, bool, bool&) override { return unsupported(); }
  qor_status_t getEventInfo(QorDevGenData<_QorDataItem>&, bool&) override { return unsupported(); }
  qor_status_t getStatsInfo(QorDevGenData<_QorDataItem>&) override { return unsupported(); }
  qor_status_t getTemperatureInfo(QorDevGenData<_QorDataItem>&) override { return unsupported(); }
  qor_status_t getSsdStatsInfo(QorDevGenData<_QorDataItem>&) override { return unsupported(); }
  qor_status_t getSmartErrorLog(QorDevGenData<_QorSmartErrEntry>&) override { return unsupported(); }
  qor_status_t getFwInfo(QorDevGenData<_QorFwInfo>&) override { return unsupported(); }
  qor_status_t downloadFw(const uint8_t*, uint32_t, bool&, bool&, bool, bool, uint8_t) override {
    return unsupported();
  }
  qor_status_t activateFw(bool&, bool&, uint8_t, bool) override { return unsupported(); }
  qor_status_t getSecEraseProperties(_QorSecEraseMode, uint16_t&, uint8_t&, uint8_t&) override {
    return unsupported();
  }
  qor_status_t securityErase(_QorSecEraseMode, std::string) override { return unsupported(); }
  qor_status_t sanitizeExitFailure() override { return unsupported(); }
  qor_status_t getSanitizeStatus(_QorSanitizeDeviceState&, uint16_t&) override { return unsupported(); }
  qor_status_t getCapacity(uint64_t&, uint32_t&, bool) override { return unsupported(); }
  qor_status_t getSectorSize(uint32_t&) override { return unsupported(); }
  qor_status_t formatUnit(uint8_t, uint8_t) override { return unsupported(); }
  qor_status_t fastFormat(uint16_t) override { return unsupported(); }
  qor_status_t setMaxLba(uint64_t) override { return unsupported(); }
  qor_status_t resetMaxLba() override { return unsupported(); }
  // A bool slot cannot return status 83, so it says false instead. With securityProtocols set, the
  // answer is true for that one feature and still false for each other id.
  bool isFeatureSupported(_QorDevFeatureId id) override {
    return id == QOR_FEATURE_SECURITY_PROTOCOLS && securityProtocols;
  }
  // Refuses the security protocols feature too, even while isFeatureSupported reports it as
  // present.
  qor_status_t getFeature(_QorDevFeatureId, bool&, uint32_t&) override { return unsupported(); }
  qor_status_t setFeature(_QorDevFeatureId, uint32_t, uint32_t) override { return unsupported(); }
  qor_status_t readLogDir(QorDevGenData<_QorDirEntry>&, _QorDevLogType, bool) override { return unsupported(); }
  // Adds no buffer to the vector and leaves the log type unset, so the caller has nothing new to
  // release after the refusal.
  qor_status_t readLog(uint8_t, uint16_t, std::vector<QorLogBuffer*>&, _QorDevLogType&, bool, uint16_t, uint32_t,
                       uint32_t) override {
    return unsupported();
  }
  qor_status_t getInternalLogSize(_QorInternalLogMode, uint32_t&) override { return unsupported(); }
  qor_status_t readInternalLog(_QorInternalLogMode, QorLogBuffer&, uint32_t, uint32_t, bool,
                               _QorLogParseTestType) override {
    return unsupported();
  }
  qor_status_t getSelfTestStatus(uint8_t&, _QorSelfTestStatus&) override { return unsupported(); }
  qor_status_t runSelfTest(_QorSelfTestCmd, bool) override { return unsupported(); }
  qor_status_t getSelfTestResult(QorDevGenData<_QorSelfTestResult>&) override { return unsupported(); }
  qor_status_t getSelfTestPollingTime(_QorSelfTestCmd, uint32_t&) override { return unsupported(); }
  qor_status_t readLba(uint64_t, QorBuffer&) override { return unsupported(); }
  qor_status_t writeLba(uint64_t, QorBuffer&) override { return unsupported(); }
  qor_status_t verifyLba(uint64_t, QorBuffer&) override { return unsupported(); }
  qor_status_t flushCache() override { return unsupported(); }
  qor_status_t startUnit(bool) override { return unsupported(); }
  qor_status_t stopUnit(bool) override { return unsupported(); }
  // The ready flag keeps the caller's value; only the status tells that nothing was found out.
  qor_status_t isUnitReady(bool&) override { return unsupported(); }
  qor_status_t getErrLogLbaList(std::vector<uint64_t>&) override { return unsupported(); }
  qor_status_t getIntLogErrLbaList(std::vector<uint64_t>&) override { return unsupported(); }
  qor_status_t getSelfTestErrLbaList(std::vector<uint64_t>&) override { return unsupported(); }
  qor_status_t getWriteErrCount(uint64_t&, bool&) override { return unsupported(); }
  qor_status_t getReadErrCount(uint64_t&, bool&) override { return unsupported(); }
  qor_status_t getVerifyErrCount(uint64_t&, bool&) override { return unsupported(); }
  // Has no field to configure it: sending is refused even when securityProtocolIn is set to
  // succeed.
  qor_status_t securityProtocolOut(uint8_t, QorBuffer&, uint16_t, bool) override { return unsupported(); }
  // The protocol number and the 16-bit argument are ignored, so a request for any protocol gets
  // the same protocolList.
  qor_status_t securityProtocolIn(uint8_t, QorBuffer& data, uint16_t, bool) override {
    // Checked before the copy, so a configured failure leaves the caller's buffer unchanged.
    if (securityProtocolInStatus != 0) return securityProtocolInStatus;
    // Stops at the shorter of list and buffer. A 10-byte list read into a 512-byte buffer sets
    // bytes 0 to 9 and leaves the rest as they were; read into a 4-byte buffer it is cut to 4,
    // still with status 0.
    for (size_t i = 0; i < protocolList.size() && i < data.getLength(); ++i) data.getBuffer()[i] = protocolList[i];
    return 0;
  }
  qor_status_t collectDevDumpData(std::vector<_QorDevDumpData>&, bool) override { return unsupported(); }
  qor_status_t readCslHeader(_QorVendorLogMode, QorLogBuffer&, uint32_t&) override { return unsupported(); }
  qor_status_t readCslData(_QorVendorLogMode, QorLogBuffer&, uint32_t) override { return unsupported(); }
  qor_status_t sendRawCmd(const uint8_t*, uint8_t, _QorDataDirection, QorBuffer&) override { return unsupported(); }
  qor_status_t parseInternalLog(QorLogBuffer&, uint32_t, QorDevGenData<_QorInternalLogDataTuple>&, bool,
                                _QorLogParseTestType) override {
    return unsupported();
  }
  qor_status_t writeUncorrectable(uint64_t, uint16_t) override { return unsupported(); }
  qor_status_t getDefectCounts(QorDevGenData<_QorDataItem>&) override { return unsupported(); }
  // False also for an object made from a deviceId, whatever QorGenDev's constructor found out
  // about the drive.
  bool isSupportedDrive() override { return false; }
  qor_status_t checkSmartStatus(std::string&) override { return unsupported(); }
  qor_status_t getSmartData(uint64_t&, uint64_t&, uint64_t&, uint64_t&, uint64_t&) override { return unsupported(); }
  qor_status_t getCustomerPartNumberAndRev(std::string&, std::string&) override { return unsupported(); }
  qor_status_t getCsvSenseData(std::string&) override { return unsupported(); }
  qor_status_t getExtCompErrList(std::vector<_extCompErr>&) override { return unsupported(); }
  qor_status_t getLogicalPerPhysical(uint8_t&) override { return unsupported(); }
};

}  // namespace qortest
