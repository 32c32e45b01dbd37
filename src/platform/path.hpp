#pragma once
// The one crossing between text and file-system paths. Text in the program
// is UTF-8; a path holds the operating system's own form (UTF-16 on Windows),
// so every path built from text, and every path shown as text, goes through here.

#include <filesystem>
#include <string>
#include <string_view>

namespace velkran::platform {

// The path named by UTF-8 `text`.
std::filesystem::path to_path(std::string_view text);

// The UTF-8 text of `path`, separators as the operating system writes them.
std::string from_path(const std::filesystem::path& path);

// The UTF-8 text of `path` with "/" as the separator.
std::string from_path_generic(const std::filesystem::path& path);

// Whether two path components (as a path's iteration gives them) name the same
// entry: on Windows "\" and "/" are one separator and letters compare without
// case, drive letters included; elsewhere they compare exactly.
bool same_component(const std::filesystem::path& a, const std::filesystem::path& b);

// Whether `c` separates path components here ("/", and "\" on Windows).
bool is_separator(char c);

// `path` as a Win32 call takes it at any length: on Windows absolute, with
// "\" separators and the "\\?\" prefix (which lifts the 260-character
// limit); elsewhere `path` itself.
std::filesystem::path extended_length(const std::filesystem::path& path);

}  // namespace velkran::platform
