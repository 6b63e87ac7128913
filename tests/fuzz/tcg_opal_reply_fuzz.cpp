// A TPer's reply to the methods of the Opal device and the DataStore: the
// life-cycle Get, a range's Locking table row, its ActiveKey, a DataStore
// Get and the generic reply of a DataStore Set. The bytes are tried as the
// method's reply payload (behind a SyncSession that opens the session) and
// as the whole received buffer.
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

void run(const std::vector<uint8_t>& reply) {
  const std::vector<uint8_t> dataStore = QorTest::featureDesc(0x0202, {0, 0, 0, 1, 0, 0, 0x08, 0, 0, 0, 0, 1});
  QorTest::CannedTcgDev drive;
  drive.replies = {QorTest::protocolListBytes({0, 1, 2}),
                   QorTest::discoveryBytes({QorTest::lockingDesc(0x0B), QorTest::sscDesc(0x0203, 0x07FE), dataStore})};
  QorGenDev* device = &drive;
  bool supported = false;
  std::unique_ptr<QorTcgDev> dev(QorTcgDev::newQorTcgDev(device, supported));
  auto session = [&] {
    drive.replies.clear();
    drive.replies.push_back(QorTest::framedReply(kSyncSession));
    drive.replies.push_back(reply);
    drive.replies.push_back(reply);
    drive.replies.push_back(QorTest::framedReply({0xFA}));
  };
  _QorTcgLockSpState state{};
  session();
  (void)dev->readLockingSpState("pw", state);
  std::vector<_QorDataItem> items;
  session();
  (void)dev->getLockingRangeProps(1, items, "pw");
  session();
  (void)dev->eraseLockingRange(1, "pw");
  QorLogBuffer out;
  session();
  (void)dev->readDataStoreTable(out, 0, 2048, 0, "pw");
  QorBuffer data(16, QOR_BIG_ENDIAN);
  session();
  (void)dev->writeDataStoreTable(data, 0, 0, "pw");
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
