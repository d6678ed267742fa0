/*
 * Writes and removes the desktop entry that makes the session start the program at sign-in. The
 * folder and the running binary's path are resolved once, and the constructor joins them into the
 * entry's path. Switching on escapes the program's path, wraps it in the entry's text and renames
 * a finished file into place; switching off unlinks it. No flag is kept in memory: the file on
 * disk is the only record of the setting.
 */
#include "sistema/avvio_automatico.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "qv/crypto/bytes.hpp"
#include "qv/protocol/comune/utf8.hpp"
#include "sistema/applicazione.hpp"
#include "sistema/file_privato.hpp"

namespace qv::desktop {
namespace {

std::string errore_di_avvio(const std::filesystem::path& path, int numero) {
  return fmt::format("avvio: {}: {}", path.string(), std::strerror(numero));
}

std::expected<std::filesystem::path, std::string> autostart_folder() {
  // XDG asks that a relative XDG_CONFIG_HOME be ignored.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/') {
    return std::filesystem::path(config) / "autostart";
  }
  const char* home = std::getenv("HOME");
  // A relative HOME would put the entry under whatever folder the program was started from.
  if (!home || *home != '/') return std::unexpected(std::string("avvio: HOME non indica una cartella"));
  return std::filesystem::path(home) / ".config" / "autostart";
}

std::string desktop_entry(std::string_view exec) {
  return fmt::format("[Desktop Entry]\nType=Application\nName=Morvane\nExec={}\n", exec);
}

}  // namespace

std::expected<std::string, std::string> autostart_exec(const std::filesystem::path& programma) {
  // Inside a quoted argument ", `, $ and \ take a backslash; the entry's own string escapes
  // then double every backslash, and % is the field codes' own escape.
  std::string percorso = protocol::utf8_lossy(as_bytes(programma.native()));
  std::string exec = "\"";
  for (char c : percorso) {
    switch (c) {
      // These are the three characters \\": reading the entry's string halves the backslashes to
      // \", and unquoting the argument leaves ". A path a"b is thus written a\\"b.
      case '"': exec += "\\\\\""; break;
      case '`': exec += "\\\\`"; break;
      case '$': exec += "\\\\$"; break;
      case '\\': exec += "\\\\\\\\"; break;
      case '%': exec += "%%"; break;
      case '\n': exec += "\\n"; break;
      case '\t': exec += "\\t"; break;
      case '\r': exec += "\\r"; break;
      default:
        // Without the cast, a signed char would make the bytes of accented letters negative, and
        // so below 0x20.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          return std::unexpected(std::string("avvio: il percorso del programma ha un carattere di controllo"));
        }
        exec += c;
    }
  }
  exec += "\" --avvio";
  return exec;
}

AvvioXdg::AvvioXdg(std::filesystem::path cartella, std::filesystem::path programma)
    : cartella_(std::move(cartella)),
      programma_(std::move(programma)),
      voce_(cartella_ / fmt::format("{}.desktop", kIdApplicazione)) {}

std::expected<AvvioXdg, std::string> AvvioXdg::of_this_user() {
  auto cartella = autostart_folder();
  if (!cartella) return std::unexpected(cartella.error());
  std::error_code ec;
  auto programma = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(fmt::format("avvio: {}", ec.message()));
  return AvvioXdg(std::move(*cartella), std::move(programma));
}

std::expected<void, std::string> AvvioXdg::set_autostart(bool acceso) {
  if (!acceso) {
    if (::unlink(voce_.c_str()) != 0 && errno != ENOENT) return std::unexpected(errore_di_avvio(voce_, errno));
    return {};
  }
  auto exec = autostart_exec(programma_);
  if (!exec) return std::unexpected(exec.error());
  std::error_code ec;
  std::filesystem::create_directories(cartella_, ec);
  if (ec) return std::unexpected(fmt::format("avvio: {}: {}", cartella_.string(), ec.message()));

  // Written beside the entry, so that the rename stays on one filesystem and a session reading the
  // folder finds the old entry or the whole new one. A leftover does not end in ".desktop", so it
  // is not taken for an entry.
  auto nuova = voce_;
  nuova += ".nuova";
  int fd = ::open(nuova.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return std::unexpected(errore_di_avvio(nuova, errno));
  // The first failure is kept as an errno value; a failed write skips the rename, and the earlier
  // entry stays.
  int numero = write_flush_close(fd, as_bytes(desktop_entry(*exec)));
  if (numero == 0 && ::rename(nuova.c_str(), voce_.c_str()) != 0) numero = errno;
  if (numero != 0) {
    ::unlink(nuova.c_str());
    return std::unexpected(errore_di_avvio(voce_, numero));
  }
  return {};
}

}  // namespace qv::desktop
