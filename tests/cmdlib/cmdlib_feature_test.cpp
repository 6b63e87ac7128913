// The feature table, the feature commands and the cache flush: which
// features and values construction refuses, what the commands ask of the
// drive, and how the throttle temperatures are packed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmdlib/cmdlib_cache.h"
#include "cmdlib/cmdlib_feature.h"
#include "sim/sim_sas_drive.h"
#include "testutil/cmd_dev_stub.h"
#include "testutil/lock_folder.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"

using namespace QordexCmdlib;
using namespace DezozuDevlib;
using qortest::libCode;
using qortest::OnScriptedDev;
using qortest::ScriptedDev;
using qortest::thrownLibCode;
using Calls = std::vector<std::string>;

namespace {

// The commands are built on this path, and it names the same simulated drive that the checks reach
// directly as index 0, so a change made by a command can be read back from the drive itself.
constexpr char kDrive[] = "PHYSICALDRIVE0";

// Members are built in the order declared and destroyed in reverse, so the lock folder is in place
// before the drives exist and outlives them. The simulated SAS drive is new for each test, so a
// cache switched off in one test does not carry over to the next.
class FeatureCommands : public ::testing::Test {
 protected:
  qortest::LockFolder locks;
  QorTest::VirtualDrives drives{QorTest::sasDriveJson()};
};

// A feature command moved onto a scripted drive with the given features;
// the support status is taken again from that drive.
template <class Cmd>
class FeatureOnScriptedDev : public OnScriptedDev<Cmd> {
 public:
  using OnScriptedDev<Cmd>::OnScriptedDev;
  // Support status is settled in initObject, so the features must be on the device before that
  // call; set later, they would leave the status of the earlier drive. The call list is emptied
  // last, so tests see just what execute() asks. The returned reference lets a test change answers
  // between runs.
  ScriptedDev& useScriptedDevice(std::map<_QorDevFeatureId, uint32_t> features) {
    ScriptedDev& dev = OnScriptedDev<Cmd>::useScriptedDevice();
    dev.features = std::move(features);
    this->initObject(this->m_entry);
    dev.calls.clear();
    return dev;
  }
};

// The packing of the throttle temperatures, which construction does.
struct MtPacking : DezOzuDevSetFeatureMt {
  using DezOzuDevSetFeatureMt::checkMtTemperatures;
  using DezOzuDevSetFeatureMt::packMtValue;
};

// The size check comes first because the subtraction is unsigned: for a text shorter than the tail
// it would wrap to a huge position and compare would throw.
bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

TEST(FeatureTable, OrderAndLookups) {
  ASSERT_NE(DezOzuDevFeature::begin(), DezOzuDevFeature::end());
  EXPECT_EQ(DezOzuDevFeature::begin()->first, QOR_FEATURE_WRITE_CACHE);
  EXPECT_EQ(std::distance(DezOzuDevFeature::begin(), DezOzuDevFeature::end()), 13);
  // This id has no entry in the table, which is why building a get or set command with it ends in
  // 83 further down.
  EXPECT_EQ(DezOzuDevFeature::find(QOR_FEATURE_SSD_STATISTICS), DezOzuDevFeature::end());

  // The lower bound has no column here, since it is 0 for each of these rows and is compared with
  // a constant in the loop.
  struct Row {
    _QorDevFeatureId id;
    const char* mnemonic;
    _QorDevFeatureValType type;
    uint32_t max;
    bool settable;
    bool hidden;
  };
  const Row rows[] = {
      {QOR_FEATURE_READ_CACHE, "rcache", QOR_FEATURE_VAL_ON_OFF, 1, true, false},
      {QOR_FEATURE_SMART, "smart", QOR_FEATURE_VAL_ON_OFF, 1, false, false},
      {QOR_FEATURE_POWER_STATE, "pstate", QOR_FEATURE_VAL_NUMBER, 2, true, false},
      {QOR_FEATURE_STATISTICS, "", QOR_FEATURE_VAL_ON_OFF, 1, false, true},
      {QOR_FEATURE_THROTTLE_TEMPS, "", QOR_FEATURE_VAL_NUMBER, 0xFFFFFFFF, true, true},
      {QOR_FEATURE_MT2, "mt2", QOR_FEATURE_VAL_NUMBER, 65535, true, true},
  };
  for (const Row& row : rows) {
    auto entry = DezOzuDevFeature::find(row.id);
    // Must be an assertion that stops the test: the checks below dereference the entry, which is
    // undefined for end().
    ASSERT_NE(entry, DezOzuDevFeature::end()) << row.id;
    EXPECT_EQ(entry->second.mnemonic, row.mnemonic) << row.id;
    EXPECT_EQ(entry->second.type, row.type) << row.id;
    EXPECT_EQ(entry->second.minValue, 0u) << row.id;
    EXPECT_EQ(entry->second.maxValue, row.max) << row.id;
    EXPECT_EQ(entry->second.settable, row.settable) << row.id;
    EXPECT_EQ(entry->second.hidden, row.hidden) << row.id;
  }
}

TEST_F(FeatureCommands, ConstructionRefusals) {
  // The builders are plain function pointers, so their lambdas cannot capture; they can still name
  // kDrive because it is a constant with static storage. A code of -1 stands for a construction
  // that threw nothing.
  struct Case {
    const char* name;
    void (*build)();
    int code;
    const char* context;  // nullptr: construction succeeds
  };
  // An id missing from the table gives 83, a value above the maximum 35, a feature that cannot be
  // set 118, and enabling or disabling a numeric feature 85. The maximum itself is accepted: power
  // state allows 0 to 2, so 2 passes and 3 is refused. Setting SMART to 0 is within its range and
  // still gives 118, so settability is judged apart from the value.
  const Case cases[] = {
      {"get 28", [] { DezOzuDevGetFeature(kDrive, QOR_FEATURE_SSD_STATISTICS, 0); }, 83, " (feature)"},
      {"set 28", [] { DezOzuDevSetFeature(kDrive, QOR_FEATURE_SSD_STATISTICS, 1, 0); }, 83, " (feature)"},
      {"pstate 2", [] { DezOzuDevSetFeature(kDrive, QOR_FEATURE_POWER_STATE, 2, 0); }, -1, nullptr},
      {"pstate 3", [] { DezOzuDevSetFeature(kDrive, QOR_FEATURE_POWER_STATE, 3, 0); }, 35, " (value)"},
      {"wcache 2", [] { DezOzuDevSetFeature(kDrive, QOR_FEATURE_WRITE_CACHE, 2, 0); }, 35, " (value)"},
      {"set smart", [] { DezOzuDevSetFeature(kDrive, QOR_FEATURE_SMART, 0, 0); }, 118, " (feature)"},
      {"enable smart", [] { DezOzuDevEnableFeature(kDrive, QOR_FEATURE_SMART, 0); }, 118, " (feature)"},
      {"enable sec", [] { DezOzuDevEnableFeature(kDrive, QOR_FEATURE_SECURITY, 0); }, 118, " (feature)"},
      {"disable sec", [] { DezOzuDevDisableFeature(kDrive, QOR_FEATURE_SECURITY, 0); }, 118, " (feature)"},
      {"enable pstate", [] { DezOzuDevEnableFeature(kDrive, QOR_FEATURE_POWER_STATE, 0); }, 85, " (feature)"},
      {"disable mt1", [] { DezOzuDevDisableFeature(kDrive, QOR_FEATURE_MT1, 0); }, 85, " (feature)"},
      {"enable wcache", [] { DezOzuDevEnableFeature(kDrive, QOR_FEATURE_WRITE_CACHE, 0); }, -1, nullptr},
      {"disable ssc", [] { DezOzuDevDisableFeature(kDrive, QOR_FEATURE_SSC, 0); }, -1, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(thrownLibCode(c.build), c.code) << c.name;
    // After a successful construction the last error text would belong to some earlier failure, so
    // it is not looked at.
    if (c.context == nullptr) continue;
    std::string text = QorDexGenCmd::getLastError();
    // Searching backwards from position 0 can match at the very start alone, which makes this a
    // prefix test. The colon is part of the prefix, so code 83 cannot be satisfied by a longer
    // number such as 835.
    EXPECT_EQ(text.rfind("QORERR" + std::to_string(c.code) + ": ", 0), 0u) << c.name << ": " << text;
    EXPECT_TRUE(endsWith(text, c.context)) << c.name << ": " << text;
  }
  EXPECT_EQ(drives.host().openHandles(), 0u);  // refused commands close their drive
}

TEST_F(FeatureCommands, GetAsksOnlyWhenSupported) {
  // The SAS drive reads SMART from its mode page: on.
  DezOzuDevGetFeature onSas(kDrive, QOR_FEATURE_SMART, 0);
  EXPECT_TRUE(onSas.getSupportStatus());
  EXPECT_EQ(onSas.execute(), 0u);
  EXPECT_EQ(onSas.getFeatureValue(), 1u);
  EXPECT_EQ(onSas.getFeatureId(), 3u);
  EXPECT_EQ(onSas.getFeatureName(), "SMART");
  EXPECT_EQ(onSas.getFeatureType(), QOR_FEATURE_VAL_ON_OFF);

  // With no features on the drive, execute() still succeeds but sends nothing. A result of 0
  // therefore does not prove that a value was read; getSupportStatus() tells the two apart.
  FeatureOnScriptedDev<DezOzuDevGetFeature> without(kDrive, QOR_FEATURE_SMART, 0);
  ScriptedDev& none = without.useScriptedDevice({});
  EXPECT_EQ(without.execute(), 0u);
  EXPECT_TRUE(none.calls.empty());

  FeatureOnScriptedDev<DezOzuDevGetFeature> with(kDrive, QOR_FEATURE_POWER_STATE, 0);
  // The value 3 is above the maximum of 2 that a set accepts, yet the get reports it unchanged:
  // the table's range is not applied to what the drive answers.
  ScriptedDev& dev = with.useScriptedDevice({{QOR_FEATURE_POWER_STATE, 3}});
  EXPECT_TRUE(with.getSupportStatus());
  EXPECT_EQ(with.execute(), 0u);
  EXPECT_EQ(with.getFeatureValue(), 3u);
  dev.getFeatureStatus = _qor_qorlib_status(109, "test", 1);
  // The drive's value changes along with the failure, so a command that wrongly took the new value
  // would show 5 instead of 3.
  dev.features[QOR_FEATURE_POWER_STATE] = 5;
  EXPECT_EQ(libCode(with.execute()), 109);
  EXPECT_EQ(with.getFeatureValue(), 3u);  // a failed read keeps the last state
  EXPECT_EQ(dev.calls, (Calls{"getFeature 9", "getFeature 9"}));
}

// On a simulated SAS drive the write cache goes off and on again through
// its Caching page, and each get sees the drive's new state.
TEST_F(FeatureCommands, WriteCacheOnSasDrive) {
  // Reads the write cache enable bit, byte 2 bit 2 of the Caching page, from the simulated drive
  // at each call. It bypasses the commands, so their own reports are checked against the drive's
  // state.
  auto wce = [this] { return QordexSim::simSas(drives.drive(0)).modePages().currentBit(0x08, 2, 2); };
  DezOzuDevDisableFeature disable(kDrive, QOR_FEATURE_WRITE_CACHE, 0);
  ASSERT_TRUE(disable.getSupportStatus());
  ASSERT_EQ(disable.execute(), 0u);
  EXPECT_EQ(disable.getFeatureValue(), 0u);
  EXPECT_FALSE(wce());
  DezOzuDevGetFeature off(kDrive, QOR_FEATURE_WRITE_CACHE, 0);
  ASSERT_EQ(off.execute(), 0u);
  EXPECT_EQ(off.getFeatureValue(), 0u);

  ASSERT_EQ(DezOzuDevEnableFeature(kDrive, QOR_FEATURE_WRITE_CACHE, 0).execute(), 0u);
  EXPECT_TRUE(wce());
  DezOzuDevGetFeature on(kDrive, QOR_FEATURE_WRITE_CACHE, 0);
  ASSERT_EQ(on.execute(), 0u);
  EXPECT_EQ(on.getFeatureValue(), 1u);
}

TEST_F(FeatureCommands, SetWritesThenRereadsQuietly) {
  FeatureOnScriptedDev<DezOzuDevEnableFeature> enable(kDrive, QOR_FEATURE_READ_CACHE, 0);
  // The cache starts off, so the 1 expected below can only follow from the write.
  ScriptedDev& dev = enable.useScriptedDevice({{QOR_FEATURE_READ_CACHE, 0}});
  EXPECT_EQ(enable.execute(), 0u);
  EXPECT_EQ(dev.calls, (Calls{"setFeature 2=1", "getFeature 2"}));
  EXPECT_EQ(enable.getFeatureValue(), 1u);
  // Errors are muted around the re-read, and the depth must return to 0 or later failures on this
  // device would stay muted. The same check below covers a re-read that fails.
  EXPECT_EQ(dev.ignoreErrorDepth, 0u);

  // The re-read may fail: the value was taken.
  FeatureOnScriptedDev<DezOzuDevSetFeature> set(kDrive, QOR_FEATURE_POWER_STATE, 2, 0);
  ScriptedDev& quiet = set.useScriptedDevice({{QOR_FEATURE_POWER_STATE, 0}});
  quiet.getFeatureStatus = _qor_qorlib_status(109, "test", 1);
  EXPECT_EQ(set.execute(), 0u);
  EXPECT_EQ(quiet.features[QOR_FEATURE_POWER_STATE], 2u);
  EXPECT_EQ(quiet.ignoreErrorDepth, 0u);

  // A refused write is the result, and nothing is re-read.
  FeatureOnScriptedDev<DezOzuDevDisableFeature> disable(kDrive, QOR_FEATURE_WRITE_CACHE, 0);
  ScriptedDev& refusing = disable.useScriptedDevice({{QOR_FEATURE_WRITE_CACHE, 1}});
  refusing.setFeatureStatus = _qor_qorlib_status(118, "test", 1);
  EXPECT_EQ(libCode(disable.execute()), 118);
  EXPECT_EQ(refusing.calls, (Calls{"setFeature 1=0"}));
}

TEST(ThrottleTemperatures, Packing) {
  // Temperatures are given in Celsius and packed in kelvin, MT1 in the upper 16 bits and MT2 in
  // the lower 16.
  struct Case {
    uint32_t current;
    int mt1;
    int mt2;
    bool setMt1;
    bool setMt2;
    uint32_t packed;
  };
  // 60 + 273 = 333 = 0x014D replaces the upper half, while the lower 0x0456 stays. The last row
  // takes both ends of the range: -273 becomes 0 and 65262 becomes 65535, which fills the lower
  // half without spilling into the upper.
  const Case cases[] = {
      {0x01230456, 60, 0, true, false, 0x014D0456},  // MT1 = 333 K, MT2 kept
      {0x01230456, 0, 63, false, true, 0x01230150},  // MT2 = 336 K, MT1 kept
      {0x01230456, -273, 65262, true, true, 0x0000FFFF},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MtPacking::checkMtTemperatures(c.mt1, c.mt2, c.setMt1, c.setMt2), 0u) << c.mt1 << "/" << c.mt2;
    EXPECT_EQ(MtPacking::packMtValue(c.current, c.mt1, c.mt2, c.setMt1, c.setMt2), c.packed) << c.mt1 << "/" << c.mt2;
  }

  struct Refused {
    int mt1;
    int mt2;
    bool setMt1;
    bool setMt2;
  };
  // The lower limit applies to both temperatures, selected or not, while the upper limit applies
  // just to a selected one: 65263 + 273 = 65536 needs a 17th bit.
  const Refused refused[] = {
      {60, 60, false, false},    // nothing selected
      {-274, 60, true, true},    // below absolute zero
      {60, -274, true, false},   // even when not selected
      {65263, 60, true, false},  // 65536 K does not fit the field
      {60, 65263, true, true},
  };
  for (const Refused& r : refused)
    EXPECT_EQ(libCode(MtPacking::checkMtTemperatures(r.mt1, r.mt2, r.setMt1, r.setMt2)), 25) << r.mt1 << "/" << r.mt2;
  // Beyond the field, but not selected: the drive's value is kept.
  EXPECT_EQ(MtPacking::checkMtTemperatures(60, 70000, true, false), 0u);
}

TEST_F(FeatureCommands, ThrottleTemperatureCommands) {
  // Without throttle temperatures the set command throws a bare 83.
  EXPECT_EQ(thrownLibCode([] { DezOzuDevGetFeature(kDrive, QOR_FEATURE_SSD_STATISTICS, 0); }), 83);
  std::string before = QorDexGenCmd::getLastError();
  EXPECT_EQ(thrownLibCode([] { DezOzuDevSetFeatureMt(kDrive, 60, 0, true, false, 0); }), 83);
  EXPECT_EQ(QorDexGenCmd::getLastError(), before);

  FeatureOnScriptedDev<DezOzuDevGetFeatureMt> get(kDrive, 0);
  // One read delivers both temperatures: the upper half 0x014D is 333 K, or 60 degrees, and the
  // lower half 0x0150 is 336 K, or 63.
  ScriptedDev& dev = get.useScriptedDevice({{QOR_FEATURE_THROTTLE_TEMPS, 0x014D0150}});
  ASSERT_EQ(get.execute(), 0u);
  EXPECT_EQ(dev.calls, (Calls{"getFeature 30"}));
  EXPECT_EQ(get.getMt1ValueInCelsius(), 60);
  EXPECT_EQ(get.getMt2ValueInCelsius(), 63);
}

TEST_F(FeatureCommands, FlushEnablesCacheOnRequest) {
  struct Case {
    const char* name;
    bool enableFirst;
    bool supported;
    uint32_t enabled;
    int code;
    Calls calls;
  };
  // The cache state is read first in each case. The cache is switched on just when it is off and
  // the caller asked for it, and that must precede the flush. A drive without a write cache ends
  // the command at the read, with no flush sent.
  const Case cases[] = {
      {"off, enable first", true, true, 0, 0, {"getFeature 1", "setFeature 1=1", "flushCache"}},
      {"off", false, true, 0, 0, {"getFeature 1", "flushCache"}},
      {"on, enable first", true, true, 1, 0, {"getFeature 1", "flushCache"}},
      {"no write cache", true, false, 0, 83, {"getFeature 1"}},
  };
  for (const Case& c : cases) {
    OnScriptedDev<DezOzuDevFlushCache> flush(kDrive, 0u, c.enableFirst, 0u);
    ScriptedDev& dev = flush.useScriptedDevice();
    // The feature can be added after the device is in place because the flush asks for it during
    // execute(). Leaving it out of the map is what makes the drive lack a write cache.
    if (c.supported) dev.features[QOR_FEATURE_WRITE_CACHE] = c.enabled;
    EXPECT_EQ(libCode(flush.execute()), c.code) << c.name;
    EXPECT_EQ(dev.calls, c.calls) << c.name;
  }

  OnScriptedDev<DezOzuDevFlushCache> failing(kDrive, 0u, false, 0u);
  ScriptedDev& dev = failing.useScriptedDevice();
  dev.features[QOR_FEATURE_WRITE_CACHE] = 1;
  // The state read still succeeds here, so the 109 comes from the flush itself and is passed on as
  // the result.
  dev.flushStatus = _qor_qorlib_status(109, "test", 1);
  EXPECT_EQ(libCode(failing.execute()), 109);

  // On the SAS drive, whose write cache is on, the flush reaches the drive.
  DezOzuDevFlushCache onSas(kDrive, 0, true, 0);
  EXPECT_EQ(onSas.execute(), 0u);
  EXPECT_EQ(drives.commands(0).back().opcode(), 0x91);  // SYNCHRONIZE CACHE(16)
}

// The commands against a simulated SATA drive: the write cache read, turned
// off and read back through a new command; a feature the drive lacks.
TEST(FeatureCommandsOnSata, GetAndSetWriteCache) {
  qortest::LockFolder locks;
  QorTest::VirtualDrives drives{QorTest::sataDriveJson()};
  {
    // Each command lives in its own block and is gone before the next is built, so the value seen
    // afterwards comes from the drive and not from a command's stored state.
    DezOzuDevGetFeature before(kDrive, QOR_FEATURE_WRITE_CACHE, 0);
    EXPECT_EQ(before.execute(), 0u);
    EXPECT_TRUE(before.getSupportStatus());
    EXPECT_EQ(before.getFeatureValue(), 1u);
  }
  {
    DezOzuDevDisableFeature disable(kDrive, QOR_FEATURE_WRITE_CACHE, 0);
    EXPECT_EQ(disable.execute(), 0u);
    EXPECT_EQ(disable.getFeatureValue(), 0u);
  }
  {
    DezOzuDevGetFeature after(kDrive, QOR_FEATURE_WRITE_CACHE, 0);
    EXPECT_EQ(after.execute(), 0u);
    EXPECT_EQ(after.getFeatureValue(), 0u);
  }
  // A feature that the table knows but the drive lacks does not make construction throw; it shows
  // in the support status instead.
  DezOzuDevGetFeature security(kDrive, QOR_FEATURE_SECURITY, 0);
  EXPECT_FALSE(security.getSupportStatus());
}
