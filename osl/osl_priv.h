// The administrator check made at start-up. The host layer answers it (on
// Linux: effective user id 0 stands for the Administrators group); tests
// install a host of their own to choose the answer.
#pragma once

// 0 when the process has administrator rights, 1 otherwise.
int osl_clib_check_admin();
