#include "test_support.hpp"

#include <cstdlib>
#include <random>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

namespace velkran::testing {

namespace fs = std::filesystem;

TempDir::TempDir(const std::string& prefix) {
  std::random_device random;
  fs::path base = fs::temp_directory_path();
  while (true) {
    fs::path candidate = base / (prefix + std::to_string(random()));
    if (fs::create_directory(candidate)) {
      path_ = fs::canonical(candidate);
      return;
    }
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

fs::path program_directory() {
#ifdef _WIN32
  std::wstring name(32768, L'\0');
  name.resize(::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size())));
  return fs::path(name).parent_path();
#else
  return fs::read_symlink("/proc/self/exe").parent_path();
#endif
}

bool running_under_wine() {
#ifdef _WIN32
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

std::optional<std::string> no_symlinks_reason() {
  if (running_under_wine()) {
    return "wine's CreateSymbolicLinkW is a stub: it reports success and creates nothing";
  }
#ifdef _WIN32
  // Windows lets only administrators, or anyone in Developer Mode, make links.
  static const bool can_link = [] {
    TempDir dir("velkran-link-probe-");
    return ::CreateSymbolicLinkW((dir.path() / "probe").c_str(), L"target", 0x2) != 0;
  }();
  if (!can_link) return "this Windows account may not create symbolic links (Developer Mode is off)";
#endif
  return std::nullopt;
}

void set_env(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
  ::_putenv_s(name.c_str(), value ? value->c_str() : "");
#else
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
#endif
}

}  // namespace velkran::testing
