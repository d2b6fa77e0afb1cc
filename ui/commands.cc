#include "ui/commands.h"

#include <cstddef>

namespace lumo::ui {
namespace {

// The usage column's width: the longest usage ("/delete NAME") and three blanks.
constexpr std::size_t usageWidth = 15;

std::string usageOf(const Command& command) {
  std::string usage(command.name);
  if (!usage.empty() && !command.argument.empty()) {
    usage += ' ';
  }
  usage += command.argument;
  return usage;
}

}  // namespace

std::string CommandsText(std::string_view indent) {
  std::string out;
  for (const Command& command : commands) {
    std::string usage = usageOf(command);
    out += indent;
    out += usage;
    out.append(usage.size() < usageWidth ? usageWidth - usage.size() : 1, ' ');
    out += command.description;
    out += '\n';
  }
  return out;
}

}  // namespace lumo::ui
