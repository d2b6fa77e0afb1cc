// A child program for console_windows_test: switches its console to UTF-8, prints the
// console's input and output code pages ("65001 65001"), then ends through EndProcess
// with the exit status given as its argument.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "opsys/console.h"

int main(int argc, char** argv) {
  lumo::opsys::SetBinaryStdio();
  lumo::opsys::UseUTF8Console();
  std::printf("%u %u\n", GetConsoleCP(), GetConsoleOutputCP());
  lumo::opsys::EndProcess(argc > 1 ? std::atoi(argv[1]) : 0);
}
