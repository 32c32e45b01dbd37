// man page: the manual page written from the command grammar, printed for
// the build to install.

#include "commands/commands.hpp"
#include "console.hpp"
#include "man_page.hpp"

namespace velkran::commands {

Result<> man_page() {
  console::out(man::page(cli::outline()));
  return {};
}

}  // namespace velkran::commands
