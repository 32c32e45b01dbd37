#include "error.hpp"

#include <string_view>

#include "text.hpp"

namespace velkran {

Error Error::wrap(std::string context) const& {
  Error copy = *this;
  return std::move(copy).wrap(std::move(context));
}

Error Error::wrap(std::string context) && {
  Error outer{std::move(context), {}};
  outer.exit_status = exit_status;
  outer.causes.reserve(causes.size() + 1);
  outer.causes.push_back(std::move(message));
  for (auto& cause : causes) outer.causes.push_back(std::move(cause));
  return outer;
}

namespace {

// Appends `text`, putting `indent` before every line after the first.
void append_indented(std::string& out, std::string_view text, std::string_view indent) {
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find('\n', start);
    out.append(text.substr(start, end == std::string_view::npos ? text.npos : end - start));
    if (end == std::string_view::npos) break;
    out.push_back('\n');
    out.append(indent);
    start = end + 1;
  }
}

}  // namespace

std::string format_error(const Error& error) {
  // Messages carry paths, names and URLs from repositories and servers:
  // their control characters are shown, never sent to the terminal.
  std::string out = "Error: ";
  out += text::visible_lines(error.message);
  out += "\n";
  if (error.causes.empty()) return out;
  out += "\nCaused by:\n";
  if (error.causes.size() == 1) {
    out += "    ";
    append_indented(out, text::visible_lines(error.causes.front()), "    ");
    out += "\n";
    return out;
  }
  for (std::size_t i = 0; i < error.causes.size(); ++i) {
    out += fmt::format("{:>5}: ", i);
    append_indented(out, text::visible_lines(error.causes[i]), "       ");
    out += "\n";
  }
  return out;
}

}  // namespace velkran
