/*
 * Checks the plain device records: constructors keep full-width values and zero what they are not
 * given, a fresh error entry reads zero, and each tested capability bit of the property record
 * sits at a fixed place in memory.
 */
#include "devlib/qorlib_devrecords.h"

#include <gtest/gtest.h>

using namespace DezozuDevlib;

namespace {

TEST(DevRecords, ConstructorsKeepEveryValue) {
  // Power-on hours of an old drive exceed 16 bits; the raw value stays whole.
  _QorSmartAttr attr(9, "Power-On Hours Count", 0x32, 88, 87, 0x123456789AULL);
  EXPECT_EQ(attr.raw, 0x123456789AULL);
  EXPECT_EQ(attr.flags, 0x32);
  EXPECT_EQ(attr.value, 88);
  EXPECT_EQ(attr.worst, 87);

  _QorSmartAttrThreshold threshold(5, "Re-allocated Sector Count", 36);
  EXPECT_EQ(threshold.threshold, 36);

  // name, mnemonic, current value, mask, read-only flag.
  _QorModeItem item("Write Cache Enable", "WCE", 1, 0x1, 1);
  EXPECT_EQ(item.mnemonic, "WCE");
  EXPECT_EQ(item.value, 1u);
  EXPECT_EQ(item.mask, 1u);
  // The constructor is given no default, saved or changeable value, so these start at 0.
  EXPECT_EQ(item.default_value, 0u);
  EXPECT_EQ(item.saved_value, 0u);
  EXPECT_EQ(item.changeable, 0);
  EXPECT_EQ(item.read_only, 1);
}

TEST(DevRecords, ErrorEntryStartsZeroInBothViews) {
  _QorSmartErrEntry entry;
  EXPECT_EQ(entry.ata.command_count, 0);
  // A later array element shows that zeroing reaches past the first command.
  EXPECT_EQ(entry.ata.commands[4].lba, 0u);
  EXPECT_EQ(entry.ata.life_hours, 0);

  entry.defect.defect = 0x0102030405060708ULL;
  entry.defect.list_type = 1;
  // The defect view overlays the start of the entry; the rest stays zero.
  EXPECT_EQ(entry.ata.life_hours, 0);
  EXPECT_EQ(entry.ata.device_state, 0u);
}

}  // namespace

namespace {

TEST(DevRecords, PropertyCapabilityBitsInTheirBytes) {
  struct Case {
    const char* name;
    void (*set)(_QorDevProperty&);
    unsigned byte;  // 0, 1 or 2 after op_locked
    unsigned char bits;
  };
  const Case kCases[] = {
      {"smart_supported", [](_QorDevProperty& p) { p.smart_supported = 1; }, 0, 0x01},
      {"security_frozen", [](_QorDevProperty& p) { p.security_frozen = 1; }, 0, 0x80},
      {"write_cache_supported", [](_QorDevProperty& p) { p.write_cache_supported = 1; }, 1, 0x01},
      {"provision_supported", [](_QorDevProperty& p) { p.provision_supported = 1; }, 1, 0x80},
      {"read_log_supported", [](_QorDevProperty& p) { p.read_log_supported = 1; }, 2, 0x01},
      {"details_valid", [](_QorDevProperty& p) { p.details_valid = 1; }, 2, 0x04},
      {"spt_type2_only", [](_QorDevProperty& p) { p.spt_type2_only = 1; }, 2, 0x20},
  };
  for (const Case& c : kCases) {
    // Zeroed first, so the one bit set is the only nonzero one in the bytes compared.
    _QorDevProperty property{};
    c.set(property);
    // offsetof cannot name a bit-field, so the bytes are found from op_locked, the member just
    // before them.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&property) + offsetof(_QorDevProperty, op_locked) + 1;
    // Checking all three bytes also catches a bit that moved to a neighbour: provision_supported
    // must give 00 80 00.
    for (unsigned i = 0; i < 3; ++i) EXPECT_EQ(bytes[i], i == c.byte ? c.bits : 0) << c.name << " byte " << i;
  }
}

}  // namespace
