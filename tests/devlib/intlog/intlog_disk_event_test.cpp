// The Disk Event Log section's place in both transports' containers: the
// families it serves, its window, and that it reports nothing of bytes it
// does not decode.
#include <gtest/gtest.h>

#include <memory>

#include "devlib/intlog/qorlib_intlog_disk_event.h"
#include "testutil/intlog_fixture.h"
#include "testutil/status_expect.h"

using namespace DezozuDevlib;
namespace Sas = DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal;
namespace Sata = DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal;
using QorTest::IntLogParent;
using QorTest::itemsOf;
using QorTest::printOf;
using qortest::thrownLibCode;

TEST(IntLogDiskEvent, ServesTheFamiliesFromRq43ToRq47OfItsTransport) {
  struct Case {
    const char* transport;
    unsigned model;
    int code;
  };
  const Case cases[] = {{"SATA", 1, 43}, {"SATA", 2, 0}, {"SATA", 7, 0}, {"SATA", 8, 43},
                        {"SAS", 7, 43},  {"SAS", 8, 0},  {"SAS", 13, 0}, {"SAS", 14, 43}};
  for (const Case& c : cases) {
    IntLogParent log(0x1000);
    log.fill(0, 0xFFF, 0x5A);
    int code = thrownLibCode([&] {
      std::unique_ptr<QorIntLogSection> section;
      if (std::string_view(c.transport) == "SATA")
        section = std::make_unique<Sata::QorAtaArea1DiskEventLogData>(log.parent(), c.model, log.offset(), 0x1000, 1);
      else
        section = std::make_unique<Sas::QorScsiInternalDiskEventLogData>(log.parent(), c.model, log.offset(), 0x1000, 1);
      EXPECT_TRUE(itemsOf(*section).empty()) << "nothing the section does not decode is reported";
      EXPECT_EQ(printOf(*section), "");
    });
    EXPECT_EQ(code, c.code == 0 ? -1 : c.code) << c.transport << " model " << c.model;  // -1: nothing thrown
  }
}

TEST(IntLogDiskEvent, RefusesAWindowPastItsParent) {
  IntLogParent log(0x100);
  EXPECT_EQ(thrownLibCode([&] { Sata::QorAtaArea1DiskEventLogData(log.parent(), 3, log.offset(), 0x101 + 37, 0); }), 7);
  EXPECT_EQ(thrownLibCode([&] { Sas::QorScsiInternalDiskEventLogData(log.parentRef(), 9, log.offset() + 0x100 + 37, 1, 0); }), 7);
}
