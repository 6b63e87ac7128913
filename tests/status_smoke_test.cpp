/*
 * Checks that code 0 gives status word 0, even with a file and line.
 */
#include <gtest/gtest.h>

#include "osl/qor_status.h"

TEST(StatusWord, SuccessIsZero) { EXPECT_EQ(_qor_qorlib_status(0, "x.cpp", 1), 0u); }
