#pragma once
// Unicode simple lower-case mapping from a table built into the program, so
// that the result is the same on every system whatever locales it has.

namespace velkran::text {

// The simple lower-case form of code point `cp`; `cp` itself when it has none.
char32_t simple_lower(char32_t cp);

}  // namespace velkran::text
