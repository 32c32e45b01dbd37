#include "config/toml_codec.hpp"

#include <fmt/format.h>

#include <toml++/toml.h>

#include "text.hpp"

namespace velkran::config {

namespace {

// How a TOML value kind is named in messages ("found an integer").
std::string_view kind_name(toml::node_type type) {
  switch (type) {
    case toml::node_type::table: return "a table";
    case toml::node_type::array: return "an array";
    case toml::node_type::string: return "a string";
    case toml::node_type::integer: return "an integer";
    case toml::node_type::floating_point: return "a float";
    case toml::node_type::boolean: return "a boolean";
    case toml::node_type::date: return "a date";
    case toml::node_type::time: return "a time";
    case toml::node_type::date_time: return "a date-time";
    default: return "nothing";
  }
}

std::string position(const toml::source_region& source) {
  return fmt::format("line {}, column {}", source.begin.line, source.begin.column);
}

Result<Config> to_config(const toml::table& document) {
  Config config;
  for (auto&& [name, node] : document) {
    const toml::table* table = node.as_table();
    if (table == nullptr) {
      return fail("expected a table for section '{}' at {}, found {}", name.str(),
                  position(node.source()), kind_name(node.type()));
    }
    auto& section = config.sections[std::string(name.str())];
    for (auto&& [field, value] : *table) {
      const toml::value<std::string>* string = value.as_string();
      if (string == nullptr) {
        return fail("expected a string for key '{}.{}' at {}, found {}", name.str(), field.str(),
                    position(value.source()), kind_name(value.type()));
      }
      section[std::string(field.str())] = string->get();
    }
  }
  return config;
}

bool is_utf8(std::string_view bytes) { return text::from_utf8_lossy(bytes) == bytes; }

bool is_bare_key(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
              c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

Result<Config> parse_config_text(std::string_view text) {
#if TOML_EXCEPTIONS
  try {
    return to_config(toml::parse(text));
  } catch (const toml::parse_error& error) {
    return fail("{} at {}", error.description(), position(error.source()));
  }
#else
  toml::parse_result parsed = toml::parse(text);
  if (!parsed) return fail("{} at {}", parsed.error().description(), position(parsed.error().source()));
  return to_config(parsed.table());
#endif
}

std::string toml_string(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{:04X}", static_cast<unsigned char>(c));
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

std::string toml_key(std::string_view name) { return is_bare_key(name) ? std::string(name) : toml_string(name); }

Result<std::string> serialize_config(const Config& config) {
  std::string out;
  for (const auto& [section, fields] : config.sections) {
    if (!is_utf8(section)) return fail("section name '{}' is not valid UTF-8", text::from_utf8_lossy(section));
    if (!out.empty()) out += '\n';
    out += fmt::format("[{}]\n", toml_key(section));
    for (const auto& [field, value] : fields) {
      if (!is_utf8(field)) {
        return fail("field name '{}.{}' is not valid UTF-8", section, text::from_utf8_lossy(field));
      }
      if (!is_utf8(value)) return fail("the value of '{}.{}' is not valid UTF-8", section, field);
      out += fmt::format("{} = {}\n", toml_key(field), toml_string(value));
    }
  }
  return out;
}

}  // namespace velkran::config
