#pragma once
// Text helpers shared by every module: UTF-8 repair, Unicode trimming,
// joining and line splitting, and the terminal cells text takes.

#include <string>
#include <string_view>
#include <vector>

namespace velkran::text {

// Returns `bytes` as valid UTF-8, each invalid sequence replaced by U+FFFD.
std::string from_utf8_lossy(std::string_view bytes);

// Removes leading and trailing Unicode white space.
std::string_view trim(std::string_view text);
// Removes leading Unicode white space.
std::string_view trim_start(std::string_view text);
// Removes trailing Unicode white space.
std::string_view trim_end(std::string_view text);

// Joins `parts` with `separator` between them.
std::string join(const std::vector<std::string>& parts, std::string_view separator);

// Splits at "\n", removing one trailing "\r" from each line; a final line end
// yields no empty last line.
std::vector<std::string_view> lines(std::string_view text);

// Splits at runs of white space, dropping empty fields.
std::vector<std::string_view> fields(std::string_view text);

// Whether `text` starts / ends with `piece`.
inline bool starts_with(std::string_view text, std::string_view piece) { return text.starts_with(piece); }
inline bool ends_with(std::string_view text, std::string_view piece) { return text.ends_with(piece); }

// Returns at most `max_bytes` bytes of `text`, cut back to a character boundary.
std::string_view cut_at_char_boundary(std::string_view text, std::size_t max_bytes);

// Lower-cases every character (Unicode simple case mapping).
std::string to_lower(std::string_view text);

// Number of Unicode characters in valid UTF-8 `text`.
std::size_t char_count(std::string_view text);

// Whether `text` holds a control character: C0, DEL, or C1 (U+0080 to U+009F).
bool has_control_char(std::string_view text);

// Terminal cells `text` takes: wide characters (East Asian, emoji) count 2,
// combining and other zero-width characters 0, a byte that is not UTF-8 1.
std::size_t cell_width(std::string_view text);

// Terminal cells a terminal shows for `text`, escape sequences (CSI) left out.
std::size_t visible_width(std::string_view text);

// `text` followed by spaces up to `width` visible terminal cells (never cut).
std::string pad_visible(std::string_view text, std::size_t width);

}  // namespace velkran::text
