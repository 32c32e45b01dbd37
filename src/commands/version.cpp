/*
 * Prints the program name and version, then the operating system and architecture reported by the
 * platform layer.
 */
#include "commands/commands.hpp"
#include "console.hpp"
#include "platform/platform.hpp"

namespace velkran::commands {

Result<> version() {
  using namespace console;
  print("{} v{}\n", paint("velkran", cyan | bold), paint(VELKRAN_VERSION, green));
  print("Platform: {}/{}\n", paint(platform::os_name(), yellow), paint(platform::arch_name(), yellow));
  return {};
}

}  // namespace velkran::commands
