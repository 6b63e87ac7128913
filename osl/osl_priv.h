// The administrator check made at start-up. On this host the effective user
// id 0 stands for membership of the Administrators group.
#pragma once

// 0 when the process has administrator rights, 1 otherwise (also when the
// check itself fails).
int osl_clib_check_admin();

// The membership test behind osl_clib_check_admin; tests replace it. A null
// test restores the host's own. Returns the previous test.
typedef bool (*osl_admin_test_t)();
osl_admin_test_t osl_clib_set_admin_test(osl_admin_test_t test);
