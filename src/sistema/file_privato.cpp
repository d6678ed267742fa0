#include "sistema/file_privato.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace qv::desktop {
namespace {

std::string errore_di(const std::filesystem::path& path, int numero) {
  return fmt::format("{}: {}", path.string(), std::strerror(numero));
}

}  // namespace

std::expected<void, std::string> crea_cartella_privata(const std::filesystem::path& cartella) {
  std::error_code ec;
  std::filesystem::create_directories(cartella, ec);
  if (ec) return std::unexpected(fmt::format("{}: {}", cartella.string(), ec.message()));
  if (::chmod(cartella.c_str(), 0700) != 0) return std::unexpected(errore_di(cartella, errno));
  return {};
}

int write_flush_close(int fd, ByteView contenuto) {
  std::size_t scritti = 0;
  int numero = 0;
  while (scritti < contenuto.size() && numero == 0) {
    auto n = ::write(fd, contenuto.data() + scritti, contenuto.size() - scritti);
    if (n > 0) {
      scritti += static_cast<std::size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      numero = n == 0 ? EIO : errno;
    }
  }
  if (numero == 0 && ::fsync(fd) != 0) numero = errno;
  if (::close(fd) != 0 && numero == 0) numero = errno;
  return numero;
}

std::expected<void, std::string> crea_file_privato(const std::filesystem::path& file, ByteView contenuto) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(errore_di(file, errno));
  if (int numero = write_flush_close(fd, contenuto); numero != 0) {
    ::unlink(file.c_str());
    return std::unexpected(errore_di(file, numero));
  }
  return {};
}

std::expected<std::optional<SecretBytes>, std::string> leggi_file_privato(const std::filesystem::path& file,
                                                                       std::size_t limite) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<SecretBytes>{};
    if (errno == ELOOP) return std::unexpected(fmt::format("{}: al suo posto c'e' un collegamento, che non si segue", file.string()));
    return std::unexpected(errore_di(file, errno));
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return std::unexpected(fmt::format("{}: al suo posto c'e' qualcosa che non e' un file", file.string()));
  }
  SecretBytes out;
  std::uint8_t buffer[4096];
  int numero = 0;
  // One byte past the limit is enough to tell a file too large.
  while (out.size() <= limite) {
    auto n = ::read(fd, buffer, std::min(sizeof buffer, limite + 1 - out.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) numero = errno;
    if (n <= 0) break;
    out.insert(out.end(), buffer, buffer + n);
  }
  secure_wipe(buffer, sizeof buffer);
  ::close(fd);
  if (numero != 0) return std::unexpected(errore_di(file, numero));
  if (out.size() > limite) return std::unexpected(fmt::format("{}: piu' di {} byte, non e' un file nostro", file.string(), limite));
  return out;
}

}  // namespace qv::desktop
