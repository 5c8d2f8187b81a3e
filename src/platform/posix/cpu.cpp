// SPDX-License-Identifier: BSD-3-Clause
#include "platform/cpu.h"

#include <sched.h>

#include <thread>

namespace vornek::platform {

std::uint32_t ProcessorCount() {
  // The affinity mask, not the machine's count: a process confined to some of the
  // processors (taskset, a container's cpuset) gains nothing from more threads.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<std::uint32_t>(count);
  }
  const unsigned count = std::thread::hardware_concurrency();
  return count > 0 ? count : 1;
}

int CurrentProcessor() { return ::sched_getcpu(); }

bool MoveToProcessor(int processor) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (processor < 0 || processor >= CPU_SETSIZE || ::sched_getaffinity(0, sizeof allowed, &allowed) != 0 ||
      !CPU_ISSET(processor, &allowed))
    return false;
  // Confined to the one processor, the thread is moved there before the call returns;
  // the mask it had is then given back, so that the system may move it again.
  cpu_set_t only;
  CPU_ZERO(&only);
  CPU_SET(processor, &only);
  const bool moved = ::sched_setaffinity(0, sizeof only, &only) == 0;
  ::sched_setaffinity(0, sizeof allowed, &allowed);
  return moved;
}

}  // namespace vornek::platform
