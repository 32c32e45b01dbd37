#include "platform/path.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

namespace velkran::platform {

namespace fs = std::filesystem;

fs::path to_path(std::string_view text) {
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string from_path(const fs::path& path) {
  std::u8string text = path.u8string();
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

std::string from_path_generic(const fs::path& path) {
  std::u8string text = path.generic_u8string();
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

bool same_component(const fs::path& a, const fs::path& b) {
#ifdef _WIN32
  std::wstring left = a.native(), right = b.native();
  for (auto* text : {&left, &right}) {
    for (auto& c : *text) {
      if (c == L'/') c = L'\\';
    }
  }
  return ::CompareStringOrdinal(left.data(), static_cast<int>(left.size()), right.data(),
                                static_cast<int>(right.size()), TRUE) == CSTR_EQUAL;
#else
  return a == b;
#endif
}

bool is_separator(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

fs::path extended_length(const fs::path& path) {
#ifdef _WIN32
  const std::wstring given = fs::path(path).make_preferred().native();
  if (given.starts_with(L"\\\\?\\") || given.starts_with(L"\\\\.\\")) return path;
  // \\server\share\x is \\?\UNC\server\share\x.
  if (given.starts_with(L"\\\\")) {
    return fs::path(L"\\\\?\\UNC\\" + fs::path(given.substr(2)).lexically_normal().native());
  }
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) return path;
  return fs::path(L"\\\\?\\" + absolute.lexically_normal().make_preferred().native());
#else
  return path;
#endif
}

}  // namespace velkran::platform
