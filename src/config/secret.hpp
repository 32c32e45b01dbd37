#pragma once
// Secrets among the settings: values of keys whose field is "token" are never
// printed in clear.

#include <string>
#include <string_view>

namespace velkran::config {

// Whether the field of `key` (the text after its first dot) is "token".
bool is_secret_key(std::string_view key);

// "****" and the last four characters when `value` has more than eight
// characters, "****" alone otherwise; counts Unicode characters.
std::string mask_secret(std::string_view value);

// `value` as it may be printed for `key`: masked for secret keys.
std::string displayed_value(std::string_view key, std::string_view value);

}  // namespace velkran::config
