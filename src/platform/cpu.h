// SPDX-License-Identifier: BSD-3-Clause
// Processor identification: how many processors the process may run on, which one a
// thread is on, and a thread's move to another.
#pragma once

#include <cstdint>

namespace vornek::platform {

/// The number of processors this process may run on (its affinity, where the system
/// has one), at least 1. Any thread.
std::uint32_t ProcessorCount();

/// The processor the calling thread is running on (it may be moved the moment after),
/// or -1 where the system cannot say.
int CurrentProcessor();

/// Moves the calling thread to `processor` without tying it there: on Linux it runs
/// there from the call on, free to be moved again (its affinity is as before the call);
/// on Windows the processor becomes its ideal one, where the system runs it when it
/// can. False, with nothing changed, for a processor this process may not run on.
bool MoveToProcessor(int processor);

}  // namespace vornek::platform
