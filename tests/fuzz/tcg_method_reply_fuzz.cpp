// A TPer's reply to the methods every TCG device sends: the MSID Get, the
// logical port Get and Set, the revert, the Properties call; on an Opal and
// an Enterprise device. The bytes are tried as the method's reply payload
// (behind a SyncSession that opens the session) and as the whole received
// buffer.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "devlib/tcg/qorlib_tcg_dev.h"
#include "fuzz/fuzz_support.h"
#include "testutil/tcg_canned_dev.h"
#include "testutil/tcg_level0_bytes.h"

using namespace DezozuDevlib;

namespace {

const std::vector<uint8_t> kSyncSession = {0xF8, 0xA8, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xA8, 0, 0,    0,    0,   0,
                                           0,    0xFF, 0x03, 0xF0, 0x05, 0x06, 0xF1, 0xF9, 0xF0, 0x00, 0x00, 0x00, 0xF1};

void run(uint16_t ssc, const std::vector<uint8_t>& reply) {
  const std::vector<uint8_t> ports = QorTest::featureDesc(0xC001, {0, 1, 0, 1, 1, 0, 0, 0});
  QorTest::CannedTcgDev drive;
  drive.replies = {QorTest::protocolListBytes({0, 1, 2}),
                   QorTest::discoveryBytes({QorTest::lockingDesc(0x0B), QorTest::sscDesc(ssc, 0x07FE), ports})};
  QorGenDev* device = &drive;
  bool supported = false;
  std::unique_ptr<QorTcgDev> dev(QorTcgDev::newQorTcgDev(device, supported));
  auto session = [&] {
    drive.replies.push_back(QorTest::framedReply(kSyncSession));
    drive.replies.push_back(reply);
    drive.replies.push_back(QorTest::framedReply({0xFA}));
  };
  QorBuffer msid;
  session();
  (void)dev->readMsidPin(msid);
  drive.replies.clear();
  bool locked = false, onReset = false;
  session();
  (void)dev->getLogicalPortSetting(0x00010001, locked, onReset, "pw");
  drive.replies.clear();
  session();
  (void)dev->changeLogicalPortSetting(0x00010001, true, true, true, false, "pw");
  drive.replies.clear();
  session();
  (void)dev->psidRevert("psid");
  drive.replies.clear();
  session();
  (void)dev->authenticateTest(TCG_AUTH_SID, 0, "pw");
  drive.replies = {reply};
  QorDevGenData<_QorDataItem> properties;
  (void)dev->readTPerProperties(properties);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  std::vector<uint8_t> bytes(data, data + size);
  std::vector<uint8_t> framed = QorTest::framedReply(bytes);
  for (uint16_t ssc : {0x0203, 0x0100}) {
    qorfuzz::parse([&] { run(ssc, framed); });
    qorfuzz::parse([&] { run(ssc, bytes); });
  }
  return 0;
}
