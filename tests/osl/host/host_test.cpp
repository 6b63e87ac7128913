/*
 * Checks which backend QorHost::host() returns while ScopedHost objects nest, that an unknown
 * backend name yields no backend, and that the null host lists nothing and fails open, ioctl and
 * loadLibrary. NamedHost serves the nesting test, which tells backends apart by name alone.
 */
#include "osl/host/host.h"

#include <gtest/gtest.h>

#include "osl/host/win_ioctl.h"

namespace {

// Stub with fixed answers: open gives 7 for any path, and ioctl reports success without touching
// its output buffer, count or error.
class NamedHost final : public QorHost::Host {
 public:
  explicit NamedHost(const char* name) : name_(name) {}
  const char* backendName() const override { return name_; }
  std::vector<QorHost::DiskInterface> diskInterfaces() override { return {{"disk0", "", 0}}; }
  std::vector<QorHost::PortInterface> storagePortInterfaces() override { return {}; }
  QorHost::Handle open(const char*, uint32_t*) override { return 7; }
  void close(QorHost::Handle) override {}
  bool ioctl(QorHost::Handle, uint32_t, const void*, uint32_t, void*, uint32_t, uint32_t*,
             uint32_t*) override {
    return true;
  }
  QorHost::OsVersion osVersion() override { return {}; }
  bool restartsStoppedDisk(QorHost::Handle) override { return false; }
  bool isAdministrator() override { return true; }
  bool registryKeyExists(const char*) override { return false; }
  bool registryValues(const char*, std::vector<QorHost::RegistryValue>*) override { return false; }
  std::unique_ptr<QorHost::SerialPort> openSerialPort(const char*, uint32_t*) override { return nullptr; }
  std::unique_ptr<QorHost::Library> loadLibrary(const char*, uint32_t*) override { return nullptr; }

 private:
  // Held as a pointer, not copied, so the text must outlive the host; string literals do.
  const char* name_;
};

TEST(HostSelection, ScopedBackendIsUsedAndRestored) {
  // An outer override makes the name expected after the inner block known, whatever the default
  // backend is.
  QorHost::ScopedHost outer(std::make_unique<NamedHost>("outer"));
  {
    QorHost::ScopedHost inner(std::make_unique<NamedHost>("inner"));
    EXPECT_STREQ(QorHost::host().backendName(), "inner");
  }
  EXPECT_STREQ(QorHost::host().backendName(), "outer");
}

TEST(HostSelection, UnknownBackendIsNotBuilt) {
  EXPECT_EQ(QorHost::makeBackend("no-such-backend", nullptr), nullptr);
}

TEST(NullHost, HasNothingAndRefusesEverything) {
  auto null = QorHost::makeNullHost();
  EXPECT_TRUE(null->diskInterfaces().empty());
  EXPECT_TRUE(null->storagePortInterfaces().empty());
  uint32_t error = 0;
  EXPECT_EQ(null->open("anything", &error), QorHost::kNoHandle);
  EXPECT_NE(error, 0u);
  QorWin::STORAGE_DEVICE_NUMBER number{};
  // Starts nonzero, so the 0 expected below must come from the failing ioctl itself.
  uint32_t returned = 99;
  // Cleared because open left a nonzero code that would satisfy the later check.
  error = 0;
  EXPECT_FALSE(null->ioctl(5, QorWin::IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number,
                           sizeof number, &returned, &error));
  EXPECT_EQ(returned, 0u);
  EXPECT_NE(error, 0u);
  EXPECT_EQ(null->loadLibrary("storelib.dll", &error), nullptr);
}

}  // namespace
