#include "platform/os_error.hpp"

#include <system_error>

namespace velkran::platform {

std::string os_error_text(unsigned long code) { return std::system_category().message(static_cast<int>(code)); }

std::unexpected<Error> os_error(unsigned long code) { return fail("{}", os_error_text(code)); }

}  // namespace velkran::platform
