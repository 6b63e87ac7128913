// The one reading of a SATA drive's security state from its IDENTIFY
// DEVICE words 82, 85 and 128, and the users of that reading agreeing on a
// drive: the property record, the check made before a countdown, the
// command set's naming of an abort and the feature read.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "devlib/ata/qorlib_ata_security.h"
#include "devlib/ata/qorlib_sata_dev.h"
#include "testutil/osl_seams.h"
#include "testutil/sata_device.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibSata;
using DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal::QorAtaIdentifyBuffer;
using DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal::QorAtaSecurity;
using DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal::qorAtaSecurityOf;

namespace {

struct Words {
  uint16_t w82, w85, w128;
};

QorAtaSecurity readingOf(Words words) {
  QorAtaIdentifyBuffer identify;
  uint8_t* bytes = identify.getBuffer();
  for (auto [word, value] : {std::pair{82, words.w82}, {85, words.w85}, {128, words.w128}}) {
    bytes[2 * word] = uint8_t(value);
    bytes[2 * word + 1] = uint8_t(value >> 8);
  }
  return qorAtaSecurityOf(identify);
}

}  // namespace

// Word 82 bit 1 and word 128 bit 0 both say the feature set is there, word
// 85 bit 1 and word 128 bit 1 both that a password is set: either one is
// taken. Without the feature set word 128 describes nothing.
TEST(AtaSecurity, OneReadingOfTheWords) {
  struct Case {
    const char* name;
    Words words;
    bool supported, enabled, locked, frozen, expired, enhanced, masterMaximum;
    int state;
    QorAtaSecurity::Contradiction contradiction;
  };
  constexpr QorAtaSecurity::Contradiction kNone = QorAtaSecurity::kConsistent;
  const Case kCases[] = {
      {"no feature set", {0, 0, 0}, false, false, false, false, false, false, false, 0, kNone},
      {"word 82 alone", {0x0002, 0, 0}, true, false, false, false, false, false, false, 1, kNone},
      {"word 128 alone, locked", {0, 0, 0x0007}, true, true, true, false, false, false, false, 4, kNone},
      {"state bits without the feature set", {0, 0x0002, 0x013E}, false, false, false, false, false, false, false,
       0, kNone},
      {"password in word 85 only", {0x0002, 0x0002, 0x0001}, true, true, false, false, false, false, false, 5, kNone},
      {"frozen, enhanced erase", {0x0002, 0, 0x0029}, true, false, false, true, false, true, false, 2, kNone},
      {"enabled and frozen", {0x0002, 0, 0x000B}, true, true, false, true, false, false, false, 6, kNone},
      {"locked, attempts used up, master maximum", {0x0002, 0, 0x0117}, true, true, true, false, true, false, true,
       4, kNone},
      {"locked without a password", {0x0002, 0, 0x0005}, true, false, true, false, false, false, false, 0,
       QorAtaSecurity::kLockedWithoutPassword},
      {"locked and frozen", {0x0002, 0, 0x000F}, true, true, true, true, false, false, false, 0,
       QorAtaSecurity::kLockedAndFrozen},
      {"locked, frozen, no password", {0x0002, 0, 0x000D}, true, false, true, true, false, false, false, 0,
       QorAtaSecurity::kLockedWithoutPassword},
  };
  for (const Case& c : kCases) {
    const QorAtaSecurity s = readingOf(c.words);
    EXPECT_EQ(s.supported, c.supported) << c.name;
    EXPECT_EQ(s.enabled, c.enabled) << c.name;
    EXPECT_EQ(s.locked, c.locked) << c.name;
    EXPECT_EQ(s.frozen, c.frozen) << c.name;
    EXPECT_EQ(s.countExpired, c.expired) << c.name;
    EXPECT_EQ(s.enhancedEraseSupported, c.enhanced) << c.name;
    EXPECT_EQ(s.masterPasswordMaximum, c.masterMaximum) << c.name;
    EXPECT_EQ(s.machineState(), c.state) << c.name;
    EXPECT_EQ(s.contradiction(), c.contradiction) << c.name;
  }
}

