#include "sistema/guscio/istanza.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "qv/crypto/hash.hpp"
#include "qv/crypto/hex.hpp"

using qv::crypto::sha256;
using qv::to_hex;

namespace qv::desktop::guscio {
namespace {

// A folder of this user alone: owned by us, not a link, no rights for group or others.
bool only_ours(const std::filesystem::path& cartella) {
  struct stat s {};
  return lstat(cartella.c_str(), &s) == 0 && S_ISDIR(s.st_mode) && s.st_uid == geteuid() && (s.st_mode & 077) == 0;
}

// The user's runtime folder, or a folder of ours in the temporary one where the session gives
// none; nothing when neither is the user's alone, for anyone could take the address first.
std::optional<std::filesystem::path> runtime_folder() {
  if (const char* dato = std::getenv("XDG_RUNTIME_DIR"); dato != nullptr && *dato == '/') {
    if (only_ours(dato)) return std::filesystem::path(dato);
    return std::nullopt;
  }
  const auto nostra = std::filesystem::temp_directory_path() / ("morvane-" + std::to_string(geteuid()));
  (void)mkdir(nostra.c_str(), 0700);
  if (only_ours(nostra)) return nostra;
  return std::nullopt;
}

// The socket's path, named after the data folder.
std::filesystem::path socket_path(const std::filesystem::path& runtime, const std::filesystem::path& cartella) {
  std::error_code ec;
  auto assoluta = std::filesystem::weakly_canonical(cartella, ec);
  if (ec) assoluta = std::filesystem::absolute(cartella);
  const auto testo = assoluta.string();
  const auto impronta = sha256(ByteView(reinterpret_cast<const std::uint8_t*>(testo.data()), testo.size()));
  return runtime / ("morvane-desktop-" + to_hex(ByteView(impronta.data(), 16)));
}

std::optional<sockaddr_un> address_of(const std::filesystem::path& percorso) {
  sockaddr_un indirizzo{};
  indirizzo.sun_family = AF_UNIX;
  const auto& testo = percorso.native();
  if (testo.size() >= sizeof indirizzo.sun_path) return std::nullopt;
  std::memcpy(indirizzo.sun_path, testo.data(), testo.size());
  return indirizzo;
}

// Tells the instance that listens there to come to the front.
void tell_running_instance(const sockaddr_un& indirizzo) {
  const int client = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (client < 0) return;
  if (connect(client, reinterpret_cast<const sockaddr*>(&indirizzo), sizeof indirizzo) == 0) {
    const char segno = 'm';
    (void)!write(client, &segno, 1);
  }
  close(client);
}

// An exclusive lock on `fd`, or why not: another holds it, or the error.
std::expected<void, int> lock_exclusively(int fd) {
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) return std::unexpected(errno);
  }
  return {};
}

}  // namespace

Istanza::Istanza(int presa, int serratura, std::filesystem::path percorso, std::function<void()> seconda)
    : presa_(presa), serratura_(serratura), percorso_(std::move(percorso)) {
  filo_ = std::thread([presa, seconda = std::move(seconda)] {
    for (;;) {
      const int altra = accept(presa, nullptr, nullptr);
      if (altra < 0) return;
      char segno = 0;
      const bool detto = read(altra, &segno, 1) == 1 && segno == 'm';
      close(altra);
      if (detto && seconda) seconda();
    }
  });
}

Istanza::~Istanza() {
  shutdown(presa_, SHUT_RDWR);
  filo_.join();
  close(presa_);
  // Taken away while the lock is still held, so no later start finds it stale.
  (void)unlink(percorso_.c_str());
  close(serratura_);
}

std::expected<std::unique_ptr<Istanza>, bool> claim_instance(const std::filesystem::path& cartella,
                                                             std::function<void()> seconda_istanza) {
  const auto runtime = runtime_folder();
  if (!runtime) return std::unexpected(false);
  const auto percorso = socket_path(*runtime, cartella);
  const auto indirizzo = address_of(percorso);
  if (!indirizzo) return std::unexpected(false);
  // The lock says who holds the folder; the socket alone could be one a crash left behind.
  const auto file_della_serratura = percorso.string() + ".serratura";
  const int serratura = open(file_della_serratura.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (serratura < 0) return std::unexpected(false);
  if (flock(serratura, LOCK_EX | LOCK_NB) != 0) {
    const bool occupata = errno == EWOULDBLOCK;
    close(serratura);
    if (occupata) tell_running_instance(*indirizzo);
    return std::unexpected(occupata);
  }
  (void)unlink(percorso.c_str());
  const int presa = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (presa < 0) {
    close(serratura);
    return std::unexpected(false);
  }
  const auto maschera = umask(077);
  const bool legata = bind(presa, reinterpret_cast<const sockaddr*>(&*indirizzo), sizeof *indirizzo) == 0;
  umask(maschera);
  if (!legata || chmod(percorso.c_str(), 0600) != 0 || listen(presa, 4) != 0) {
    close(presa);
    (void)unlink(percorso.c_str());
    close(serratura);
    return std::unexpected(false);
  }
  return std::unique_ptr<Istanza>(new Istanza(presa, serratura, percorso, std::move(seconda_istanza)));
}

CartellaTenuta::~CartellaTenuta() {
  if (file_ >= 0) close(file_);
  if (cartella_ >= 0) close(cartella_);
}

std::expected<CartellaTenuta, std::string> hold_data_folder(const std::filesystem::path& cartella) {
  const auto detto = [&cartella](std::string_view cosa) {
    return std::unexpected("la cartella dei dati " + cartella.string() + " " + std::string(cosa));
  };
  constexpr std::string_view kInUso = "e' in uso da un altro Morvane: questo non parte e non vi tocca niente";
  std::error_code ec;
  std::filesystem::create_directories(cartella, ec);
  const int sopra = open(cartella.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (sopra < 0) return detto(std::string("non si apre: ") + std::strerror(errno));
  // The folder's own inode is locked: the lock file's name can be deleted or renamed over while a
  // program runs, the folder under the store's files cannot be changed under them.
  CartellaTenuta tenuta(sopra);
  if (auto presa = lock_exclusively(sopra); !presa) {
    if (presa.error() == EWOULDBLOCK) return detto(kInUso);
    return detto(std::string("non si blocca: ") + std::strerror(presa.error()));
  }
  const std::string nome(kSerraturaDellaCartella);
  const int fd = openat(sopra, nome.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  const int errore = errno;
  struct stat info {};
  const bool collegamento = fd < 0 && errore == ELOOP && fstatat(sopra, nome.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                            S_ISLNK(info.st_mode);
  if (collegamento) return detto("ha un collegamento ad altro file al posto del suo " + nome + ": Morvane non parte");
  if (fd < 0) return detto(nome + " non si apre: " + std::strerror(errore));
  // The lock file stays locked too, for an earlier program that knows only that one.
  tenuta.hold_lock_file(fd);
  if (auto presa = lock_exclusively(fd); !presa) {
    if (presa.error() == EWOULDBLOCK) return detto(kInUso);
    return detto(nome + " non si blocca: " + std::strerror(presa.error()));
  }
  return tenuta;
}

}  // namespace qv::desktop::guscio
