// Remote URLs: grouping keys, displayed forms and clone directory names.

#include "git/clone_target.hpp"
#include "fuzz_check.hpp"
#include "git/url.hpp"
#include "tree/groups.hpp"

using namespace velkran;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view url = fuzz::as_text(data, size);

  // One repository, one key: normalising is idempotent and ignores a ".git"
  // or "/" ending.
  std::string key = tree::normalize_url(url);
  fuzz::require(tree::normalize_url(key) == key, "normalize_url is not idempotent", url, key);
  fuzz::require(tree::normalize_url(std::string(url) + ".git") == key, "a .git ending changes the key", url);
  fuzz::require(tree::normalize_url(std::string(url) + "/") == key, "a / ending changes the key", url);

  // Displayed URLs carry no user information.
  std::string shown = git::display_url(url);
  fuzz::require(fuzz::authority(shown).find('@') == std::string_view::npos, "credentials displayed", url, shown);
  fuzz::require(git::display_url(shown) == shown, "display_url is not idempotent", url, shown);

  // A clone goes into one directory of the current one.
  if (auto name = git::clone_directory_name(url)) {
    fuzz::require(!name->empty() && *name != "." && *name != ".." && name->find('/') == std::string::npos,
                  "clone directory is not one name", url, *name);
  }
  return 0;
}
