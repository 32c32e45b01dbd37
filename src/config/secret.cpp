#include "config/secret.hpp"

#include "config/config.hpp"
#include "text.hpp"

namespace velkran::config {

bool is_secret_key(std::string_view key) {
  auto parts = split_config_key(key);
  return parts && parts->second == "token";
}

std::string mask_secret(std::string_view value) {
  std::string masked = "****";
  if (text::char_count(value) <= 8) return masked;
  // Step back over four characters: each starts at a byte that is not a
  // UTF-8 continuation byte.
  std::size_t start = value.size();
  for (int seen = 0; seen < 4 && start > 0;) {
    --start;
    if ((static_cast<unsigned char>(value[start]) & 0xC0) != 0x80) ++seen;
  }
  masked += value.substr(start);
  return masked;
}

std::string displayed_value(std::string_view key, std::string_view value) {
  return is_secret_key(key) ? mask_secret(value) : std::string(value);
}

}  // namespace velkran::config
