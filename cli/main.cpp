#include <cstdio>

int main(int, char**) {
  std::printf("QORDEX-vorlane version: 01-13.07.8583\n");
  return 0;
}
