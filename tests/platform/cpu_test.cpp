// SPDX-License-Identifier: BSD-3-Clause
// A thread's move to another processor: it must never leave the thread tied to one.
#include <gtest/gtest.h>
#include <sched.h>

#include <thread>

#include "platform/cpu.h"

namespace vornek::test {
namespace {

cpu_set_t Affinity() {
  cpu_set_t set;
  CPU_ZERO(&set);
  EXPECT_EQ(::sched_getaffinity(0, sizeof set, &set), 0);
  return set;
}

// Runs `body` on a thread of its own, whose affinity the body may change freely.
template <typename Body>
void OnOwnThread(Body body) {
  std::thread thread(body);
  thread.join();
}

TEST(MoveToProcessor, MovesToEveryAllowedProcessorAndLeavesTheAffinityAsItWas) {
  OnOwnThread([] {
    const cpu_set_t before = Affinity();
    ASSERT_EQ(static_cast<std::uint32_t>(CPU_COUNT(&before)), platform::ProcessorCount());
    for (int processor = 0; processor < CPU_SETSIZE; ++processor) {
      if (!CPU_ISSET(processor, &before)) continue;
      EXPECT_TRUE(platform::MoveToProcessor(processor)) << processor;
      const cpu_set_t after = Affinity();
      EXPECT_TRUE(CPU_EQUAL(&before, &after)) << "the thread stays tied to processor " << processor;
    }
    EXPECT_GE(platform::CurrentProcessor(), 0);
  });
}

TEST(MoveToProcessor, RefusesAProcessorTheThreadMayNotRunOn) {
  OnOwnThread([] {
    // Confined to its current processor, every other one is out of bounds for it.
    const int here = platform::CurrentProcessor();
    ASSERT_GE(here, 0);
    cpu_set_t only;
    CPU_ZERO(&only);
    CPU_SET(here, &only);
    ASSERT_EQ(::sched_setaffinity(0, sizeof only, &only), 0);
    const int elsewhere = here == 0 ? 1 : 0;
    for (const int processor : {elsewhere, -1, CPU_SETSIZE}) {
      EXPECT_FALSE(platform::MoveToProcessor(processor)) << processor;
      const cpu_set_t after = Affinity();
      EXPECT_TRUE(CPU_EQUAL(&only, &after)) << processor;
    }
    EXPECT_EQ(platform::CurrentProcessor(), here);
  });
}

}  // namespace
}  // namespace vornek::test