// A simulated drive's words as given (word 82 with or without bit 1 over
// the drive's own bits): the property record, the check before a
// countdown, the feature read and the command set's judgement of a write
// the drive aborted all see the state the reading gives.
TEST(AtaSecurity, EveryUserSeesTheSameState) {
  struct Case {
    const char* w82;
    const char* w128;
    bool supported, locked, frozen;
  };
  const Case kCases[] = {
      {"0x7069", "0x0007", true, true, false},  // word 82 says nothing of the feature set
      {"0x706B", "0x0027", true, true, false},
      {"0x706B", "0x0000", true, false, false},
      {"0x7069", "0x0029", true, false, true},
      {"0x7069", "0x0000", false, false, false},
  };
  for (const Case& c : kCases) {
    const std::string where = std::string("82 ") + c.w82 + ", 128 " + c.w128;
    QorTest::OpenSataDrive<QorSataDev> drive(std::string(R"("identify_words": {"82": ")") + c.w82 +
                                             R"(", "128": ")" + c.w128 + R"("})");
    _QorDevProperty property{};
    ASSERT_EQ(drive.dev->getDevProperty(property), 0u) << where;
    EXPECT_EQ(property.security_supported, c.supported) << where;
    EXPECT_EQ(property.security_locked, c.locked) << where;
    EXPECT_EQ(property.security_frozen, c.frozen) << where;

    uint8_t percent = 0;
    const _QorRefusal refusal = drive.dev->operationUnderWay(percent, QOR_STATES_LOCKED | QOR_STATES_FROZEN);
    EXPECT_EQ(refusal, c.locked ? QOR_REFUSAL_LOCKED : c.frozen ? QOR_REFUSAL_FROZEN : QOR_REFUSAL_NONE) << where;

    bool supported = false;
    uint32_t value = 0;
    ASSERT_EQ(drive.dev->getFeature(QOR_FEATURE_SECURITY, supported, value), 0u) << where;
    EXPECT_EQ(supported, c.supported) << where;
    EXPECT_EQ(value, c.locked ? 1u : 0u) << where;  // a locked drive has its password set

    QorBuffer block(512, QOR_LITTLE_ENDIAN);
    const qor_status_t written = drive.dev->writeLba(0, block);
    EXPECT_EQ(written != 0, c.locked) << where;
    if (c.locked) {
      EXPECT_EQ(drive.dev->judgeFailure(written).refusal, QOR_REFUSAL_LOCKED) << where;
    }
  }
}

// A security command asks for the drive's place in the security state
// machine before its countdown: words that give it none are named as they
// are, never as the lock or the freeze they mix, and the erase sent all the
// same is refused with the unknown state's code, not the freeze's. A
// command that only needs the medium meets the lock.
TEST(AtaSecurity, ContradictingWordsAreNamedAsSuch) {
  struct Case {
    const char* w128;
    _QorRefusal security, media;
    unsigned eraseCode;
  };
  const Case kCases[] = {
      {"0x0005", QOR_REFUSAL_LOCKED_WITHOUT_PASSWORD, QOR_REFUSAL_LOCKED, 76},
      {"0x000F", QOR_REFUSAL_LOCKED_AND_FROZEN, QOR_REFUSAL_LOCKED, 76},
      {"0x0007", QOR_REFUSAL_NONE, QOR_REFUSAL_LOCKED, 69},  // a locked drive takes the erase: not this password
      {"0x0029", QOR_REFUSAL_FROZEN, QOR_REFUSAL_NONE, 73},
  };
  QorTest::QuickSleeper sleeper;  // the stop and start before the erase
  for (const Case& c : kCases) {
    QorTest::OpenSataDrive<QorSataDev> drive(std::string(R"("identify_words": {"82": "0x706B", "128": ")") + c.w128 +
                                             R"("})");
    uint8_t percent = 0;
    EXPECT_EQ(drive.dev->operationUnderWay(percent, QOR_STATES_SECURITY), c.security) << c.w128;
    EXPECT_EQ(drive.dev->operationUnderWay(percent, QOR_STATES_MEDIA), c.media) << c.w128;
    EXPECT_EQ(qor_status_code(drive.dev->securityErase(QOR_SEC_ERASE_NORMAL, "Known123")), c.eraseCode) << c.w128;
  }
}
