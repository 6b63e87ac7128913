// Small OS queries of the native layer.
#include "querylib/osl_util_os.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <tuple>

#include "osl/host/host.h"
#include "osl/host/win_ioctl.h"
#include "osl/osl_alloc.h"
#include "osl/osl_path.h"
#include "osl/osl_text.h"
#include "osl/osl_time.h"
#include "querylib/osl_util_ioctl.h"

// Answers small questions about a disk, a device name or the OS, each in one call that keeps
// nothing between calls. The partition check asks the driver to refresh its view, waits, then
// reads the layout into a temporary buffer; the others rely on the host layer, the path helpers or
// sysconf.
#define QOR_STATUS_UNIT "osl_util"

namespace {

constexpr uint32_t kLayoutSize = 1024;
constexpr uint16_t kRereadWaitMs = 250;

}  // namespace

bool osl_util_has_active_partition(const _OSL_PDEV* device) {
  using QorWin::DRIVE_LAYOUT_INFORMATION_EX;
  using QorWin::PARTITION_INFORMATION_EX;
  // The result is ignored on purpose: if the refresh fails, the layout is still read, as the OS
  // last knew it.
  osl_util_ioctl(device, QorWin::IOCTL_DISK_UPDATE_PROPERTIES, nullptr, 0, nullptr, 0, nullptr);
  osl_clib_msleep(kRereadWaitMs);
  std::unique_ptr<uint8_t, decltype(&osl_alloc_free)> buffer(static_cast<uint8_t*>(osl_alloc_zeroed(kLayoutSize)),
                                                             &osl_alloc_free);
  if (!buffer) return false;
  if (osl_util_ioctl(device, QorWin::IOCTL_DISK_GET_DRIVE_LAYOUT_EX, nullptr, 0, buffer.get(), kLayoutSize,
                     nullptr) != 0)
    return false;

  // The partition count comes from the driver; only the entries that lie
  // inside the buffer are looked at.
  constexpr size_t kHead = offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry);
  // With the Windows layout of a 48-byte head and 144-byte entries, (1024 - 48) / 144 gives 6
  // whole entries.
  constexpr size_t kFit = (kLayoutSize - kHead) / sizeof(PARTITION_INFORMATION_EX);
  DRIVE_LAYOUT_INFORMATION_EX layout{};
  std::memcpy(&layout, buffer.get(), kHead);
  const size_t count = std::min<size_t>(layout.PartitionCount, kFit);
  if (layout.PartitionStyle == QorWin::PARTITION_STYLE_GPT) return count > 1;
  if (layout.PartitionStyle != QorWin::PARTITION_STYLE_MBR) return false;
  for (size_t i = 0; i < count; ++i) {
    PARTITION_INFORMATION_EX entry{};
    std::memcpy(&entry, buffer.get() + kHead + i * sizeof entry, sizeof entry);
    // An MBR layout also lists empty table slots, numbered 0, so the count alone proves nothing
    // here.
    if (entry.PartitionNumber > 0) return true;
  }
  return false;
}

bool osl_util_host_restarts_unit(const _OSL_PDEV* device) {
  // A native disk has a handle of the host's own and no CSMI target.
  if (device == nullptr || device->handle <= 0 || device->target >= 0) return false;
  return QorHost::host().restartsStoppedDisk(device->handle);
}

qor_status_t osl_util_check_win10() {
  QorHost::OsVersion v = QorHost::host().osVersion();
  // Tuples compare field by field from the left: 6.3.1 fails on major, 10.0.0 just passes.
  if (std::tie(v.major, v.minor, v.service_pack) >= std::make_tuple(10u, 0u, 0u)) return 0;
  return QOR_OSL_STATUS(83);
}

bool osl_util_same_device_name(const char* a, const char* b) {
  char name_a[OSL_DEVICE_NAME_SIZE];
  char name_b[OSL_DEVICE_NAME_SIZE];
  // An id that cannot be mapped matches nothing, not even itself.
  if (osl_file_make_device_name(a, name_a) != 0 || osl_file_make_device_name(b, name_b) != 0) return false;
  return osl_clib_stricmp(name_a, name_b) == 0;
}

uint32_t osl_util_page_size() {
  long size = ::sysconf(_SC_PAGESIZE);
  // sysconf gives -1 on failure, which must not be cast to a huge size.
  return size > 0 ? uint32_t(size) : 4096;
}
