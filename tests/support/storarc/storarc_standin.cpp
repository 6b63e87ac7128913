// The arcSDK stand-in: the object tree and the hard drives' SCSI commands.
#include "support/storarc/storarc_standin.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string_view>

namespace {

using arcSDK::Addr;
using arcSDK::kAnyId;
using arcSDK::RaidObject;
using QorStandIn::StorArcDrive;
using QorStandIn::StorArcState;

static_assert(std::string_view(arcSDK::kFactoryName) == "arcsdk_create_storlib_sdk");

StorArcState g_state;

bool matches(uint32_t wanted, uint32_t id) { return wanted == kAnyId || wanted == id; }

// Objects that hold others: the system, adapters and channels. getObject
// searches the objects below, depth first.
class Group : public arcSDK::System {
 public:
  Group(std::string_view cls, uint32_t id) : cls_(cls), id_(id) {}
  uint32_t getChildCount() const override { return uint32_t(children_.size()); }
  RaidObject* getChild(uint32_t index) const override {
    return index < children_.size() ? children_[index].get() : nullptr;
  }
  bool isInstanceOf(const char* name) const override { return cls_ == name; }
  RaidObject* getObject(const Addr& address) const override;

  uint32_t id() const { return id_; }
  std::string_view cls() const { return cls_; }
  Group* group(std::string_view cls, uint32_t id) {
    for (auto& child : children_) {
      auto* g = dynamic_cast<Group*>(child.get());
      if (g != nullptr && g->cls_ == cls && g->id_ == id) return g;
    }
    children_.push_back(std::make_unique<Group>(cls, id));
    return static_cast<Group*>(children_.back().get());
  }
  void add(std::unique_ptr<RaidObject> child) { children_.push_back(std::move(child)); }

 private:
  std::string_view cls_;
  uint32_t id_;
  std::vector<std::unique_ptr<RaidObject>> children_;
};

class Drive : public arcSDK::HardDrive {
 public:
  explicit Drive(const StorArcDrive& config) : c_(config) {}
  uint32_t getChildCount() const override { return 0; }
  RaidObject* getChild(uint32_t) const override { return nullptr; }
  bool isInstanceOf(const char* name) const override {
    return std::string_view(name) == "HardDrive" || std::string_view(name) == "PhysicalDevice";
  }
  RaidObject* getObject(const Addr&) const override { return nullptr; }
  uint32_t getAdapterID() const override { return c_.adapter; }
  uint32_t getChannelID() const override { return c_.channel; }
  uint32_t getDeviceID() const override { return c_.device; }
  std::string getModel() const override { return c_.drive ? c_.drive->identity().model : ""; }
  std::string getSerialNumber() const override { return c_.drive ? c_.drive->identity().serial : ""; }
  std::string getFirmwareLevel() const override { return c_.drive ? c_.drive->identity().firmware : ""; }
  uint32_t getInterfaceType() const override { return c_.interfaceType; }
  uint32_t getZonedType() const override { return c_.zonedType; }
  arcSDK::Ret sendSCSICommand(arcSDK::SCSICommand& command) override;

  bool at(const Addr& a) const {
    return matches(a.getAdapterID(), c_.adapter) && matches(a.getChannelID(), c_.channel) &&
           matches(a.getDeviceID(), c_.device);
  }

 private:
  StorArcDrive c_;
};

RaidObject* Group::getObject(const Addr& address) const {
  for (const auto& child : children_) {
    if (auto* drive = dynamic_cast<Drive*>(child.get())) {
      if (drive->at(address)) return drive;
      continue;
    }
    auto* g = static_cast<Group*>(child.get());
    const bool onlyAdapter = address.getChannelID() == kAnyId && address.getDeviceID() == kAnyId;
    if (g->cls() == "Adapter" && onlyAdapter && matches(address.getAdapterID(), g->id())) return g;
    if (RaidObject* found = g->getObject(address)) return found;
  }
  return nullptr;
}

// Copies bytes into an SDK buffer, giving it room when it has none.
void fill(arcSDK::Buffer& buffer, const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return;
  if (buffer.getSize() == 0) buffer.Alloc(uint32_t(bytes.size()), true);
  std::memcpy(buffer.getData(), bytes.data(), std::min<size_t>(bytes.size(), buffer.getSize()));
}

arcSDK::Ret Drive::sendSCSICommand(arcSDK::SCSICommand& command) {
  const arcSDK::Buffer& cdb = command.getCDB();
  g_state.commands.push_back({std::vector<uint8_t>(cdb.getData(), cdb.getData() + cdb.getSize()),
                              command.getDirection(), command.getSenseData().getSize(),
                              command.getReadData().getSize(), command.getWriteData().getSize()});
  if (g_state.forcedRet) {
    fill(command.getSenseData(), g_state.forcedSense);
    return *g_state.forcedRet;
  }
  if (c_.drive == nullptr) return arcSDK::Ret(QorStandIn::kStorArcFailed);
  QordexSim::SimScsiCommand cmd;
  cmd.cdb = std::span<const uint8_t>(cdb.getData(), cdb.getSize());
  if (command.getDirection() == arcSDK::DIRECTION_READ) {
    cmd.dir = QordexSim::SimDataDir::In;
    cmd.data = std::span<uint8_t>(command.getReadData().getData(), command.getReadData().getSize());
  } else if (command.getDirection() == arcSDK::DIRECTION_WRITE) {
    cmd.dir = QordexSim::SimDataDir::Out;
    cmd.data = std::span<uint8_t>(command.getWriteData().getData(), command.getWriteData().getSize());
  }
  QordexSim::SimScsiOutcome out = c_.drive->scsi(cmd);
  if (out.osError != 0) return arcSDK::Ret(QorStandIn::kStorArcFailed, out.osError);
  fill(command.getSenseData(), out.sense);
  if (out.status == QordexSim::kStatusGood) return arcSDK::Ret(0);
  if (out.status == QordexSim::kStatusCheckCondition)
    return arcSDK::Ret(QorStandIn::kStorArcCheckCondition, 0, out.status);
  return arcSDK::Ret(QorStandIn::kStorArcFailed, 0, out.status);
}

class Lib : public arcSDK::StorLib {
 public:
  Lib() : system_("System", 0) {
    for (const StorArcDrive& d : g_state.drives)
      system_.group("Adapter", d.adapter)->group("Channel", d.channel)->add(std::make_unique<Drive>(d));
  }
  arcSDK::Ret getSystemConfig(char** config) override {
    static const char kText[] = "<config/>";
    *config = new char[sizeof kText];
    std::memcpy(*config, kText, sizeof kText);
    ++g_state.configBuffersOut;
    return arcSDK::Ret(0);
  }
  arcSDK::System* getSystem() override { return &system_; }
  void freeBuffer(char* buffer) override {
    delete[] buffer;
    --g_state.configBuffersOut;
  }

 private:
  Group system_;
};

class Sdk : public arcSDK::StorLibSDK {
 public:
  Sdk() { ++g_state.liveSdks; }
  ~Sdk() override { --g_state.liveSdks; }
  arcSDK::StorLib* getLibHandle() override { return &lib_; }

 private:
  Lib lib_;
};

}  // namespace

extern "C" QorStandIn::StorArcState* storarc_standin_state() { return &g_state; }

extern "C" arcSDK::StorLibSDK* arcsdk_create_storlib_sdk() {
  if (g_state.factoryFails) return nullptr;
  return new Sdk;
}
