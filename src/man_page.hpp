#pragma once
// The manual page, written from the command grammar like --help.

#include <string>

#include "cli.hpp"

namespace velkran::man {

// The velkran(1) page in roff (man macros) for the grammar `top`.
std::string page(const cli::CommandOutline& top);

}  // namespace velkran::man
