// Level 0 Discovery data and its feature descriptors, over hand-made
// responses.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "devlib/tcg/qorlib_tcg_level0.h"
#include "testutil/print_capture.h"
#include "testutil/status_expect.h"
#include "testutil/tcg_level0_bytes.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibTcg;
using qortest::libCode;
using QorTest::discoveryBytes;
using QorTest::featureDesc;

namespace {

using Bytes = std::vector<uint8_t>;

// Copies at most data.getLength() bytes, so a response longer than the object's buffer is cut
// rather than written past its end. A shorter one leaves the bytes behind it as they were, which
// matters when one object is loaded twice.
void load(QorTcgLevel0DiscoveryData& data, const Bytes& bytes) {
  std::copy_n(bytes.begin(), std::min<size_t>(bytes.size(), data.getLength()), data.getBuffer());
}

// Keeps only the names, in order, so one comparison checks the count, the order and the spelling
// of the items.
std::vector<std::string> names(const std::vector<_QorDataItem>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item.name);
  return out;
}

}  // namespace

// The walk: each descriptor is found at its place; the length byte moves
// the walk on; a zero code ends it.
TEST(TcgLevel0, WalkFindsDescriptors) {
  // The layout the offsets below rest on: a 48-byte header, TPer of 4 + 12 bytes at 48, Locking at
  // 64, the empty 0x00C0 at 80, Opal V2 at 84, then a second Locking descriptor whose bits are all
  // 0.
  QorTcgLevel0DiscoveryData data;
  load(data, discoveryBytes({featureDesc(0x0001, Bytes(12, 0)), QorTest::lockingDesc(0x09),
                             featureDesc(0x00C0, {}), QorTest::sscDesc(0x0203, 0x07FE),
                             QorTest::lockingDesc(0x00)}));
  // A descriptor without a body still counts as present, while code 0 is the end mark of the walk
  // and so never a feature.
  EXPECT_TRUE(data.isFeatureSupported(0x00C0));
  EXPECT_FALSE(data.isFeatureSupported(0x0100));
  EXPECT_FALSE(data.isFeatureSupported(0));

  QorTcgLevel0TPerFeatureDesc* tper = nullptr;
  ASSERT_EQ(data.getTPerFeatureDesc(tper), 0u);
  EXPECT_EQ(tper->getBuffer() - data.getBuffer(), 48);
  QorTcgLevel0LockingFeatureDesc* locking = nullptr;
  ASSERT_EQ(data.getLockingFeatureDesc(locking), 0u);
  EXPECT_EQ(locking->getBuffer() - data.getBuffer(), 64) << "TPer of length 12 puts Locking at 64; the first of two";
  // The first Locking descriptor carries 0x09 and the second 0x00, so a 1 here also shows that the
  // walk stopped at the first.
  EXPECT_EQ(locking->m_lockingSupport.value(), 1u);
  EXPECT_EQ(locking->m_mediaEncryption.value(), 1u);
  // The values are unsigned single bits, so the sum is 0 only if all four are.
  EXPECT_EQ(locking->m_locked.value() + locking->m_lockingEnabled.value() + locking->m_mbrDone.value() +
                locking->m_mbrEnabled.value(),
            0u);
  // Printed: the header lines, then the six bits from MbrDone to LockingSupport.
  std::string printed = QorTest::printedBy([&](FILE* f) { locking->print(f); });
  // A find result of 0 means the output begins with this text, not merely that it contains it.
  EXPECT_EQ(printed.find("FeatureName       : Locking Feature\nFeatureCode       : 0x0002\n"), 0u) << printed;
  size_t first = printed.find("MbrDone           : 0 [ 0 ]\n");
  size_t last = printed.find("LockingSupport    : 1 [ 1 ]\n");
  ASSERT_NE(first, std::string::npos) << printed;
  EXPECT_LT(first, last);
  // Four lines of header and title, then one line for each of the six bits.
  EXPECT_EQ(QorTest::nonEmptyLines(printed), 4u + 6u);

  // Opal V2 (behind a descriptor of length 0, which moves the walk by 4):
  // ten items, header, SSC, then its own fields.
  QorTcgLevel0OpalSscV2FeatureDesc* opal = nullptr;
  ASSERT_EQ(data.getOpalSscV2FeatureDesc(opal), 0u);
  // 64 + 16 for Locking, + 4 for the bodiless 0x00C0, gives 84. A walk that stopped at a length of
  // 0, or skipped too little, would miss it.
  EXPECT_EQ(opal->getBuffer() - data.getBuffer(), 84);
  std::vector<_QorDataItem> items;
  opal->fillItems(items);
  EXPECT_EQ(names(items), (std::vector<std::string>{"Header:FeatureCode", "Header:Version", "Header:Length",
                                                    "Feature:Base ComID", "Feature:Number of ComIDs",
                                                    "Feature:Range Crossing Behavior",
                                                    "Feature:Number of Locking SP Admins",
                                                    "Feature:Number of Locking SP Users",
                                                    "Feature:Initial C_PIN_SID PIN Indicator",
                                                    "Feature:Behavior of C_PIN_SID PIN upon TPer Revert"}));
  EXPECT_EQ(items[0].value, 0x0203u);
  EXPECT_EQ(items[1].value, 1u);
  EXPECT_EQ(items[3].value, 0x07FEu);
  // TPer, Locking and Opal V2 are still held here. The isFeatureSupported calls above left no
  // descriptor allocated.
  EXPECT_EQ(data.allocatedCount(), 3u);
}

