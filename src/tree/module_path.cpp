#include "tree/module_path.hpp"

#include <array>

namespace velkran::tree {

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

bool forbidden_byte(char c) {
  auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || std::string_view("<>:\"|?*\\").find(c) != std::string_view::npos;
}

// Windows drops trailing dots and spaces from a name: "con. " is "con".
std::string_view without_trailing_dots_and_spaces(std::string_view name) {
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.remove_suffix(1);
  return name;
}

// Whether `name` opens a device: a reserved stem, then only spaces, then the
// end or an extension ("nul", "NUL.txt", "com1 .log").
bool is_device_name(std::string_view name) {
  static constexpr std::array<std::string_view, 6> plain = {"con", "aux", "nul", "prn", "conin$", "conout$"};
  std::size_t stem = name.find_first_of(". ");
  std::string_view base = name.substr(0, stem);
  std::string_view rest = stem == std::string_view::npos ? std::string_view() : name.substr(stem);
  while (rest.starts_with(' ')) rest.remove_prefix(1);
  if (!rest.empty() && rest.front() != '.') return false;
  for (std::string_view reserved : plain) {
    if (iequals(base, reserved)) return true;
  }
  if (base.size() < 4) return false;
  std::string_view prefix = base.substr(0, 3);
  if (!iequals(prefix, "com") && !iequals(prefix, "lpt")) return false;
  std::string_view digit = base.substr(3);
  // 1-9, and the superscript digits ¹ ² ³ Windows reads as 1 2 3.
  return (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') || digit == "\u00b9" || digit == "\u00b2" ||
         digit == "\u00b3";
}

// Splits at "/" and checks every component; an empty one (a doubled or final
// "/") names no directory and is let through.
bool components_are_safe(std::string_view path) {
  std::size_t start = 0;
  while (true) {
    std::size_t end = path.find('/', start);
    std::string_view component = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!component.empty() && !module_component_is_safe(component)) return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

bool is_relative(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.front() == '\\') return false;
  return !(path.size() >= 2 && path[1] == ':');  // a drive letter
}

}  // namespace

bool module_component_is_safe(std::string_view component) {
  if (component == "." || component == "..") return false;
  for (char c : component) {
    if (forbidden_byte(c)) return false;
  }
  std::string_view name = without_trailing_dots_and_spaces(component);
  if (name.empty()) return false;  // only dots and spaces: Windows makes it "." or nothing
  if (iequals(name, ".git") || iequals(name, "git~1")) return false;
  return !is_device_name(name);
}

bool is_safe_module_path(std::string_view path) {
  return is_relative(path) && path.front() != '-' && components_are_safe(path);
}

bool is_safe_module_name(std::string_view name) { return is_relative(name) && components_are_safe(name); }

}  // namespace velkran::tree
