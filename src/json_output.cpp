#include "json_output.hpp"

#include "console.hpp"

namespace velkran::json_output {

void begin() {
  console::set_text_sink(console::verbose() ? console::TextSink::Stderr : console::TextSink::Discard);
}

void write(const nlohmann::json& document) {
  console::document(document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
}

}  // namespace velkran::json_output
