#pragma once
// Windows passes a child one command-line string, which the child's C runtime
// splits back into arguments. These build that string so that every argument
// arrives unchanged (pure text work, so it is tested on every platform).

#include <string>
#include <string_view>
#include <vector>

namespace velkran::platform {

// `argument` quoted for the Windows command-line rules: left alone when it has
// no blank or quote and is not empty; else put in quotes, with a quote inside
// written \" and the backslashes before a quote (or before the closing quote)
// doubled.
std::string quote_argument(std::string_view argument);

// The whole command line: `program` then each of `arguments`, quoted and
// separated by one space.
std::string command_line(std::string_view program, const std::vector<std::string>& arguments);

}  // namespace velkran::platform
