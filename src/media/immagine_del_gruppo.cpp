#include "media/immagine_del_gruppo.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "qv/client/facciata/allegati.hpp"

namespace qv::desktop {

namespace {

// Closes the descriptor it holds.
struct DescrittoreDellImmagine {
  int fd = -1;
  ~DescrittoreDellImmagine() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::expected<Bytes, ImmagineNonLetta> read_group_image_file(const std::filesystem::path& percorso) {
  const auto illeggibile = std::unexpected(ImmagineNonLetta::Illeggibile);
  // A link is not followed, and a pipe or a device, which could keep the read waiting, is no
  // picture file.
  DescrittoreDellImmagine file{::open(percorso.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK)};
  if (file.fd < 0) return illeggibile;
  struct stat info {};
  if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) return illeggibile;
  if (info.st_size <= 0 || static_cast<std::uint64_t>(info.st_size) > kImmagineDelGruppoMassima) return illeggibile;
  // Up to one byte past the limit, which tells a file that grew too much while it was read.
  constexpr std::size_t kTetto = kImmagineDelGruppoMassima + 1;
  Bytes letti(static_cast<std::size_t>(info.st_size) + 1);
  std::size_t n = 0;
  for (;;) {
    if (n == letti.size()) {
      if (letti.size() == kTetto) break;
      letti.resize(std::min(kTetto, letti.size() * 2));
    }
    const auto r = ::read(file.fd, letti.data() + n, letti.size() - n);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return illeggibile;
    if (r == 0) break;
    n += static_cast<std::size_t>(r);
  }
  if (n == 0 || n > kImmagineDelGruppoMassima) return illeggibile;
  letti.resize(n);
  auto jpeg = client::make_preview_jpeg(letti);
  if (!jpeg) return std::unexpected(ImmagineNonLetta::NonImmagine);
  return std::move(*jpeg);
}

}  // namespace qv::desktop
