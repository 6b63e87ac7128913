/*
 * Compares what the process and system helpers report with the system's own answers, such as
 * getpid and gethostname. Where the real answer depends on the machine, as with administrator
 * rights and random numbers, the test puts in its own host or random source. The replaced host
 * lasts for its scope, while the random source has to be put back by hand.
 */
#include "osl/osl_process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "osl/host/host.h"
#include "osl/osl_priv.h"
#include "osl/osl_system.h"
#include "testutil/fake_host.h"
#include "testutil/status_expect.h"

namespace {

using qortest::moduleCode;

TEST(OslProcess, OwnImageAndFolders) {
  char exe[OSL_EXE_PATH_SIZE];
  ASSERT_EQ(osl_clib_get_exe_path(exe), 0u);
  // The name is fixed here, so renaming the test program breaks this test.
  EXPECT_EQ(std::string(exe).substr(std::string(exe).rfind('/') + 1), "qordex_tests");

  char name[OSL_PROCESS_NAME_SIZE];
  ASSERT_EQ(osl_clib_get_process_name(osl_clib_getpid(), name), 0u);
  EXPECT_STREQ(name, "qordex_tests");
  EXPECT_EQ(osl_clib_getpid(), uint32_t(getpid()));
  // This id lies above the highest one Linux hands out, so no running process can have it.
  EXPECT_EQ(moduleCode(osl_clib_get_process_name(0x7FFFFFFF, name)), "5/1");

  // The test program is not the service variant.
  char service[OSL_EXE_PATH_SIZE] = "untouched";
  ASSERT_EQ(osl_clib_get_service_dir(service, sizeof service), 0u);
  EXPECT_STREQ(service, "");
  // The answer is empty and would fit into 4 bytes, so it is the size given that is refused, not
  // the length of the result.
  EXPECT_EQ(moduleCode(osl_clib_get_service_dir(service, 4)), "5/6");
}

TEST(OslProcess, ComputerName) {
  char name[OSL_COMPUTER_NAME_SIZE];
  EXPECT_EQ(moduleCode(osl_clib_get_computer_name(name, 99)), "5/6");
  ASSERT_EQ(osl_clib_get_computer_name(name, sizeof name), 0u);
  char expected[256];
  ASSERT_EQ(gethostname(expected, sizeof expected), 0);
  EXPECT_STREQ(name, expected);
}

TEST(OslPrivileges, AdministratorCheckAsksTheHost) {
  {
    // The check returns a flag and not a status: 1 means no administrator rights, 0 means they are
    // present.
    QorHost::ScopedHost host(QorHost::makeNullHost());  // answers "not an administrator"
    EXPECT_EQ(osl_clib_check_admin(), 1);
    EXPECT_EQ(osl_clib_is_winpe(), 0);
  }
  {
    QorTest::FakeHostScope host;  // answers "administrator"
    EXPECT_EQ(osl_clib_check_admin(), 0);
  }
}

TEST(OslSystem, RandomNumbersDiffer) {
  uint64_t a = 0;
  uint64_t b = 0;
  ASSERT_EQ(osl_clib_rand64(&a), 0u);
  ASSERT_EQ(osl_clib_rand64(&b), 0u);
  // Two 64-bit draws agree by chance once in 2^64, so an equal pair means a broken source.
  EXPECT_NE(a, b);
  EXPECT_EQ(moduleCode(osl_clib_rand64(nullptr)), "5/25");
}

qor_status_t fixedDraw(uint64_t* out) {
  *out = 0x0123456789ABCDEFull;
  return 0;
}
qor_status_t failingDraw(uint64_t*) { return _qor_osl_status(1, "osl_clib", 0); }

// The random source is a seam: a test's source answers until the system's
// comes back, and its failure reaches the caller.
TEST(OslSystem, RandomSourceSeam) {
  // Setting a source returns the one it replaces. It has to be kept and put back below, or later
  // draws in this process would go on using the test's functions.
  osl_random_t previous = osl_clib_set_random(fixedDraw);
  uint64_t value = 0;
  EXPECT_EQ(osl_clib_rand64(&value), 0u);
  EXPECT_EQ(value, 0x0123456789ABCDEFull);
  EXPECT_EQ(osl_clib_set_random(failingDraw), fixedDraw);
  EXPECT_EQ(moduleCode(osl_clib_rand64(&value)), "5/1");
  osl_clib_set_random(previous);
  EXPECT_EQ(osl_clib_set_random(nullptr), previous);
  EXPECT_EQ(osl_clib_rand64(&value), 0u);
}

}  // namespace
