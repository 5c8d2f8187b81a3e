// SPDX-License-Identifier: BSD-3-Clause
#include "platform/memory.h"

#include <cstdlib>  // defines __GLIBC__ where it applies

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vornek::platform {

void KeepFreedMemory() {
#if defined(__GLIBC__)
  // glibc maps a block of 128 KB or more on its own and unmaps it when freed, and
  // gives the top of a heap back once 128 KB of it are free (thresholds it then moves
  // as it sees fit): a conversion's 512 KB buffers came fresh from the system for every
  // file. Fixed thresholds above what a conversion holds keep them for the next file.
  ::mallopt(M_MMAP_THRESHOLD, 4 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 32 << 20);
#endif
}

}  // namespace vornek::platform
