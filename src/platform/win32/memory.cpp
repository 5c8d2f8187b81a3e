// SPDX-License-Identifier: BSD-3-Clause
#include "platform/memory.h"

namespace vornek::platform {

void KeepFreedMemory() {}  // left to the process heap

}  // namespace vornek::platform
