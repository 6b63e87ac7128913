// The process entry of qordex.
#include "cli/cli_main.h"
#include "osl/osl_alloc.h"

int main(int argc, char** argv) {
  // The program's heap policy is set before anything is allocated; a
  // refused setting only costs speed.
  osl_alloc_tune_heap();
  return cli_main(argc, argv);
}
