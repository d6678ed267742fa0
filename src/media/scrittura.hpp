#pragma once
// Every byte into an open file descriptor, short writes and interruptions retried.

#include "qv/crypto/bytes.hpp"

namespace qv::desktop {

// 0, or the system's error code.
int write_all(int fd, ByteView byte);

}  // namespace qv::desktop
