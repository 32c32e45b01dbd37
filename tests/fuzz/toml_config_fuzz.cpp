// Configuration files: what is read can be written back and reads the same.

#include "config/secret.hpp"
#include "config/toml_codec.hpp"
#include "fuzz_check.hpp"
#include "text.hpp"

using namespace velkran;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = fuzz::as_text(data, size);
  auto config = config::parse_config_text(input);
  if (!config) return 0;

  auto written = config::serialize_config(*config);
  fuzz::require(written.has_value(), "a configuration that was read cannot be written", input,
                written ? "" : written.error().message);
  auto reread = config::parse_config_text(*written);
  fuzz::require(reread.has_value(), "written configuration does not parse", *written,
                reread ? "" : reread.error().message);
  fuzz::require(*reread == *config, "written configuration reads differently", input, *written);

  for (const auto& [section, fields] : config->sections) {
    for (const auto& [field, value] : fields) {
      std::string shown = config::displayed_value(section + "." + field, value);
      if (config::is_secret_key(section + "." + field)) {
        fuzz::require(shown.starts_with("****") && text::char_count(shown) <= 8, "secret shown", shown);
      }
    }
  }
  return 0;
}
