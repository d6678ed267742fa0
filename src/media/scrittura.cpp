/*
 * Loops over the system's write until the whole buffer is out.
 */
#include "media/scrittura.hpp"

#include <unistd.h>

#include <cerrno>

namespace qv::desktop {

int write_all(int fd, ByteView byte) {
  std::size_t scritti = 0;
  while (scritti < byte.size()) {
    const auto n = ::write(fd, byte.data() + scritti, byte.size() - scritti);
    if (n < 0 && errno == EINTR) continue;
    // A zero return sets no errno, so EIO stands in.
    if (n <= 0) return n < 0 ? errno : EIO;
    scritti += static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace qv::desktop