// First a discovery object that was never loaded, then responses whose header length disagrees
// with the descriptors in them, then one of more than 512 bytes.
TEST(TcgLevel0, EmptyAndOverlongResponses) {
  QorTcgLevel0DiscoveryData empty;
  QorTcgLevel0TPerFeatureDesc* tper = nullptr;
  QorTcgLevel0LockingFeatureDesc* locking = nullptr;
  QorTcgLevel0GeoRptFeatureDesc* geometry = nullptr;
  QorTcgLevel0EnterpriseSscFeatureDesc* enterprise = nullptr;
  QorTcgLevel0OpalSscV1FeatureDesc* opal1 = nullptr;
  QorTcgLevel0DsFeatureDesc* ds = nullptr;
  QorTcgLevel0OpalSscV2FeatureDesc* opal2 = nullptr;
  QorTcgLevel0PyriteSscFeatureDesc* pyrite = nullptr;
  QorTcgLevel0LogPortSetFeatureDesc* ports = nullptr;
  QorTcgLevel0SscFeatureDesc* ssc = nullptr;
  // Each getter is called on the empty data, and a missing feature must give the same code, 7,
  // from each of them.
  const qor_status_t results[] = {empty.getTPerFeatureDesc(tper),       empty.getLockingFeatureDesc(locking),
                                  empty.getRptFeatureDesc(geometry),    empty.getEntepriseSscFeatureDesc(enterprise),
                                  empty.getOpalSscV1FeatureDesc(opal1), empty.getLogDsFeatureDesc(ds),
                                  empty.getOpalSscV2FeatureDesc(opal2), empty.getPyriteSscFeatureDesc(pyrite),
                                  empty.getLogPortSetFeatureDesc(ports), empty.getSscFeatureDesc(ssc, 0x0203)};
  for (qor_status_t status : results) EXPECT_EQ(libCode(status), 7);
  // 0x0202 is not a code this getter takes, and that answers 83 instead of the 7 for an SSC that
  // is merely absent.
  EXPECT_EQ(libCode(empty.getSscFeatureDesc(ssc, 0x0202)), 83);
  // A failed getter leaves the caller's pointer null, so nothing stale can be used by mistake.
  EXPECT_TRUE(tper == nullptr && locking == nullptr && ssc == nullptr);
  for (uint16_t code : {0x0001, 0x0002, 0x0100, 0x0203, 0xC001}) EXPECT_FALSE(empty.isFeatureSupported(code));
  std::string printed = QorTest::printedBy([&](FILE* f) { empty.print(f); });
  EXPECT_EQ(printed.find("Discovery0 Header\nDataLen           : 0 [ 0 ]\nStructRev         : 0 [ 0 ]\n"), 0u);
  size_t failed = 0;
  // Each search starts one character behind the last hit, so every "Failed" line is counted once
  // and the loop ends when none is left.
  for (size_t at = printed.find("Failed\n"); at != std::string::npos; at = printed.find("Failed\n", at + 1)) ++failed;
  EXPECT_EQ(failed, 7u);
  EXPECT_NE(printed.find("Discovery0 Pyrite SSC Feature\nFailed\n"), std::string::npos);

  // The response ends where its header says. A descriptor that reaches
  // past that end is refused; one behind it is not part of the response,
  // whatever the bytes there hold.
  Bytes bytes = discoveryBytes({featureDesc(0x0001, Bytes(12, 0)), QorTest::lockingDesc(0x01),
                                QorTest::sscDesc(0x0100, 0x1000)});
  // The length field does not count its own 4 bytes: 68 + 4 puts the end at 72, while Locking
  // covers 64 to 79.
  bytes[3] = 80 - 4 - 8;  // ends 8 bytes into the Locking descriptor
  QorTcgLevel0DiscoveryData overlong;
  load(overlong, bytes);
  // Presence needs only the descriptor's code inside the response, but fetching it needs the whole
  // descriptor. So the same truncated feature is reported as supported and yet refused with 6.
  EXPECT_TRUE(overlong.isFeatureSupported(0x0002));
  EXPECT_EQ(libCode(overlong.getLockingFeatureDesc(locking)), 6);
  EXPECT_FALSE(overlong.isFeatureSupported(0x0100));
  // 76 + 4 = 80 is exactly the end of the Locking descriptor, the smallest length at which it
  // fits. The SSC descriptor starts at 80 and stays outside.
  bytes[3] = 80 - 4;  // ends behind the Locking descriptor
  load(overlong, bytes);
  EXPECT_EQ(overlong.getLockingFeatureDesc(locking), 0u);
  EXPECT_FALSE(overlong.isFeatureSupported(0x0100));

  // A response longer than 512 bytes is read to its end.
  std::vector<uint8_t> vendor(255, 0);
  // 255 is the largest body a one-byte length can give. Three such descriptors of 259 bytes push
  // the SSC one to offset 48 + 777 = 825, well behind byte 512.
  Bytes large = discoveryBytes({featureDesc(0xC100, vendor), featureDesc(0xC101, vendor), featureDesc(0xC102, vendor),
                                QorTest::sscDesc(0x0203, 0x0ABC)});
  // Guards the test itself: with a shorter response the checks below would pass without proving
  // anything about long ones.
  ASSERT_GT(large.size(), 512u);
  QorTcgLevel0DiscoveryData whole;
  load(whole, large);
  QorTcgLevel0SscFeatureDesc* found = nullptr;
  ASSERT_EQ(whole.getSscFeatureDesc(found, 0x0203), 0u);
  EXPECT_EQ(found->getBuffer() - whole.getBuffer(), 48 + 3 * 259);
  EXPECT_EQ(found->m_baseComId.value(), 0x0ABCu);
}

