/*
 * Does file work inside one folder held open by descriptor, naming entries relative to it and
 * never following a symbolic link put in an entry's place. A folder is reached through its parent,
 * through an already held folder, or, for a path the caller chose, as the system resolves it.
 * Names pass is_entry_name before they reach a system call, so a name can neither climb out of the
 * folder nor reach deeper. Whole files are written under a temporary name and renamed over the
 * target, while appends go to the file in place. The descriptor has one owner at a time and moves
 * with it.
 */
#include "qv/store/base/cartella_senza_link.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "qv/crypto/hex.hpp"
#include "qv/crypto/random.hpp"

namespace qv::store {
namespace {

// With O_NOFOLLOW the open fails when the last component is a symbolic link, and with O_DIRECTORY
// when it is anything but a folder.
constexpr int kAperturaDellaCartella = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr std::string_view kSuffissoTemporaneo = ".tmp";
constexpr std::size_t kCifreTemporanee = 32;
constexpr char kCollegamento[] = ": al suo posto c'e' un collegamento, che non si segue";

// Reads errno as the last call left it, so it has to come before any close or unlinkat that could
// overwrite it.
std::error_code last_error_senza_link() { return {errno, std::system_category()}; }

// Up to `quanti` bytes of `fd` from its start, fewer where it ends sooner; none when a read fails.
std::optional<std::string> read_from_the_start(int fd, std::size_t quanti) {
  std::string bytes(quanti, '\0');
  std::size_t letti = 0;
  while (letti < quanti) {
    const auto n = ::pread(fd, bytes.data() + letti, quanti - letti, static_cast<off_t>(letti));
    // A read interrupted by a signal is tried again; it would otherwise count as a failed one.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    letti += static_cast<std::size_t>(n);
  }
  bytes.resize(letti);
  return bytes;
}

bool is_entry_name(std::string_view nome) { return CartellaSenzaLink::is_entry_name(nome); }

// Lowercase digits only. An empty text passes too, so the caller has to fix the length.
bool is_hex(std::string_view cifre) {
  return std::all_of(cifre.begin(), cifre.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// For "a" this gives ".a.", 32 hex digits and ".tmp". The addition is 38 bytes, room the final
// name must leave under the file system's limit on names. is_temporary_name recognises this shape,
// so the two change together.
std::string temporary_name_of(std::string_view nome) {
  return "." + std::string(nome) + "." + to_hex(system_random().array<kCifreTemporanee / 2>()) + std::string(kSuffissoTemporaneo);
}

// Returns a descriptor the caller must close. Without `crea` the first failure is final; with it a
// missing folder is made and a symbolic link in its place is removed. A link takes three of the
// four rounds: one unlinks it, one makes the folder, one opens it.
std::expected<int, std::error_code> open_folder_in(int sopra, std::string_view nome, bool crea) {
  if (!is_entry_name(nome)) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  const std::string testo(nome);
  // A few rounds: another process may make or replace the entry between the steps.
  for (int giro = 0; giro < 4; ++giro) {
    const int fd = ::openat(sopra, testo.c_str(), kAperturaDellaCartella);
    if (fd >= 0) return fd;
    // Kept aside because the fstatat below may overwrite errno.
    const int errore = errno;
    if (!crea) return std::unexpected(std::error_code(errore, std::system_category()));
    if (errore == ENOENT) {
      // EEXIST means another process made the entry first. Either way the next round opens
      // whatever is there, under the same checks.
      if (::mkdirat(sopra, testo.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(last_error_senza_link());
      continue;
    }
    struct stat info {};
    // Opening a link with these flags may report either ELOOP or ENOTDIR, and ENOTDIR also stands
    // for a plain file. The entry's own type decides, so a plain file is left alone and its error
    // returned.
    const bool link = (errore == ELOOP || errore == ENOTDIR) &&
                      ::fstatat(sopra, testo.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
    if (!link) return std::unexpected(std::error_code(errore, std::system_category()));
    if (::unlinkat(sopra, testo.c_str(), 0) != 0 && errno != ENOENT) return std::unexpected(last_error_senza_link());
  }
  return std::unexpected(std::make_error_code(std::errc::resource_unavailable_try_again));
}

// Links are followed in the parent's path but not in the last component. A bare "x" is looked up
// in the current folder; a path ending in a slash has an empty file name and fails as an invalid
// argument.
std::expected<int, std::error_code> open_folder_at_path(const std::filesystem::path& path, bool crea) {
  const auto sopra_path = path.parent_path();
  const int sopra = ::open(sopra_path.empty() ? "." : sopra_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (sopra < 0) return std::unexpected(last_error_senza_link());
  auto cartella = open_folder_in(sopra, path.filename().string(), crea);
  ::close(sopra);
  return cartella;
}

// `nome` made afresh, never through a link or over another entry, holding `bytes` on the disk.
// A failure removes what it made.
std::error_code create_new(int cartella, const std::string& nome, std::string_view bytes) {
  const int fd = ::openat(cartella, nome.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return last_error_senza_link();
  std::error_code errore;
  std::size_t scritti = 0;
  while (!errore && scritti < bytes.size()) {
    const auto n = ::write(fd, bytes.data() + scritti, bytes.size() - scritti);
    if (n < 0 && errno == EINTR) continue;
    // A write that takes nothing counts as an I/O error, since trying again could loop for ever.
    if (n <= 0) {
      errore = n < 0 ? last_error_senza_link() : std::make_error_code(std::errc::io_error);
      break;
    }
    scritti += static_cast<std::size_t>(n);
  }
  if (!errore && ::fsync(fd) != 0) errore = last_error_senza_link();
  // close can report a late write error, which counts only if nothing failed earlier, so the first
  // cause is the one returned.
  if (::close(fd) != 0 && !errore) errore = last_error_senza_link();
  if (errore) ::unlinkat(cartella, nome.c_str(), 0);
  return errore;
}

}  // namespace

// Takes over the descriptor: from here the object's destructor closes it. An error passes through
// unchanged.
std::expected<CartellaSenzaLink, std::error_code> CartellaSenzaLink::held(std::expected<int, std::error_code> fd) {
  if (!fd) return std::unexpected(fd.error());
  return CartellaSenzaLink(*fd);
}

std::expected<CartellaSenzaLink, std::error_code> CartellaSenzaLink::open(const std::filesystem::path& path) {
  return held(open_folder_at_path(path, false));
}

std::expected<CartellaSenzaLink, std::error_code> CartellaSenzaLink::open_or_make(const std::filesystem::path& path) {
  return held(open_folder_at_path(path, true));
}

// Unlike open, follows a link in the last component too, so it suits a folder the caller picked,
// not one reached by a fixed name. An empty path means the current folder.
std::expected<CartellaSenzaLink, std::error_code> CartellaSenzaLink::open_chosen(const std::filesystem::path& path) {
  const int fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_error_senza_link());
  return CartellaSenzaLink(fd);
}

// One component only: the *at calls would resolve a slash or ".." outside the held folder, and a
// zero byte would cut the name short in c_str().
bool CartellaSenzaLink::is_entry_name(std::string_view nome) {
  return !nome.empty() && nome != "." && nome != ".." && nome.find('/') == std::string_view::npos &&
         nome.find('\0') == std::string_view::npos;
}

// A regular file with more than one name counts as a link as well: writing through it would change
// the content seen under its other name. Folders are exempt, as their link count has another
// meaning.
bool CartellaSenzaLink::is_link(const struct stat& info) {
  return S_ISLNK(info.st_mode) || (S_ISREG(info.st_mode) && info.st_nlink > 1);
}

bool CartellaSenzaLink::is_plain_file(const struct stat& info) { return S_ISREG(info.st_mode) && !is_link(info); }

bool CartellaSenzaLink::is_temporary_name(std::string_view nome) {
  // "." + the final name + "." + the digits + ".tmp", the final name at least one byte.
  constexpr std::size_t kCoda = 1 + kCifreTemporanee + kSuffissoTemporaneo.size();
  // The shortest match is a dot, one byte of name and the 37 bytes of the tail, 39 in all. This
  // check also keeps the substr below from starting before the text does.
  if (nome.size() < 1 + 1 + kCoda || !nome.starts_with('.') || !nome.ends_with(kSuffissoTemporaneo)) return false;
  const auto coda = nome.substr(nome.size() - kCoda);
  return coda.front() == '.' && is_hex(coda.substr(1, kCifreTemporanee)) && is_entry_name(nome);
}

std::expected<CartellaSenzaLink, std::error_code> CartellaSenzaLink::open_sub(std::string_view nome) const {
  return held(open_folder_in(fd_, nome, false));
}

std::expected<CartellaSenzaLink, std::error_code> CartellaSenzaLink::open_or_make_sub(std::string_view nome) const {
  return held(open_folder_in(fd_, nome, true));
}

// An empty list also stands for a folder that could not be listed. The order is the file system's.
std::vector<std::string> CartellaSenzaLink::names() const {
  std::vector<std::string> nomi;
  // A descriptor of its own: the listing moves its offset.
  const int fd = ::openat(fd_, ".", kAperturaDellaCartella);
  if (fd < 0) return nomi;
  // On success the stream owns the descriptor and closedir closes it; only on failure is it closed
  // by hand.
  DIR* elenco = ::fdopendir(fd);
  if (!elenco) {
    ::close(fd);
    return nomi;
  }
  while (const dirent* voce = ::readdir(elenco)) {
    const std::string_view nome(voce->d_name);
    if (nome != "." && nome != "..") nomi.emplace_back(nome);
  }
  ::closedir(elenco);
  return nomi;
}

// Describes the entry itself, a link as a link. A missing entry and a failed call both give no
// value.
std::optional<struct stat> CartellaSenzaLink::status_of(std::string_view nome) const {
  if (!is_entry_name(nome)) return std::nullopt;
  struct stat info {};
  if (::fstatat(fd_, std::string(nome).c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return info;
}

// Returns at most the first `limite` bytes, with no sign that the file was longer; read_whole is
// the one that refuses a longer file. Missing, linked, irregular and unreadable entries all give
// no value.
std::optional<std::string> CartellaSenzaLink::read_file(std::string_view nome, std::size_t limite) const {
  if (!is_entry_name(nome)) return std::nullopt;
  // O_NONBLOCK keeps the open from waiting for a writer when a FIFO sits under this name.
  const int fd = ::openat(fd_, std::string(nome).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> testo;
  struct stat info {};
  // The check runs on the open descriptor, so the file judged is the file read even if the name is
  // replaced meanwhile.
  if (::fstat(fd, &info) == 0 && is_plain_file(info)) testo = read_from_the_start(fd, limite);
  ::close(fd);
  return testo;
}

// Tells three outcomes apart: the content, an empty optional when there is no such file, and a
// message for anything else. An empty file gives an empty string, not an empty optional.
std::expected<std::optional<std::string>, std::string> CartellaSenzaLink::read_whole(std::string_view nome,
                                                                                   std::size_t limite) const {
  const std::string testo(nome);
  if (!is_entry_name(nome)) return std::unexpected(testo + ": non e' il nome di un file");
  const int fd = ::openat(fd_, testo.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>{};
    if (errno == ELOOP) return std::unexpected(testo + kCollegamento);
    return std::unexpected(testo + ": " + last_error_senza_link().message());
  }
  // The answer when fstat or the read fails; the check below replaces it when the entry is not a
  // plain file.
  std::expected<std::optional<std::string>, std::string> letto = std::unexpected(testo + ": non si legge");
  struct stat info {};
  const bool aperto = ::fstat(fd, &info) == 0;
  const bool regolare = aperto && is_plain_file(info);
  if (aperto && !regolare) letto = std::unexpected(testo + (is_link(info) ? kCollegamento : ": al suo posto c'e' qualcosa che non e' un file"));
  // One byte past its size tells a file that grew since the size was read.
  const bool entro = regolare && static_cast<std::uint64_t>(info.st_size) <= limite;
  // A 10-byte file is asked for 11 bytes: 10 back is the whole file, 11 means it grew. A file over
  // the limit is asked for none.
  const std::size_t chiesti = entro ? static_cast<std::size_t>(info.st_size) + 1 : 0;
  auto bytes = regolare ? read_from_the_start(fd, chiesti) : std::nullopt;
  ::close(fd);
  if (!bytes) return letto;
  // Must come before the comparison with `chiesti`: for a file over the limit both sizes are 0,
  // and it would be reported as changing.
  if (!entro || bytes->size() > limite) {
    return std::unexpected(testo + ": piu' di " + std::to_string(limite) + " byte, non e' un file nostro");
  }
  if (bytes->size() == chiesti) return std::unexpected(testo + ": cambia mentre si legge");
  return std::optional<std::string>(std::move(*bytes));
}

// A reader of `nome` finds the old content or the new, never a part. The rename replaces a link at
// the final name instead of writing through it, and on failure the temporary is removed.
std::error_code CartellaSenzaLink::write_file_atomically(std::string_view nome, std::string_view bytes) const {
  if (!is_entry_name(nome)) return std::make_error_code(std::errc::invalid_argument);
  const std::string finale(nome);
  const std::string temporaneo = temporary_name_of(finale);
  // The rename must not land before the bytes: a crash between them would leave an empty file.
  if (auto errore = create_new(fd_, temporaneo, bytes)) return errore;
  if (::renameat(fd_, temporaneo.c_str(), fd_, finale.c_str()) == 0) return {};
  const auto errore = last_error_senza_link();
  ::unlinkat(fd_, temporaneo.c_str(), 0);
  return errore;
}

// Fails when the name is already taken, by a link too, and leaves that entry as it was.
std::error_code CartellaSenzaLink::create_file(std::string_view nome, std::string_view bytes) const {
  if (!is_entry_name(nome)) return std::make_error_code(std::errc::invalid_argument);
  return create_new(fd_, std::string(nome), bytes);
}

std::error_code CartellaSenzaLink::append(std::string_view nome, std::string_view bytes) const {
  return append_to(nome, bytes, false);
}

std::error_code CartellaSenzaLink::append_synced(std::string_view nome, std::string_view bytes) const {
  return append_to(nome, bytes, true);
}

std::error_code CartellaSenzaLink::append_to(std::string_view nome, std::string_view bytes, bool sul_disco) const {
  if (!is_entry_name(nome)) return std::make_error_code(std::errc::invalid_argument);
  const std::string testo(nome);
  int fd = -1;
  struct stat info {};
  // A few rounds, as for a folder: the entry may be replaced between the steps. A link, a file
  // with another name, a FIFO (with no reader it does not open) or a device in place of the file
  // goes as itself.
  for (int giro = 0; giro < 4 && fd < 0; ++giro) {
    // Opening a FIFO for writing with O_NONBLOCK fails with ENXIO when nobody reads it, instead of
    // waiting; a link fails with ELOOP. Both fall through to the unlink below, while a folder's
    // EISDIR is returned.
    fd = ::openat(fd_, testo.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd >= 0) {
      if (::fstat(fd, &info) != 0) {
        const auto errore = last_error_senza_link();
        ::close(fd);
        return errore;
      }
      if (is_plain_file(info)) break;
      ::close(fd);
      fd = -1;
    } else if (errno != ELOOP && errno != ENXIO) {
      return last_error_senza_link();
    }
    if (::unlinkat(fd_, testo.c_str(), 0) != 0 && errno != ENOENT) return last_error_senza_link();
  }
  if (fd < 0) return std::make_error_code(std::errc::resource_unavailable_try_again);
  std::error_code errore;
  {
    // One write: lines appended by two writers at once never mix.
    const auto n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      errore = last_error_senza_link();
    } else if (static_cast<std::size_t>(n) != bytes.size()) {
      // A short write is not continued, since a second write could land after another writer's
      // line. The part already written stays in the file.
      errore = std::make_error_code(std::errc::io_error);
    } else if (sul_disco && ::fsync(fd) != 0) {
      errore = last_error_senza_link();
    }
  }
  ::close(fd);
  return errore;
}

// Replaces a file already at `a`. Unlike remove, a missing `da` is an error.
std::error_code CartellaSenzaLink::rename(std::string_view da, std::string_view a) const {
  if (!is_entry_name(da) || !is_entry_name(a)) return std::make_error_code(std::errc::invalid_argument);
  if (::renameat(fd_, std::string(da).c_str(), fd_, std::string(a).c_str()) != 0) return last_error_senza_link();
  return {};
}

// Leaves nothing under the name, a folder's content included; an entry already gone counts as
// success. A link is unlinked itself and its target stays.
std::error_code CartellaSenzaLink::remove(std::string_view nome) const {
  if (!is_entry_name(nome)) return std::make_error_code(std::errc::invalid_argument);
  const std::string testo(nome);
  if (::unlinkat(fd_, testo.c_str(), 0) == 0 || errno == ENOENT) return {};
  // unlinkat on a folder reports EISDIR or EPERM depending on the system. If EPERM came from
  // something else, open_sub fails and its error is returned.
  if (errno != EISDIR && errno != EPERM) return last_error_senza_link();
  auto dentro = open_sub(nome);
  if (!dentro) return dentro.error();
  (void)dentro->empty();
  // Errors met while emptying the folder are not lost: whatever stayed inside makes this call
  // fail.
  if (::unlinkat(fd_, testo.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) return last_error_senza_link();
  return {};
}

// Goes on past a failure so that as much as possible is removed, and returns the first error. The
// names are gathered beforehand, so removing does not disturb the listing.
std::error_code CartellaSenzaLink::empty() const {
  std::error_code primo;
  for (const auto& nome : names()) {
    if (auto errore = remove(nome); errore && !primo) primo = errore;
  }
  return primo;
}

// Folders are spared even under a matching name, since remove would empty them. It must not run
// during a write_file_atomically in this folder, whose rename would then find no file.
void CartellaSenzaLink::remove_temporaries() const {
  for (const auto& nome : names()) {
    auto info = status_of(nome);
    if (info && !S_ISDIR(info->st_mode) && is_temporary_name(nome)) (void)remove(nome);
  }
}

// Works on the held descriptor, so it reaches this folder even if its path now names another.
// mkdirat sets a mode only on folders it makes; this covers those that already existed.
std::error_code CartellaSenzaLink::restrict_to_owner() const {
  if (::fchmod(fd_, 0700) != 0) return last_error_senza_link();
  return {};
}

// The source is left with -1, which its destructor does not close; otherwise the same descriptor
// would be closed twice.
CartellaSenzaLink::CartellaSenzaLink(CartellaSenzaLink&& altra) noexcept : fd_(std::exchange(altra.fd_, -1)) {}

CartellaSenzaLink& CartellaSenzaLink::operator=(CartellaSenzaLink&& altra) noexcept {
  if (this != &altra) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(altra.fd_, -1);
  }
  return *this;
}

CartellaSenzaLink::~CartellaSenzaLink() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace qv::store
