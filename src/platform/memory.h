// SPDX-License-Identifier: BSD-3-Clause
// How the process's allocator treats memory given back to it.
#pragma once

namespace vornek::platform {

/// From now on, memory the process frees stays with its allocator for the next
/// allocation instead of going back to the system. Each conversion allocates its large
/// buffers afresh, and a block the system hands out again is faulted in page by page,
/// which costs a batch of short files as much time as some of their encoding. Meant for
/// the command, whose memory is bounded by the conversions it runs at once; the library
/// leaves its host's allocator as the host set it. (glibc: fixed thresholds for trimming
/// and for mapping blocks of their own; elsewhere nothing to do.)
void KeepFreedMemory();

}  // namespace vornek::platform
