// The .gitmodules listing as git prints it, read into submodule entries.

#include "fuzz_check.hpp"
#include "text.hpp"
#include "tree/tree.hpp"

using namespace velkran;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = fuzz::as_text(data, size);
  // The first byte picks the variable the listing was asked for.
  static constexpr std::string_view vars[] = {"", "path", "url"};
  std::string_view var = size == 0 ? "" : vars[data[0] % 3];
  std::string_view listing = size == 0 ? input : input.substr(1);

  auto entries = tree::parse_module_listing(listing, var);
  fuzz::require(entries.size() <= text::lines(listing).size(), "more entries than lines");
  for (const auto& entry : entries) {
    // One entry never runs into the next line.
    fuzz::require(entry.name.find('\n') == std::string::npos, "name spans lines", entry.name);
    fuzz::require(entry.path.find('\n') == std::string::npos, "value spans lines", entry.path);
    if (tree::is_safe_module_path(entry.path)) {
      fuzz::require(!entry.path.empty() && entry.path.front() != '/' && entry.path.front() != '-',
                    "unsafe path accepted", entry.path);
    }
    if (tree::is_relative_url(entry.path)) (void)tree::resolve_relative_url(entry.name, entry.path);
  }
  return 0;
}
