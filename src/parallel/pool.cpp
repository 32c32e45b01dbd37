#include "parallel/pool.hpp"

namespace velkran::parallel {

unsigned worker_count(unsigned jobs) {
  if (jobs != 0) return jobs;
  unsigned hardware = std::thread::hardware_concurrency();
  return hardware == 0 ? 1 : hardware;
}

}  // namespace velkran::parallel