// Descriptors belong to the discovery data: giving one back leaves the
// others; a pointer it did not hand out is left alone; a copy has none.
TEST(TcgLevel0, DescriptorOwnership) {
  Bytes bytes = discoveryBytes({QorTest::lockingDesc(0x01), QorTest::sscDesc(0x0100, 0x1000)});
  QorTcgLevel0DiscoveryData data;
  load(data, bytes);
  QorTcgLevel0LockingFeatureDesc *a = nullptr, *b = nullptr;
  ASSERT_EQ(data.getLockingFeatureDesc(a), 0u);
  ASSERT_EQ(data.getLockingFeatureDesc(b), 0u);
  // Each call makes a new descriptor object, even for the same bytes, and each has to be given
  // back separately.
  EXPECT_NE(a, b);
  EXPECT_EQ(data.allocatedCount(), 2u);
  // From here on a must not be used. b views the same bytes but is an object of its own, so it
  // keeps working.
  data.putFeatureDesc(a);
  EXPECT_EQ(data.allocatedCount(), 1u);
  EXPECT_EQ(b->m_lockingSupport.value(), 1u);

  // Copying takes the bytes but not the descriptors handed out: data still counts b, the copy
  // starts at 0.
  QorTcgLevel0DiscoveryData copy(data);
  EXPECT_EQ(copy.allocatedCount(), 0u);
  QorTcgLevel0SscFeatureDesc* ssc = nullptr;
  ASSERT_EQ(copy.getSscFeatureDesc(ssc, 0x0100), 0u);
  EXPECT_EQ(ssc->getBuffer(), copy.getBuffer() + 64) << "the copy's descriptors view its own bytes";
  EXPECT_EQ(ssc->m_baseComId.value(), 0x1000u);
  EXPECT_EQ(ssc->getFeatureName(), "Enterprise SSC Feature");

  // Another object's descriptor given to the wrong owner stays alive.
  data.putFeatureDesc(ssc);
  // The copy still owns ssc, so the count of 1 and the readable ComID show that the call on data
  // neither freed nor unregistered it.
  EXPECT_EQ(copy.allocatedCount(), 1u);
  EXPECT_EQ(ssc->m_baseComId.value(), 0x1000u);
  // A null pointer is accepted and changes nothing; b remains the one descriptor data holds.
  data.putFeatureDesc(nullptr);
  EXPECT_EQ(data.allocatedCount(), 1u);
  // At this point b still points into data's buffer. The resize is refused with 1.
  EXPECT_EQ(libCode(data.resize(100)), 1);
  // What is left dies with its owner (the sanitizer build sees a leak).
}

