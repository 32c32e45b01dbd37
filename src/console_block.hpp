#pragma once
// A block of lines on standard error that updates in place while it is a
// terminal (one line per project of a wait); part of the console helper.

#include <string>
#include <vector>

namespace velkran::console {

// Shows `lines` on standard error in place of the lines the previous call
// showed, when standard error is a terminal; nothing otherwise. The block
// stays on screen; later text goes below it.
void status_block(const std::vector<std::string>& lines);

}  // namespace velkran::console
