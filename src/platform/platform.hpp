#pragma once
// Facts about the platform the program was built for.

#include <string_view>

namespace velkran::platform {

// The operating-system name in lower case ("linux", "windows", "macos").
constexpr std::string_view os_name() {
#if defined(_WIN32)
  return "windows";
#elif defined(__APPLE__)
  return "macos";
#elif defined(__linux__)
  return "linux";
#elif defined(__FreeBSD__)
  return "freebsd";
#else
  return "unknown";
#endif
}

// The processor-architecture name in lower case ("x86_64", "aarch64").
constexpr std::string_view arch_name() {
#if defined(__x86_64__) || defined(_M_X64)
  return "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
  return "x86";
#else
  return "unknown";
#endif
}

}  // namespace velkran::platform