TEST(TcgLevel0, OtherDescriptors) {
  Bytes geometryBody(28, 0);
  // Index 0 of the body is byte 4 of the descriptor, behind its 4-byte header, so body index 20 is
  // byte 24.
  geometryBody[0] = 0x01;
  for (unsigned i = 0; i < 8; ++i) geometryBody[20 + i] = uint8_t(i + 1);  // bytes 24-31
  // An entry is 8 bytes: a 4-byte port identifier, a lock status byte and 3 more. The identifier
  // 0x00010001 comes twice, locked in the first entry and unlocked in the third. 28 bytes make 3
  // whole entries, and the 4 left over must not count as a fourth.
  Bytes ports = {0x00, 0x01, 0x00, 0x01, 0x01, 0, 0, 0, 0x00, 0x01, 0x00, 0x04, 0x00, 0, 0, 0,
                 0x00, 0x01, 0x00, 0x01, 0x00, 0, 0, 0, 0xAA, 0xBB, 0xCC, 0xDD};  // 3 entries and 4 extra bytes
  QorTcgLevel0DiscoveryData data;
  load(data, discoveryBytes({featureDesc(0x0003, geometryBody), featureDesc(0xC001, ports),
                             QorTest::sscDesc(0x0200, 0x0800, {0x01})}));
  QorTcgLevel0GeoRptFeatureDesc* geometry = nullptr;
  ASSERT_EQ(data.getRptFeatureDesc(geometry), 0u);
  EXPECT_EQ(geometry->m_alignmentRequired.value(), 1u);
  // The bytes 1 to 8 differ from one another, so a wrong byte order or a shifted offset would give
  // another number.
  EXPECT_EQ(geometry->m_lowestAlignedLba.value(), 0x0102030405060708u);

  QorTcgLevel0OpalSscV1FeatureDesc* opal1 = nullptr;
  ASSERT_EQ(data.getOpalSscV1FeatureDesc(opal1), 0u);
  std::vector<_QorDataItem> items;
  opal1->fillItems(items);
  EXPECT_EQ(names(items), (std::vector<std::string>{"Header:FeatureCode", "Header:Version", "Header:Length",
                                                    "Feature:Base ComID", "Feature:Number of ComIDs",
                                                    "Feature:Range Crossing Behavior"}));
  // This is the 0x01 passed to sscDesc as the extra body byte.
  EXPECT_EQ(items[5].value, 1u);

  QorTcgLevel0LogPortSetFeatureDesc* list = nullptr;
  ASSERT_EQ(data.getLogPortSetFeatureDesc(list), 0u);
  ASSERT_EQ(list->getPortCount(), 3u);
  EXPECT_EQ(list->getPortInfo(1).getPortName(), "Vendor specific port [0x10004]");
  // Valid indexes are 0 to 2. The index equal to the count throws, with library code 7, instead of
  // reading the extra bytes.
  EXPECT_EQ(qortest::thrownLibCode([&] { list->getPortInfo(3); }), 7);
  bool locked = false;
  ASSERT_EQ(list->getPortLockStatus(0x00010001, locked), 0u);
  EXPECT_TRUE(locked) << "the first of two entries answers";
  // Set to true before a lookup that must fail with 83, so a lookup that cleared the output anyway
  // would show.
  locked = true;
  EXPECT_EQ(libCode(list->getPortLockStatus(0x00010002, locked)), 83);
  EXPECT_TRUE(locked);
  EXPECT_TRUE(list->isPortSupported(0x00010004));
  items.clear();
  list->fillItems(items);
  // One item per whole entry. The repeated port keeps its own item, and the leftover bytes give
  // none.
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].name, "Diagnostic port [0x10001]-Locked status");
  EXPECT_EQ(items[0].value, 1u);
  // The first 63 characters hold the whole first entry and the first three letters of the next
  // port's name, which also fixes that no blank line separates them.
  EXPECT_EQ(QorTest::printedBy([&](FILE* f) { list->print(f); }).substr(0, 63),
            "Diagnostic port [0x10001]\n    Locked status       : 1 [ 1 ]\nVen");

  // Length 0: no entries at all.
  QorTcgLevel0DiscoveryData none;
  load(none, discoveryBytes({featureDesc(0xC001, {})}));
  // list now points to a descriptor of none. The earlier one still belongs to data, which releases
  // it.
  ASSERT_EQ(none.getLogPortSetFeatureDesc(list), 0u);
  EXPECT_EQ(list->getPortCount(), 0u);
  EXPECT_EQ(QorTest::printedBy([&](FILE* f) { list->print(f); }), "");
  // With no entries, a port lookup ends as it does for an unknown port.
  EXPECT_EQ(libCode(list->getPortLockStatus(0x00010001, locked)), 83);
}
