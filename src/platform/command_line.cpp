#include "platform/command_line.hpp"

namespace velkran::platform {

std::string quote_argument(std::string_view argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
    return std::string(argument);
  }
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      quoted.append(backslashes * 2 + 1, '\\');
    } else {
      quoted.append(backslashes, '\\');
    }
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(backslashes * 2, '\\');
  quoted.push_back('"');
  return quoted;
}

std::string command_line(std::string_view program, const std::vector<std::string>& arguments) {
  std::string line = quote_argument(program);
  for (const auto& argument : arguments) {
    line.push_back(' ');
    line += quote_argument(argument);
  }
  return line;
}

}  // namespace velkran::platform
