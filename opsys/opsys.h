// The platform identity: which operating system the program runs on, and the two
// places where that changes what the program does ask it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace lumo::opsys {

enum OpSysEnum : int64_t {
  OpSysEnum_NONE = 0,
  OpSysEnum_WINDOWS = 1,
  OpSysEnum_MAC = 2,
};

// An immutable value; copy it freely. Any kind other than 1 and 2 is no platform.
class OpSys {
 public:
  OpSys() = default;
  OpSys(OpSysEnum kind, std::string name) : opSys(kind), name(std::move(name)) {}

  // True exactly when the kind is 1.
  bool IsWindows() const { return opSys == OpSysEnum_WINDOWS; }
  // True exactly when the kind is 2.
  bool IsMac() const { return opSys == OpSysEnum_MAC; }
  // The name, unchanged.
  const std::string& String() const { return name; }

 private:
  OpSysEnum opSys = OpSysEnum_NONE;
  std::string name;
};

// The identity of this build, fixed at compile time: the Mac identity ("darwin")
// on macOS, the Windows identity ("windows") everywhere else, Linux included.
OpSys Native();

}  // namespace lumo::opsys
