// A scripted drive for tests of command objects: the feature, cache and
// information slots answer what the test sets and note each call, so a test
// sees what a command asks of its device and what it does with the answers.
// A command is put on it with OnScriptedDev, which swaps the drive the
// command opened for a ScriptedDev.
//
//   OnScriptedDev<QorDexEventInfo> cmd("PHYSICALDRIVE0", true, 0u);
//   ScriptedDev& dev = cmd.useScriptedDevice();
//   dev.rejectEventReset = true;
//   EXPECT_EQ(cmd.execute(), 0u);
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "testutil/gendev_stub.h"

namespace qortest {

class ScriptedDev : public GenDevStub {
 public:
  ScriptedDev() { deviceType = OSL_DEV_SCSI; }

  // Every call of a scripted slot, e.g. "getFeature 3", "setFeature 3=1".
  std::vector<std::string> calls;

  // Features: a listed feature is supported, with its value.
  std::map<_QorDevFeatureId, uint32_t> features;
  qor_status_t getFeatureStatus = 0;
  qor_status_t setFeatureStatus = 0;
  qor_status_t flushStatus = 0;

  // Information slots: each answers status (after filling the holder with
  // items) and leaves its sense data behind.
  qor_status_t status = 0;
  std::vector<_QorDataItem> items;
  std::vector<_QorSmartAttr> attributes;
  std::vector<_QorSmartAttrThreshold> thresholds;
  bool trip = false;              // getSmartInfo's trip answer
  bool rejectEventReset = false;  // getEventInfo reads without the reset
  std::string text;               // checkSmartStatus, getCsvSenseData
  uint64_t counters[5] = {};      // getSmartData, in its order

  // Fixed-format sense data with key, ASC and ASCQ, as after a command.
  void setSense(uint8_t key, uint8_t asc, uint8_t ascq) {
    unsigned char sense[18] = {0x70, 0, key, 0, 0, 0, 0, 10, 0, 0, 0, 0, asc, ascq};
    senseBuffer.copyData(sense, sizeof sense, 0);
  }

  bool isFeatureSupported(_QorDevFeatureId id) override {
    calls.push_back("isFeatureSupported " + std::to_string(id));
    return features.count(id) != 0;
  }
  qor_status_t getFeature(_QorDevFeatureId id, bool& supported, uint32_t& value) override {
    calls.push_back("getFeature " + std::to_string(id));
    if (getFeatureStatus != 0) return getFeatureStatus;
    supported = features.count(id) != 0;
    value = supported ? features[id] : 0;
    return 0;
  }
  qor_status_t setFeature(_QorDevFeatureId id, uint32_t value, uint32_t) override {
    calls.push_back("setFeature " + std::to_string(id) + "=" + std::to_string(value));
    if (setFeatureStatus != 0) return setFeatureStatus;
    features[id] = value;
    return 0;
  }
  qor_status_t flushCache() override {
    calls.push_back("flushCache");
    return flushStatus;
  }

  qor_status_t getIdentifyData(QorDevGenData<_QorDataItem>& out) override { return answer("getIdentifyData", out); }
  qor_status_t getSmartAttributes(QorDevGenData<_QorSmartAttr>& out, std::string parserPath) override {
    calls.push_back("getSmartAttributes " + parserPath);
    out.items = attributes;
    return status;
  }
  qor_status_t getSmartThresholds(QorDevGenData<_QorSmartAttrThreshold>& out, std::string parserPath) override {
    calls.push_back("getSmartThresholds " + parserPath);
    out.items = thresholds;
    return status;
  }
  qor_status_t getSmartInfo(QorDevGenData<_QorDataItem>& out, bool dataOnly, bool statusOnly, bool& tripped) override {
    calls.push_back("getSmartInfo data=" + std::to_string(dataOnly) + " status=" + std::to_string(statusOnly));
    tripped = trip;
    return answer(nullptr, out);
  }
  qor_status_t getEventInfo(QorDevGenData<_QorDataItem>& out, bool& reset) override {
    calls.push_back("getEventInfo reset=" + std::to_string(reset));
    if (reset && rejectEventReset) reset = false;
    return answer(nullptr, out);
  }
  qor_status_t getStatsInfo(QorDevGenData<_QorDataItem>& out) override { return answer("getStatsInfo", out); }
  qor_status_t getSsdStatsInfo(QorDevGenData<_QorDataItem>& out) override { return answer("getSsdStatsInfo", out); }
  qor_status_t getTemperatureInfo(QorDevGenData<_QorDataItem>& out) override {
    return answer("getTemperatureInfo", out);
  }
  qor_status_t getDefectCounts(QorDevGenData<_QorDataItem>& out) override { return answer("getDefectCounts", out); }
  qor_status_t checkSmartStatus(std::string& answerText) override {
    calls.push_back("checkSmartStatus");
    answerText = text;
    return status;
  }
  qor_status_t getSmartData(uint64_t& a, uint64_t& b, uint64_t& c, uint64_t& d, uint64_t& e) override {
    calls.push_back("getSmartData");
    a = counters[0], b = counters[1], c = counters[2], d = counters[3], e = counters[4];
    return status;
  }
  qor_status_t getCsvSenseData(std::string& answerText) override {
    calls.push_back("getCsvSenseData");
    answerText = text;
    return status;
  }

 private:
  qor_status_t answer(const char* call, QorDevGenData<_QorDataItem>& out) {
    if (call != nullptr) calls.push_back(call);
    out.items = items;
    return status;
  }
};

// A command whose drive is swapped for a ScriptedDev after construction.
template <class Cmd>
class OnScriptedDev : public Cmd {
 public:
  template <class... Args>
  explicit OnScriptedDev(Args&&... args) : Cmd(std::forward<Args>(args)...) {}

  ScriptedDev& useScriptedDevice() { return useDevice<ScriptedDev>(); }
  // The same with a drive class of the test's own.
  template <class Dev>
  Dev& useDevice() {
    auto* device = new Dev;
    this->m_device.reset(device);
    return *device;
  }
};

}  // namespace qortest
