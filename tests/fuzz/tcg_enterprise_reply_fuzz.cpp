// A TPer's reply to the methods of the Enterprise device: a band's Locking
// table row, the Erase, the boolean result of a C_PIN or band Set, and a
// DataStore Get. Every session proves its authority first, so the bytes
// follow a SyncSession and a true Authenticate; they are tried as the
// method's reply payload and as the whole received buffer.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "devlib/qorlib_logbuffer.h"
#include "devlib/tcg/qorlib_tcg_dev.h"
#include "fuzz/fuzz_support.h"
#include "testutil/tcg_canned_dev.h"
#include "testutil/tcg_level0_bytes.h"

using namespace DezozuDevlib;

namespace {

const std::vector<uint8_t> kSyncSession = {0xF8, 0xA8, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xA8, 0, 0,    0,    0,   0,
                                           0,    0xFF, 0x03, 0xF0, 0x05, 0x06, 0xF1, 0xF9, 0xF0, 0x00, 0x00, 0x00, 0xF1};
const std::vector<uint8_t> kTrue = {0xF0, 0x01, 0xF1, 0xF9, 0xF0, 0x00, 0x00, 0x00, 0xF1};

void run(const std::vector<uint8_t>& reply) {
  QorTest::CannedTcgDev drive;
  drive.replies = {QorTest::protocolListBytes({0, 1, 2}),
                   QorTest::discoveryBytes({QorTest::lockingDesc(0x0B), QorTest::sscDesc(0x0100, 0x07FE)})};
  QorGenDev* device = &drive;
  bool supported = false;
  std::unique_ptr<QorTcgDev> dev(QorTcgDev::newQorTcgDev(device, supported));
  auto session = [&](bool proven) {
    drive.replies.clear();
    drive.replies.push_back(QorTest::framedReply(kSyncSession));
    if (proven) drive.replies.push_back(QorTest::framedReply(kTrue));
    drive.replies.push_back(reply);
    drive.replies.push_back(QorTest::framedReply({0xFA}));
  };
  std::vector<_QorDataItem> items;
  session(true);
  (void)dev->getLockingRangeProps(3, items, "pw");
  session(true);
  (void)dev->eraseLockingRange(3, "pw");
  session(true);
  (void)dev->setAuthorityPassword(TCG_AUTH_BANDMASTER, 3, "new", "pw");
  session(true);
  (void)dev->setSidPassword("new", "pw");
  std::vector<_QorTcgLockAcs> locks = {{TCG_LOCK_READ, true}};
  session(true);
  (void)dev->setRangeLock(3, locks, "pw", 0);
  QorLogBuffer out;
  session(false);
  (void)dev->readDataStoreTable(out, 0, 16, 0, "");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  qorfuzz::NoPauses noPauses;  // DataStore reads pause between chunks
  std::vector<uint8_t> bytes(data, data + size);
  qorfuzz::parse([&] { run(QorTest::framedReply(bytes)); });
  qorfuzz::parse([&] { run(bytes); });
  return 0;
}
