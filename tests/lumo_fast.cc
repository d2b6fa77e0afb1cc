// The program the end-to-end tests run: Lumo itself, built from the same library as the
// shipped program, with every pause and limit divided by 50 (or by the whole number in
// LUMO_TIME_DIVISOR), so that a test of a 15 s pause waits 300 ms. Tests only: the
// shipped program has no way to change its timings.

#include <charconv>
#include <cstdio>
#include <iostream>
#include <string>

#include "opsys/console.h"
#include "opsys/environment.h"
#include "plog/plog.h"
#include "supervise/supervise.h"
#include "supervise/timings.h"
#include "version/version.h"

namespace {

int divisor() {
  std::string text = lumo::opsys::EnvironmentVariable("LUMO_TIME_DIVISOR");
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 1) {
    return 50;
  }
  return value;
}

}  // namespace

int main() {
  lumo::opsys::IgnoreOutputSignals();
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  lumo::opsys::SetBinaryStdio();
  lumo::opsys::UseUTF8Console();
  std::cout.rdbuf(lumo::plog::StandardOutput());
  lumo::supervise::Run(lumo::supervise::Scaled(lumo::supervise::Timings{}, divisor()),
                       lumo::version::Version());
}
