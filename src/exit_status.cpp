#include "exit_status.hpp"

#include <atomic>

namespace velkran::exit_status {

namespace {
std::atomic<int> g_failure_status{1};
}  // namespace

void set_failure_status(int status) { g_failure_status = status; }

int failure_status() { return g_failure_status; }

}  // namespace velkran::exit_status
