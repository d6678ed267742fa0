#include "sistema/cartella_riservata.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace qv::desktop {

std::expected<void, std::string> restrict_folder_to_user(const std::filesystem::path& cartella) {
  if (::chmod(cartella.c_str(), 0700) != 0) return std::unexpected(fmt::format("chmod: {}", std::strerror(errno)));
  auto segno = cartella / ".trackerignore";
  int fd = ::open(segno.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::unexpected(fmt::format(".trackerignore: {}", std::strerror(errno)));
  ::close(fd);
  return {};
}

}  // namespace qv::desktop
